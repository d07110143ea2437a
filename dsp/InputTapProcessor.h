#pragma once

#include "dsp/NeutralProcessor.h"

#include "io/TakeRecorder.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Sits before a channel's plug-ins and hands every block, unchanged, to its
// recorder: the channel's dry recording. Audio passes straight through.
class InputTapProcessor : public NeutralProcessor
{
public:
    InputTapProcessor();
    ~InputTapProcessor() override;

    const juce::String getName() const override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    // Started and stopped by the engine on the message thread; fed from processBlock.
    TakeRecorder recorder;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputTapProcessor)
};
