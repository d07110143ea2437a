#pragma once

#include <juce_core/juce_core.h>

// Putting a freshly written file in place of the one it replaces in one step:
// whatever ends the program (a kill, a power cut) leaves either the old file or
// the new one whole under the target's name, never a mix, an empty file or no
// file. The written file must be complete, synced to the disk and in the
// target's folder (one volume). False when the target is unchanged.
namespace platform
{
    bool replaceFileWith (const juce::File& target, const juce::File& written);
}
