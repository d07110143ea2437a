#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Mixes the channel files of one take into "MORVADE_mix.wav" in the take folder:
// each track with its fader gain, constant-power pan and playback delay, summed
// sample by sample, then the master gain. Runs on the message thread.
//
// The mix is made in chunks, so memory stays small whatever the take's length,
// and it is written to a temporary file beside the target that replaces an
// existing mix only once every write has succeeded.
namespace mixdown
{
    struct Track
    {
        juce::File file;          // the channel's take file (may be missing or unreadable: skipped)
        float gain = 1.0f;        // linear fader gain
        float pan = 0.0f;         // -1 (left) ... 1 (right)
        double delayMs = 0.0;     // playback delay; negative drops the take's first samples
    };

    extern const char* const folderMissingText;
    extern const char* const nothingToMixText;
    extern const char* const cannotCreateOutputText;
    extern const char* const cannotCreateWriterText;
    extern const char* const diskFullText;

    constexpr const char* outputFileName = "MORVADE_mix.wav";

    // Returns the written file, or an empty File with the reason in `error`
    // (one of the texts above). `outputFormat` is the format the mix is written
    // in; null means WAV (a test passes a format that fails to give a writer).
    // `chunkFrames` is the number of frames mixed per step.
    juce::File mixTake (const juce::File& takeFolder,
                        const std::vector<Track>& tracks,
                        float masterGain,
                        juce::String& error,
                        juce::AudioFormat* outputFormat = nullptr,
                        int chunkFrames = 65536);
}
