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
}
