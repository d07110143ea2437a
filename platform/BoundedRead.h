#pragma once

#include "platform/RegularFile.h"

namespace platform
{
    // Reads an opened file to its end, at most `maxBytes`. The file may grow or
    // shrink while it is read; what is there up to the limit counts.
    // `read (into, n)` reads up to n bytes and returns how many, 0 at the end,
    // or a negative number when reading fails.
    template <typename Read>
    FileReadResult readToEnd (size_t sizeNow, size_t maxBytes, Read&& read, juce::MemoryBlock& out)
    {
        juce::MemoryBlock bytes (sizeNow + 1);
        size_t filled = 0;
        for (;;)
        {
            if (filled == bytes.getSize())
            {
                if (bytes.getSize() > maxBytes)
                    return FileReadResult::tooLarge;
                bytes.setSize (juce::jmin (maxBytes + 1, bytes.getSize() * 2 + 4096));
            }

            const auto n = read (static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);
            if (n < 0)
                return FileReadResult::failed;
            if (n == 0)
                break;
            filled += (size_t) n;
        }

        if (filled > maxBytes)
            return FileReadResult::tooLarge;
        bytes.setSize (filled);
        out = std::move (bytes);
        return FileReadResult::ok;
    }
}
