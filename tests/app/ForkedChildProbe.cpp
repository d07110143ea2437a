// A program with a forked child that never reaches its exec, as one hung in
// the sanitizer's allocator: takes the single-instance lock of the folder
// given, opens a close-on-exec socket of its own as a plug-in may, and forks a
// child that waits there. The child reports whether it still holds that
// socket once it has run what a fork runs in a child; the program then prints
// one line, the child's process id and "kept" or "lost", and ends at once, as
// a crash or the X library's exit ends it (no destructor lets go of the lock).
// Exit status: 0 done, 1 not the primary, 2 no fork or socket, 4 the child
// never reported (the line then says "none").
#include "platform/ForkedChildren.h"
#include "platform/SingleInstance.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 3;

    platform::releaseDescriptorsInForkedChildren();

    platform::SingleInstance instance { juce::File (juce::String::fromUTF8 (argv[1])) };
    if (! instance.tryBecomePrimary ([] {}))
        return 1;

    int own[2] { -1, -1 };
    int report[2] { -1, -1 };
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, own) != 0 || ::pipe (report) != 0)
        return 2;

    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0)
    {
        // Only system calls here, as in any child of a threaded process.
        const char kept = ::syscall (SYS_fcntl, own[0], F_GETFD) != -1 ? 'k' : 'l';
        ::syscall (SYS_write, report[1], &kept, 1);
        for (;;)
            ::pause();
    }

    // The child's report, or the end of the pipe when it died first.
    ::close (report[1]);
    char kept = 0;
    pollfd p { report[0], POLLIN, 0 };
    const bool reported = ::poll (&p, 1, 10000) == 1 && ::read (report[0], &kept, 1) == 1;

    std::printf ("%d %s\n", (int) child, ! reported ? "none" : kept == 'k' ? "kept" : "lost");
    std::fflush (stdout);
    ::_exit (reported ? 0 : 4);
}
