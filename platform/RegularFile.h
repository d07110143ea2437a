#pragma once

#include <juce_core/juce_core.h>

// Reading a file that the program keeps without ever blocking on it: a named
// pipe, a device or a socket in place of a settings file would otherwise hold
// the start for good. Only a regular file (a symbolic link to one counts) of at
// most the given size is read.
namespace platform
{
    enum class FileReadResult
    {
        ok,
        missing,        // nothing of that name, or a folder
        notRegular,     // a pipe, device, socket ...
        tooLarge,
        failed          // no permission, read error
    };

    FileReadResult readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out);
}
