#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Loading one take file into memory for playback, at the strip's sample rate.
// Runs on the message thread. Before anything is allocated the file's header is
// checked against the file's size and against a memory budget; a take that does
// not fit is left to stream from disk instead.
namespace takeload
{
    enum class Result
    {
        loaded,     // `take` holds the stereo take at the strip's rate
        tooLarge,   // would not fit the budget (or a buffer); stream it instead
        failed      // no reader, or an empty file
    };

    // Byte offset of the first sample of a WAV (RIFF, RF64, BW64) or AIFF file,
    // found by walking its chunk headers; -1 when the file is neither or has no
    // sample chunk.
    juce::int64 audioDataStart (const juce::File& file);

    // Frames the file really holds: the header's length, but no more than the
    // bytes after the start of its samples allow (a header that claims more, as
    // after a crash or a cut copy, is cut). Formats whose samples cannot be
    // located keep the header's length.
    juce::int64 framesInFile (const juce::AudioFormatReader& reader, const juce::File& file);

    // A reader for the file whose length is the frames really there (see
    // framesInFile); null when the file does not open or holds no frame.
    // Playback from disk and the mixdown read through it, so neither runs past
    // the end of what was written.
    std::unique_ptr<juce::AudioFormatReader> openPlayableReader (const juce::File& file,
                                                                 juce::AudioFormatManager& formats);

    // Bytes that loadIntoMemory needs at its peak for this file; -1 when the
    // take cannot be held in a buffer at all (more than 2^31 - 1 frames).
    juce::int64 bytesNeeded (juce::int64 frames, int fileChannels, double fileRate, double stripRate);

    // Reads the file into `take`: two channels (a mono file on both), resampled
    // with a Lagrange interpolator to `stripRate` when the rates differ by 1 Hz
    // or more (length / ratio - 2 frames), else copied frame for frame.
    // `budgetBytes` is the memory this load may use; on success `bytesUsed` is
    // what the kept take occupies.
    Result loadIntoMemory (const juce::File& file,
                           juce::AudioFormatManager& formats,
                           double stripRate,
                           juce::int64 budgetBytes,
                           juce::AudioBuffer<float>& take,
                           juce::int64& bytesUsed);

    // The memory that a whole take may occupy: a quarter of the machine's memory,
    // so the program, the plug-ins and the rest of the system keep the larger part.
    juce::int64 defaultBudgetBytes();
}
