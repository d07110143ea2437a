#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
    // Starts a helper program (xdotool, soxi, jackd, openbox…) the way the
    // framework's ChildProcess does, with the same calls, but without fork().
    // Under AddressSanitizer a forked child of a threaded process can start
    // with the sanitizer's own lock held by a thread that no longer exists
    // and spin there for ever before it reaches exec; posix_spawn runs no
    // sanitizer code in the child. On systems without it, the framework's
    // class does the work. A child still running when its object goes is
    // killed (and reaped), so that no exit path of a test leaves it behind.
    class SpawnedProcess
    {
    public:
        enum StreamFlags { wantStdOut = 1, wantStdErr = 2 };

        SpawnedProcess();
        ~SpawnedProcess();

        // Splits the command line as the framework does (quoted tokens kept).
        bool start (const juce::String& command, int streamFlags = wantStdOut | wantStdErr);
        bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr);

        bool isRunning();
        int readProcessOutput (void* destBuffer, int numBytesToRead);
        juce::String readAllProcessOutput();
        bool waitForProcessToFinish (int timeoutMs);
        juce::uint32 getExitCode();
        bool kill();
        // The running child's process id; 0 where the system does not say.
        int getProcessId() const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE (SpawnedProcess)
    };

    // The framework itself forks on Linux (it asks gsettings for the display
    // scale and theme when a window system starts, in the test and in every
    // plug-in), and a sanitized child can hang as above. Called once by the
    // test main: such a child ends itself after half a minute instead of
    // spinning on a core for the rest of the run.
    void endForkedChildrenThatHang();
}
