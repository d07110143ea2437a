#pragma once

// A processor made in a test to sit in a graph: audio only, no editor, no
// programs, no state. A test overrides processBlock (and names its buses).

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{
    class PlainProcessor : public juce::AudioProcessor
    {
    public:
        using juce::AudioProcessor::AudioProcessor;
        using juce::AudioProcessor::processBlock;

        const juce::String getName() const override { return "Test Node"; }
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
    };
}
