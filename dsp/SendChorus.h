#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The chorus on the strip's reverb send: the framework's juce::dsp::Chorus for two
// channels, sample for sample, with the same parameters, ramps and limits.
// The framework's version calls its sine through a std::function, wraps each
// delay-line position with an integer division twice per sample and channel, and
// goes through the delay line's setter and bounds per sample and channel; here the
// sine and the delay it gives are worked out once per sample for both channels and
// the positions step down without a division.
// prepare allocates (message thread, before playing); the setters, reset and
// processStereo do not (audio thread).
class SendChorus
{
public:
    SendChorus();

    void setRate (float newRateHz);          // of the modulation, below 100 Hz
    void setDepth (float newDepth);          // 0..1
    void setCentreDelay (float newDelayMs);  // 1..100 ms
    void setFeedback (float newFeedback);    // -1..1
    void setMix (float newMix);              // 0 dry .. 1 wet

    // Sizes the delay line and the per-block values; blocks longer than
    // `maximumBlockSize` are processed in pieces, which gives the same result.
    void prepare (double sampleRate, int maximumBlockSize);
    void reset();

    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numChannels = 2;
    static constexpr float maxDepth = 1.0f;
    static constexpr float maxCentreDelayMs = 100.0f;
    static constexpr float oscVolumeMultiplier = 0.5f;
    static constexpr float maximumDelayModulation = 20.0f;

    void update();
    void processPiece (float* const* channels, int numSamples) noexcept;

    double sampleRate = 44100.0;
    float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;

    // The modulation: its phase in 0..2 pi and its frequency at the rate the
    // oscillator keeps (a float).
    float oscSampleRate = 48000.0f;
    float phase = 0.0f;
    juce::SmoothedValue<float> frequency { 440.0f };
    juce::SmoothedValue<float> oscVolume;
    juce::SmoothedValue<float> feedbackVolume[numChannels];
    juce::SmoothedValue<float> dryVolume, wetVolume;

    // One delay line per channel, written and read downwards from `position`.
    std::vector<float> lines;
    int lineSize = 4;
    int position[numChannels] {};
    float lastOutput[numChannels] {};

    // Per sample of a piece: the oscillator, the delay's whole and fractional
    // samples, the gains.
    int maxPiece = 0;
    std::vector<int> delayWhole;
    std::vector<float> modulation, delayFraction, modulationGain, feedbackGain, dryGain, wetGain;
};
