#pragma once

#include "tests/support/SpawnedProcess.h"

namespace testsupport
{
    // Runs xdotool with these arguments (real input to the X server) and says
    // whether it succeeded.
    inline bool xdotool (const juce::String& arguments)
    {
        SpawnedProcess process;
        if (! process.start ("xdotool " + arguments))
            return false;
        process.waitForProcessToFinish (10000);
        return process.getExitCode() == 0;
    }

    // The window the window manager names active on the root window
    // (_NET_ACTIVE_WINDOW), as xdotool reads it; 0 when there is none.
    inline juce::int64 activeWindow()
    {
        SpawnedProcess process;
        if (! process.start ("xdotool getactivewindow", SpawnedProcess::wantStdOut))
            return 0;
        const auto output = process.readAllProcessOutput().trim();
        process.waitForProcessToFinish (10000);
        return process.getExitCode() == 0 ? output.getLargeIntValue() : 0;
    }
}
