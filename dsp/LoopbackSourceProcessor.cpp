/*
 * Brings desktop-capture audio into the graph. Each block reads slightly more frames than it needs
 * from the capture FIFO into scratch, then resamples each channel with its own Lagrange
 * interpolator at capture rate over device rate. It then skips only the frames the interpolators
 * consumed, so the rest stays queued for the next block. prepareToPlay must run first to size
 * scratch.
 */
#include "dsp/LoopbackSourceProcessor.h"

#include "io/DesktopLoopbackCapture.h"

#include <cmath>

LoopbackSourceProcessor::LoopbackSourceProcessor (DesktopLoopbackCapture& captureToRead)
    : NeutralProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      capture (&captureToRead)
{
}

LoopbackSourceProcessor::~LoopbackSourceProcessor() = default;

int LoopbackSourceProcessor::framesNeeded (int numSamples, double ratio) noexcept
{
    // For example, 512 samples at 44100/48000 gives ceil(470.4) + 4 = 475 frames.
    return (int) std::ceil ((double) numSamples * ratio) + 4;
}

int LoopbackSourceProcessor::framesKept (double captureRate) noexcept
{
    return (int) (captureRate * 0.08);
}

void LoopbackSourceProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    deviceRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    scratch.setSize (2, juce::jmax (256, 4 * maximumExpectedSamplesPerBlock + 64));
    scratch.clear();
    interpolatorL.reset();
    interpolatorR.reset();
}

void LoopbackSourceProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || buffer.getNumChannels() < 2)
        return;

    if (! enabled.load() || capture == nullptr || ! capture->running.load())
    {
        // Resetting here stops stale history from leaking into the first block after sending
        // resumes.
        interpolatorL.reset();
        interpolatorR.reset();
        return;
    }

    const double rate = capture->captureRate.load();
    const double ratio = rate / deviceRate;
    const int need = framesNeeded (numSamples, ratio);

    if (scratch.getNumSamples() < need)
        return;

    // Keep the delay bounded whatever the drift between the two clocks.
    const int waiting = capture->getNumWaiting();
    const int keep = framesKept (rate);

    // At 48 kHz, keep is 3840, so more than 7680 waiting frames trims the backlog back to 3840.
    if (waiting > 2 * keep)
        capture->skip (waiting - keep);

    if (capture->getNumWaiting() < need)
        return;

    const int got = capture->read (scratch.getWritePointer (0), scratch.getWritePointer (1), need);

    const int usedL = interpolatorL.process (ratio, scratch.getReadPointer (0), buffer.getWritePointer (0),
                                             numSamples, got, 0);
    const int usedR = interpolatorR.process (ratio, scratch.getReadPointer (1), buffer.getWritePointer (1),
                                             numSamples, got, 0);

    // The skip is clamped to the frames actually read.
    capture->skip (juce::jlimit (0, got, juce::jmax (usedL, usedR)));
}
