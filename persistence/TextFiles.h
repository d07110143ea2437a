#pragma once

#include <juce_core/juce_core.h>

// Small settings text files: one value, or one item a line.
// Reading never fails loudly; writing replaces the target only after the whole
// text reached the disk, so a failed write leaves the previous file in place.
namespace textfile
{
    enum class LineEnds { crlf, lf };

    // Reads the file when it exists as a file (a folder of that name counts as
    // missing) and returns its whole content trimmed; false when it is missing
    // or unreadable, with `out` untouched.
    bool readTrimmed (const juce::File& file, juce::String& out);

    // The trimmed content, or `fallback` when the file is missing.
    juce::String readTrimmedOr (const juce::File& file, const juce::String& fallback);

    // Parses a decimal number; false for missing files, text that is no number
    // in the framework's sense is 0, and non-finite values count as missing.
    bool readFiniteNumber (const juce::File& file, double& out);

    // Writes `text` as UTF-8 without a byte-order mark through a temporary file
    // beside the target that replaces it once written and flushed. With CR LF
    // line ends every lone LF becomes CR LF and an existing CR LF stays as it is;
    // no line end is added after the last line. Creates the parent folder.
    // Returns false (and keeps the old file) when anything fails, including a
    // target whose parent cannot be determined.
    bool writeAtomically (const juce::File& file, const juce::String& text,
                          LineEnds lineEnds = LineEnds::crlf);

    // Writes raw bytes the same way (used for pictures and XML the caller built).
    bool writeAtomically (const juce::File& file, const juce::MemoryBlock& bytes);
}
