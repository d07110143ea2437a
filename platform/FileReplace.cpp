#include "platform/FileReplace.h"

#include <cstdio>

namespace platform
{
    // rename() swaps the name over to the new file at once, and an open reader
    // keeps the old one.
    bool replaceFileWith (const juce::File& target, const juce::File& written)
    {
        return std::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }
}
