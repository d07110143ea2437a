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

    // A value that a 24-bit file keeps exactly: k steps of 1 / 2^23.
    inline float steps (int k) { return (float) (k * lsb24); }
}
