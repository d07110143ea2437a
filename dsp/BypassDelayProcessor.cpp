/*
 * Delays up to two channels by a fixed number of samples, using one ring per channel; both rings
 * share writePos, so they stay aligned from block to block.
 */
#include "dsp/BypassDelayProcessor.h"

BypassDelayProcessor::BypassDelayProcessor (int delaySamples)
    : NeutralProcessor (BusesProperties()
                            .withInput ("In", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      delay (juce::jmax (1, delaySamples))
{
    for (auto& r : ring)
        r.assign ((size_t) delay, 0.0f);
    setLatencySamples (delay);
}

void BypassDelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    int end = writePos;

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        auto* line = ring[c].data();
        int pos = writePos;
        for (int i = 0; i < numSamples; ++i)
        {
            // The oldest sample is read before the new one overwrites it, so the output lags the
            // input by exactly delay; with delay 3, an input at sample 0 comes out at sample 3.
            const float out = line[pos];
            line[pos] = data[i];
            data[i] = out;
            if (++pos == delay)
                pos = 0;
        }
        end = pos;
    }
    writePos = end;
}
