#pragma once

#include "dsp/NeutralProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class DesktopLoopbackCapture;

// Fixed graph node with one stereo output: reads the desktop capture's FIFO,
// resamples it to the device rate and keeps the backlog between 80 and 160 ms.
// Silent unless desktop sending is on and the capture is running.
class LoopbackSourceProcessor : public NeutralProcessor
{
public:
    explicit LoopbackSourceProcessor (DesktopLoopbackCapture& capture);
    ~LoopbackSourceProcessor() override;

    const juce::String getName() const override { return "DesktopLoopback"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Captured frames a block of `numSamples` at speed `ratio` (capture rate /
    // device rate) reads: ceil(numSamples x ratio) + 4.
    static int framesNeeded (int numSamples, double ratio) noexcept;
    // The backlog kept after a cut (80 ms of the capture rate, in frames); a cut
    // happens when more than twice this is waiting.
    static int framesKept (double captureRate) noexcept;

    DesktopLoopbackCapture* capture;
    // Desktop sending is on (message thread writes, audio thread reads).
    std::atomic<bool> enabled { false };

private:
    double deviceRate = 48000.0;
    juce::AudioBuffer<float> scratch;
    juce::LagrangeInterpolator interpolatorL, interpolatorR;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackSourceProcessor)
};
