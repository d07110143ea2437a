#pragma once

#include "dsp/NeutralProcessor.h"

#include <vector>

// Stands in for a plug-in with latency while the user bypasses it: the channel
// then hears the plug-in's input delayed by exactly the plug-in's latency, so
// bypassing and re-enabling neither moves the channel in time nor leaves a gap.
// It is fed the plug-in's input the whole time the plug-in is in the chain, so
// its delay line is already full at the moment the bypass switches over.
// Stereo in, stereo out; reports its delay as its latency, as the plug-in does.
class BypassDelayProcessor : public NeutralProcessor
{
public:
    // delaySamples: fixed for the life of the processor; the ring is made here,
    // on the message thread, and never resized.
    explicit BypassDelayProcessor (int delaySamples);

    const juce::String getName() const override { return "BypassDelay"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    int getDelaySamples() const noexcept { return delay; }

private:
    const int delay;
    std::vector<float> ring[2];   // delay samples each; ring[c][writePos] is the oldest
    int writePos = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassDelayProcessor)
};
