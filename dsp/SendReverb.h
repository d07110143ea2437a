#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The strip's reverb send: the same parallel-comb, serial-allpass reverb as
// the framework's juce::Reverb, sample for sample, but run over a stretch of
// samples at a time (the eight combs of a side together, then each allpass)
// with its delay lines in one block of memory.
// The framework's version wraps every delay line's index with an integer
// division for every sample and filter, which was most of the strip's cost.
// setSampleRate and reset allocate (message thread, before playing);
// setParameters and processStereo do not (audio thread).
class SendReverb
{
public:
    SendReverb();

    void setSampleRate (double sampleRate);
    void reset();
    void setParameters (const juce::Reverb::Parameters& parameters);

    // Replaces left and right by the reverb's output (wet and dry as set).
    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    // Samples handled per filter pass; the per-sample values live on the stack.
    static constexpr int stretch = 64;

    struct DelayLine
    {
        float* buffer = nullptr;
        int size = 0;
        int index = 0;
        float last = 0.0f;   // the comb's damping state
    };

    void processStretch (float* left, float* right, int numSamples) noexcept;
    static void runCombs (DelayLine (&lines)[2][numCombs], const float* input, const float* damp,
                          const float* feedbackLevel, float* accLeft, float* accRight, int numSamples) noexcept;
    static void runAllPass (DelayLine& line, float* acc, int numSamples) noexcept;

    std::vector<float> storage;
    DelayLine comb[2][numCombs];
    DelayLine allPass[2][numAllPasses];
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
