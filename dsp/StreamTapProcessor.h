#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class StreamOutput;

// Fixed graph node between the master strip and the device outputs: passes the
// master mix through unchanged and copies it, times the stream gain, into the
// stream output's FIFO.
class StreamTapProcessor : public juce::AudioProcessor
{
public:
    explicit StreamTapProcessor (StreamOutput& output);
    ~StreamTapProcessor() override;

    const juce::String getName() const override { return "StreamTap"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    StreamOutput& streamOutput;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamTapProcessor)
};
