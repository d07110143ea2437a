#include "dsp/StreamTapProcessor.h"

#include "io/StreamOutput.h"

StreamTapProcessor::StreamTapProcessor (StreamOutput& output)
    : NeutralProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      streamOutput (output)
{
}

StreamTapProcessor::~StreamTapProcessor() = default;

void StreamTapProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();

    if (numChannels <= 0 || buffer.getNumSamples() <= 0 || ! streamOutput.deviceOpen.load())
        return;

    // A one-channel master block goes to both stream channels. The block itself
    // is left as it is: the main outputs get the mix at full level.
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);
    streamOutput.writeFromTap (left, right, buffer.getNumSamples());
}
