#pragma once

#include "dsp/NeutralProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class StreamOutput;

// Fixed graph node between the master strip and the device outputs: passes the
// master mix through unchanged and copies it, times the stream gain, into the
// stream output's FIFO.
class StreamTapProcessor : public NeutralProcessor
{
public:
    explicit StreamTapProcessor (StreamOutput& output);
    ~StreamTapProcessor() override;

    const juce::String getName() const override { return "StreamTap"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    StreamOutput& streamOutput;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamTapProcessor)
};
