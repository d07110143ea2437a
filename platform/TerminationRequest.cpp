/*
 * Turns SIGTERM into a call on the message thread: the handler writes one byte to a pipe, and the
 * framework's Linux event loop, watching the pipe's read end, drains it and runs the callback. The
 * handler finds the write end only through a file-wide atomic.
 */
#include "platform/TerminationRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        std::atomic<int> signalWriteFd { -1 };

        void onTerminateSignal (int)
        {
            // The interrupted code may read errno right after the handler returns, and write can
            // change it.
            const int saved = errno;
            const int fd = signalWriteFd.load();
            if (fd >= 0)
            {
                const char byte = 1;
                [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
            }
            errno = saved;
        }
    }

    TerminationRequest::TerminationRequest (std::function<void()> onRequest)
        : callback (std::move (onRequest))
    {
        jassert (signalWriteFd.load() < 0);
        if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            pipeFds[0] = pipeFds[1] = -1;
            return;
        }

        juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd)
        {
            char bytes[16];
            // The read end is non-blocking, so this stops once the pipe is empty; signals that
            // arrive before it runs lead to one callback.
            while (::read (fd, bytes, sizeof (bytes)) > 0) {}
            if (callback)
                callback();
        });

        // The write end is published after the read end is watched and before the handler is
        // installed.
        signalWriteFd = pipeFds[1];
        struct sigaction action {};
        action.sa_handler = onTerminateSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (SIGTERM, &action, nullptr);
    }

    TerminationRequest::~TerminationRequest()
    {
        if (pipeFds[0] < 0)
            return;

        ::signal (SIGTERM, SIG_DFL);
        // Cleared before both ends close, so a handler that runs later writes nothing.
        signalWriteFd = -1;
        juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
    }
}
