/*
 * Stereo pass-through node whose only work is handing each block to its recorder; the buffer is
 * only read, so the output equals the input.
 */
#include "dsp/InputTapProcessor.h"

InputTapProcessor::InputTapProcessor()
    : NeutralProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
}

// The recorder is a member: destroying it completes a running recording.
InputTapProcessor::~InputTapProcessor() = default;

const juce::String InputTapProcessor::getName() const
{
    return "InputTap";
}

void InputTapProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Channel count and length come from the buffer as delivered.
    recorder.writeBlock (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
}
