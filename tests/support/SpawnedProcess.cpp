#include "SpawnedProcess.h"

#if JUCE_WINDOWS

namespace testsupport
{
    struct SpawnedProcess::Impl
    {
        // A child still running goes with its object, as on Linux.
        ~Impl()
        {
            if (process.isRunning())
                process.kill();
        }

        juce::ChildProcess process;
    };

    SpawnedProcess::SpawnedProcess() : impl (std::make_unique<Impl>()) {}
    SpawnedProcess::~SpawnedProcess() = default;

    bool SpawnedProcess::start (const juce::String& command, int flags) { return impl->process.start (command, flags); }
    bool SpawnedProcess::start (const juce::StringArray& arguments, int flags) { return impl->process.start (arguments, flags); }
    bool SpawnedProcess::isRunning() { return impl->process.isRunning(); }
    int SpawnedProcess::readProcessOutput (void* dest, int n) { return impl->process.readProcessOutput (dest, n); }
    juce::String SpawnedProcess::readAllProcessOutput() { return impl->process.readAllProcessOutput(); }
    bool SpawnedProcess::waitForProcessToFinish (int timeoutMs) { return impl->process.waitForProcessToFinish (timeoutMs); }
    juce::uint32 SpawnedProcess::getExitCode() { return impl->process.getExitCode(); }
    bool SpawnedProcess::kill() { return impl->process.kill(); }
    int SpawnedProcess::getProcessId() const { return 0; }

    void endForkedChildrenThatHang() {}
}

#else

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
    struct SpawnedProcess::Impl
    {
        pid_t pid = 0;
        int readFd = -1;
        int exitCode = -1;
        bool reaped = false;

        void reset()
        {
            if (readFd >= 0)
                ::close (readFd);
            readFd = -1;
            pid = 0;
            exitCode = -1;
            reaped = false;
        }

        // Collects the child's state without blocking; true once it has ended.
        bool poll()
        {
            if (pid == 0 || reaped)
                return true;

            int state = 0;
            const auto result = ::waitpid (pid, &state, WNOHANG);
            if (result == 0)
                return false;

            reaped = true;
            if (result == pid && WIFEXITED (state))
                exitCode = WEXITSTATUS (state);
            return true;
        }
    };

    SpawnedProcess::SpawnedProcess() : impl (std::make_unique<Impl>()) {}

    SpawnedProcess::~SpawnedProcess()
    {
        // A child still running goes with its object, however the test left
        // the scope (a failed ASSERT returns early): a helper left behind would
        // run on after the test, holding the test's files and its display. Every
        // child is reaped so that it leaves no zombie.
        if (! impl->poll() && ::kill (impl->pid, SIGKILL) == 0)
        {
            ::waitpid (impl->pid, nullptr, 0);
            impl->reaped = true;
        }
        if (impl->readFd >= 0)
            ::close (impl->readFd);
    }

    bool SpawnedProcess::start (const juce::String& command, int flags)
    {
        return start (juce::StringArray::fromTokens (command, true), flags);
    }

    bool SpawnedProcess::start (const juce::StringArray& arguments, int flags)
    {
        if (arguments.isEmpty())
            return false;

        impl->reset();

        const auto exe = arguments[0].unquoted();
        std::vector<std::string> storage;
        storage.push_back (exe.toStdString());
        for (int i = 1; i < arguments.size(); ++i)
            if (arguments[i].isNotEmpty())
                storage.push_back (arguments[i].toStdString());

        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        int fds[2] = { -1, -1 };
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if ((flags & wantStdOut) != 0)
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if ((flags & wantStdErr) != 0)
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        pid_t pid = 0;
        const int error = ::posix_spawnp (&pid, storage.front().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);

        if (error != 0)
        {
            ::close (fds[0]);
            return false;
        }

        impl->pid = pid;
        impl->readFd = fds[0];
        return true;
    }

    int SpawnedProcess::getProcessId() const
    {
        return (int) impl->pid;
    }

    bool SpawnedProcess::isRunning()
    {
        return impl->pid != 0 && ! impl->poll();
    }

    int SpawnedProcess::readProcessOutput (void* dest, int numBytes)
    {
        if (impl->readFd < 0 || numBytes <= 0)
            return 0;

        for (;;)
        {
            const auto n = ::read (impl->readFd, dest, (size_t) numBytes);
            if (n >= 0)
                return (int) n;
            if (errno != EINTR)
                return 0;
        }
    }

    juce::String SpawnedProcess::readAllProcessOutput()
    {
        juce::MemoryOutputStream result;
        char buffer[512];
        for (;;)
        {
            const auto n = readProcessOutput (buffer, (int) sizeof (buffer));
            if (n <= 0)
                break;
            result.write (buffer, (size_t) n);
        }
        return result.toString();
    }

    bool SpawnedProcess::waitForProcessToFinish (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        do
        {
            if (! isRunning())
                return true;
            juce::Thread::sleep (2);
        } while (timeoutMs < 0 || juce::Time::getMillisecondCounter() < deadline);
        return false;
    }

    juce::uint32 SpawnedProcess::getExitCode()
    {
        impl->poll();
        return impl->exitCode >= 0 ? (juce::uint32) impl->exitCode : 0;
    }

    bool SpawnedProcess::kill()
    {
        return impl->pid != 0 && ! impl->reaped && ::kill (impl->pid, SIGKILL) == 0;
    }

    void endForkedChildrenThatHang()
    {
        // alarm() survives exec, so a child that did reach its program gets
        // the same limit; the children the tests fork on purpose are killed
        // by their parent within seconds.
        //
        // Until its exec, a child also holds copies of the parent's descriptors,
        // the single-instance lock and the program's sockets among them: one that
        // hangs before its exec would keep them for the whole half minute (the
        // next start in the test would find the instance still running). Those
        // that exec would close are closed at once; only system calls are made
        // here, as nothing else is safe in a child of a threaded process.
        ::pthread_atfork (nullptr, nullptr, []
        {
            ::alarm (30);
            // Raw system calls: the sanitizers' wrappers of these take locks
            // that another thread may have held at the fork.
            for (long fd = 3; fd < 4096; ++fd)
            {
                const long flags = ::syscall (SYS_fcntl, fd, F_GETFD);
                if (flags != -1 && (flags & FD_CLOEXEC) != 0)
                    ::syscall (SYS_close, fd);
            }
        });
    }
}

#endif
