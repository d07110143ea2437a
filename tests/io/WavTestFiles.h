#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// Small WAV files for the take tests, written and read with the framework.
namespace wavtest
{
    // One 24-bit step: the smallest difference a 24-bit file keeps.
    constexpr double lsb24 = 1.0 / 8388608.0;

    // Writes `frames` frames of `channels` channels; sample (channel, frame) comes
    // from `value`. Returns false when the file could not be written.
    bool write (const juce::File& file, int channels, int frames, double rate,
                const std::function<float (int channel, int frame)>& value, int bits = 24);

    // Reads the whole file; an empty buffer when it does not open.
    juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr,
                                   int* bits = nullptr, int* channels = nullptr);

    // Reads one file of a recorded take and checks what every take file is:
    // 24-bit stereo at the device's rate, between minSeconds and maxSeconds long.
    juce::AudioBuffer<float> readTakeFile (const juce::File& file, double rate,
                                           double minSeconds, double maxSeconds);

    // Checks that the linked room's file of a take holds what the stand-in
    // bridge sends: its DC of 0.03 left and 0.04 right.
    void expectStandInRoomSignal (const juce::File& takeFolder);

    // A damaged take file as a crash or a cut copy leaves it: a plain 44-byte
    // header of 24-bit stereo at 48 kHz that claims `claimedFrames` frames, then
    // only `realFrames` frames of a DC of 0.25 on both sides and `strayBytes`
    // bytes of a frame cut short.
    bool writeClaimingMore (const juce::File& file, juce::int64 claimedFrames, int realFrames, int strayBytes = 0);

    // Frames claimed by the header of a take file that holds none: about 2 GB.
    constexpr juce::int64 twoGigabytesOfFrames = 357913941;

    // Makes the file's "data" chunk claim `bytes` bytes; returns the offset of
    // its samples, -1 when it has no such chunk.
    juce::int64 claimDataBytes (const juce::File& file, juce::uint32 bytes);

    // A value that a 24-bit file keeps exactly: k steps of 1 / 2^23.
    inline float steps (int k) { return (float) (k * lsb24); }
}
