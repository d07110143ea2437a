#pragma once

#include <juce_core/juce_core.h>

// Small settings text files: one value, or one item a line.
// Reading never fails loudly; writing replaces the target only after the whole
// text reached the disk, so a failed write leaves the previous file in place.
namespace textfile
{
    enum class LineEnds { crlf, lf };

    // What a settings text file may hold: far above any real use (a few
    // hundred folder paths), small enough to read at every start.
    inline constexpr size_t maxTextFileBytes = 1u << 20;

    // Reads a regular file of at most maxBytes without blocking (a pipe or
    // device in its place counts as missing). False when missing or refused.
    bool readBytes (const juce::File& file, juce::MemoryBlock& out, size_t maxBytes = maxTextFileBytes);

    // Bytes read from a file as text: UTF-8 (or UTF-16 with its byte-order
    // mark), with a UTF-8 byte-order mark dropped and
    // bytes that are not UTF-8 replaced, so that no later reader meets a broken
    // sequence.
    juce::String textFromBytes (const juce::MemoryBlock& bytes);

    // Reads the file when it exists as a regular file of at most
    // maxTextFileBytes (a folder, pipe or device of that name counts as
    // missing) and returns its whole content trimmed; false when it is missing
    // or unreadable, with `out` untouched. A file that is there but too big or
    // unreadable is a settings file the program refuses: it is moved aside
    // (refusedfile::refuseSettingsFile), so no later write replaces it.
    bool readTrimmed (const juce::File& file, juce::String& out);

    // The trimmed content, or `fallback` when the file is missing.
    juce::String readTrimmedOr (const juce::File& file, const juce::String& fallback);

    // Parses a decimal number; false for missing files, text that is no number
    // in the framework's sense is 0, and non-finite values count as missing.
    bool readFiniteNumber (const juce::File& file, double& out);

    // Writes `text` as UTF-8 without a byte-order mark through a temporary file
    // beside the target that replaces it once written, flushed to the disk and
    // found to hold every byte (a nearly full disk can take only part of the
    // last buffer without an error). The temporary file is named
    // ".<name>.tmp-<8 hex digits>", so that no listing of the program takes it
    // for one of its own files. With CR LF
    // line ends every lone LF becomes CR LF and an existing CR LF stays as it is;
    // no line end is added after the last line. Creates the parent folder.
    // Returns false (and keeps the old file) when anything fails, including a
    // target whose parent cannot be determined.
    bool writeAtomically (const juce::File& file, const juce::String& text,
                          LineEnds lineEnds = LineEnds::crlf);

    // Writes raw bytes the same way (used for pictures and XML the caller built).
    bool writeAtomically (const juce::File& file, const juce::MemoryBlock& bytes);
    bool writeAtomically (const juce::File& file, const void* data, size_t size);

    // A fresh name beside `file` for the temporary file that a write of it goes
    // through: ".<name>.tmp-<8 hex digits>" (shorter when the target's name is
    // near the limit of one file name). Every write of the program that
    // replaces a file names its temporary file so, so that
    // removeLeftoverTemporaryFiles knows what a killed write left behind.
    juce::File temporaryFileFor (const juce::File& file);

    // Is this the name of a temporary file that a write of the program left
    // behind (the process was killed before the rename)?
    bool isLeftoverTemporaryName (const juce::String& fileName);

    // Removes such leftovers from a folder (not its sub-folders). Called at
    // start, when no write of this program can be running. Returns the count.
    int removeLeftoverTemporaryFiles (const juce::File& folder);
}
