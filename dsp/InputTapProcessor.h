#pragma once

#include "io/TakeRecorder.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Sits before a channel's plug-ins and hands every block, unchanged, to its
// recorder: the channel's dry recording. Audio passes straight through.
class InputTapProcessor : public juce::AudioProcessor
{
public:
    InputTapProcessor();
    ~InputTapProcessor() override;

    const juce::String getName() const override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Started and stopped by the engine on the message thread; fed from processBlock.
    TakeRecorder recorder;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputTapProcessor)
};
