#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pipetest
{
    // Makes a named pipe at `file`.
    inline bool make (const juce::File& file)
    {
        return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    // Runs `work` on a thread of its own and says whether it returned within
    // the time. Work that blocks on the pipe is released by a writer that
    // opens it, so a failing test ends instead of hanging.
    inline bool returnsWithoutBlocking (const juce::File& pipe, const std::function<void()>& work, int timeoutMs = 5000)
    {
        std::atomic<bool> done { false };
        std::thread worker ([&] { work(); done = true; });
        for (int waited = 0; waited < timeoutMs && ! done.load(); waited += 10)
            juce::Thread::sleep (10);
        const bool returned = done.load();
        if (! returned)
        {
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
        worker.join();
        return returned;
    }
}
