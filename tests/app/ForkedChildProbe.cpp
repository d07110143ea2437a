// A program with a forked child that never reaches its exec, as one hung in
// the sanitizer's allocator: takes the single-instance lock of the folder
// given, forks a child that waits there, prints the child's process id and
// ends at once, as a crash or the X library's exit ends it (no destructor
// lets go of the lock). Exit status: 0 done, 1 not the primary, 2 no fork.
#include "platform/ForkedChildren.h"
#include "platform/SingleInstance.h"

#include <cstdio>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 3;

    platform::releaseDescriptorsInForkedChildren();

    platform::SingleInstance instance { juce::File (juce::String::fromUTF8 (argv[1])) };
    if (! instance.tryBecomePrimary ([] {}))
        return 1;

    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0)
        for (;;)
            ::pause();

    std::printf ("%d\n", (int) child);
    std::fflush (stdout);
    ::_exit (0);
}
