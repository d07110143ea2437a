#include "platform/SingleInstance.h"
#include "platform/ForkedChildren.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        constexpr char knock[] = "show\n";
        constexpr char answer[] = "ok\n";

        // The socket's address: the file in the folder, or, when that path is too
        // long for a socket address, a name in the abstract namespace derived from
        // the folder (the same for every process that uses this folder).
        sockaddr_un addressFor (const juce::File& folder, bool& isFile, socklen_t& length)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto path = folder.getChildFile ("instance.sock").getFullPathName();
            const auto bytes = path.getNumBytesAsUTF8();

            if (bytes < sizeof (address.sun_path))
            {
                std::memcpy (address.sun_path, path.toRawUTF8(), bytes);
                isFile = true;
                length = (socklen_t) (offsetof (sockaddr_un, sun_path) + bytes + 1);
            }
            else
            {
                const auto name = "morvade-instance-" + juce::String::toHexString (folder.getFullPathName().hashCode64());
                const auto nameBytes = juce::jmin ((size_t) name.getNumBytesAsUTF8(), sizeof (address.sun_path) - 1);
                std::memcpy (address.sun_path + 1, name.toRawUTF8(), nameBytes);
                isFile = false;
                length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + nameBytes);
            }
            return address;
        }

        // Reads until a line end, the peer closes or the time is up.
        juce::String readLine (int fd, int timeoutMs)
        {
            std::string text;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (text.size() < 16 && (text.empty() || text.back() != '\n'))
            {
                const auto now = juce::Time::getMillisecondCounter();
                if (now >= deadline)
                    break;
                pollfd p { fd, POLLIN, 0 };
                if (poll (&p, 1, (int) (deadline - now)) <= 0)
                    break;
                char c = 0;
                const auto got = recv (fd, &c, 1, 0);
                if (got <= 0)
                    break;
                text.push_back (c);
            }
            return juce::String (text);
        }

        bool sendAll (int fd, const char* text)
        {
            const auto length = std::strlen (text);
            return send (fd, text, length, MSG_NOSIGNAL) == (ssize_t) length;
        }
    }

    SingleInstance::SingleInstance (juce::File folderToUse)
        : folder (std::move (folderToUse)), alive (std::make_shared<std::atomic<bool>> (true))
    {
    }

    SingleInstance::~SingleInstance()
    {
        alive->store (false);
        stopListening();
        if (lockFd >= 0)
        {
            stopClosingInForkedChildren (lockFd);
            close (lockFd);   // releases the lock
        }
    }

    bool SingleInstance::tryBecomePrimary (std::function<void()> onAnotherStart)
    {
        if (primary)
            return true;

        if (folder == juce::File() || ! folder.createDirectory())
        {
            primary = true;
            return true;
        }

        const auto lockPath = folder.getChildFile ("instance.lock").getFullPathName();
        lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0)
        {
            primary = true;
            return true;
        }
        // A child forked without exec (a helper hung before its exec) must not
        // keep the lock after this process has ended.
        closeInForkedChildren (lockFd);

        if (flock (lockFd, LOCK_EX | LOCK_NB) != 0)
        {
            stopClosingInForkedChildren (lockFd);
            close (lockFd);
            lockFd = -1;
            return false;
        }

        primary = true;
        callback = std::move (onAnotherStart);

        bool isFile = false;
        socklen_t length = 0;
        auto address = addressFor (folder, isFile, length);

        listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            return true;
        // Nor the socket: a knock would reach it and wait for an answer that
        // never comes, and a name in the abstract namespace would stay taken.
        closeInForkedChildren (listenFd);

        // Holding the lock means any socket file left here belongs to a process
        // that has ended.
        if (isFile)
            unlink (address.sun_path);

        if (bind (listenFd, reinterpret_cast<sockaddr*> (&address), length) != 0
            || ::listen (listenFd, 8) != 0
            || pipe2 (wakePipe, O_CLOEXEC) != 0)
        {
            stopClosingInForkedChildren (listenFd);
            close (listenFd);
            listenFd = -1;
            return true;
        }

        boundToFile = isFile;
        listener = std::thread ([this] { listen(); });
        return true;
    }

    void SingleInstance::listen()
    {
        // Named, so that a profiler shows whose thread it is (15 bytes at most).
        pthread_setname_np (pthread_self(), "instance listen");
        for (;;)
        {
            pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            if (poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;

            const int connection = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;

            if (readLine (connection, 1000) == juce::String (knock))
            {
                auto flag = alive;
                auto toCall = callback;
                juce::MessageManager::callAsync ([flag, toCall]
                {
                    if (flag->load() && toCall)
                        toCall();
                });
                sendAll (connection, answer);
            }
            close (connection);
        }
    }

    void SingleInstance::stopListening()
    {
        if (listener.joinable())
        {
            const char wake = 1;
            [[maybe_unused]] auto written = write (wakePipe[1], &wake, 1);
            listener.join();
        }
        for (auto& fd : wakePipe)
        {
            if (fd >= 0)
                close (fd);
            fd = -1;
        }
        if (listenFd >= 0)
        {
            stopClosingInForkedChildren (listenFd);
            close (listenFd);
            listenFd = -1;
            // Not juce::File::deleteFile: it tests the mode's directory bit alone,
            // which a socket's mode also has, and tries rmdir.
            if (boundToFile)
                ::unlink (folder.getChildFile ("instance.sock").getFullPathName().toRawUTF8());
        }
    }

    bool SingleInstance::notifyPrimary (int timeoutMs)
    {
        if (folder == juce::File())
            return false;

        bool isFile = false;
        socklen_t length = 0;
        auto address = addressFor (folder, isFile, length);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        for (;;)
        {
            const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;

            if (connect (fd, reinterpret_cast<sockaddr*> (&address), length) == 0)
            {
                const auto now = juce::Time::getMillisecondCounter();
                const int remaining = now < deadline ? (int) (deadline - now) : 0;
                const bool delivered = sendAll (fd, knock)
                                    && readLine (fd, juce::jmax (500, remaining)) == juce::String (answer);
                close (fd);
                return delivered;
            }
            close (fd);

            // The primary may hold the lock but not listen yet.
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            juce::Thread::sleep (25);
        }
    }
}
