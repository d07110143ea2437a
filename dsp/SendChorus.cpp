#include "dsp/SendChorus.h"

#include "dsp/SmoothedFill.h"

#include <algorithm>
#include <cmath>

// Every value below is computed with the same operations, in the same order and
// the same types as the framework's chorus, its oscillator, delay line and
// dry/wet mixer, so the results are equal to the last bit.

SendChorus::SendChorus()
{
    update();
}

void SendChorus::setRate (float newRateHz)
{
    jassert (juce::isPositiveAndBelow (newRateHz, 100.0f));
    rate = newRateHz;
    update();
}

void SendChorus::setDepth (float newDepth)
{
    jassert (juce::isPositiveAndNotGreaterThan (newDepth, maxDepth));
    depth = newDepth;
    update();
}

void SendChorus::setCentreDelay (float newDelayMs)
{
    jassert (juce::isPositiveAndBelow (newDelayMs, maxCentreDelayMs));
    centreDelay = juce::jlimit (1.0f, maxCentreDelayMs, newDelayMs);
}

void SendChorus::setFeedback (float newFeedback)
{
    jassert (newFeedback >= -1.0f && newFeedback <= 1.0f);
    feedback = newFeedback;
    update();
}

void SendChorus::setMix (float newMix)
{
    jassert (juce::isPositiveAndNotGreaterThan (newMix, 1.0f));
    mix = newMix;
    update();
}

void SendChorus::prepare (double newSampleRate, int maximumBlockSize)
{
    jassert (newSampleRate > 0 && maximumBlockSize > 0);
    sampleRate = newSampleRate;

    // Room for the longest delay the parameters allow.
    const auto maxPossibleDelay = std::ceil ((maximumDelayModulation * maxDepth * oscVolumeMultiplier + maxCentreDelayMs)
                                             * sampleRate / 1000.0);
    lineSize = std::max (4, static_cast<int> (maxPossibleDelay) + 1);
    lines.assign ((size_t) (numChannels * lineSize), 0.0f);

    oscSampleRate = static_cast<float> (sampleRate);

    maxPiece = maximumBlockSize;
    delayWhole.assign ((size_t) maxPiece, 0);
    for (auto* v : { &modulation, &delayFraction, &modulationGain, &feedbackGain, &dryGain, &wetGain })
        v->assign ((size_t) maxPiece, 0.0f);

    update();
    reset();
}

void SendChorus::reset()
{
    std::fill (std::begin (lastOutput), std::end (lastOutput), 0.0f);
    std::fill (std::begin (position), std::end (position), 0);
    std::fill (lines.begin(), lines.end(), 0.0f);

    phase = 0.0f;
    if (oscSampleRate > 0)
        frequency.reset (oscSampleRate, 0.05);
    dryVolume.reset (sampleRate, 0.05);
    wetVolume.reset (sampleRate, 0.05);
    oscVolume.reset (sampleRate, 0.05);
    for (auto& v : feedbackVolume)
        v.reset (sampleRate, 0.05);
}

void SendChorus::update()
{
    frequency.setTargetValue (rate);
    oscVolume.setTargetValue (depth * oscVolumeMultiplier);
    // The linear mixing rule.
    const float wet = juce::jlimit (0.0f, 1.0f, mix);
    dryVolume.setTargetValue (1.0f - wet);
    wetVolume.setTargetValue (wet);
    for (auto& v : feedbackVolume)
        v.setTargetValue (feedback);
}

void SendChorus::processStereo (float* left, float* right, int numSamples) noexcept
{
    // Unprepared, there is no room for a piece: the block passes through.
    jassert (maxPiece > 0);
    if (maxPiece <= 0)
        return;
    for (int start = 0; start < numSamples; start += maxPiece)
    {
        float* channels[numChannels] = { left + start, right + start };
        processPiece (channels, std::min (maxPiece, numSamples - start));
    }
}

void SendChorus::processPiece (float* const* channels, int numSamples) noexcept
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    constexpr float pi = juce::MathConstants<float>::pi;

    // The modulation, shared by both channels, turned into a delay in samples.
    int* whole = delayWhole.data();
    float* fraction = delayFraction.data();
    float* volume = modulationGain.data();

    const float baseIncrement = twoPi / oscSampleRate;
    const bool frequencyMoves = frequency.isSmoothing();
    const float steadyIncrement = baseIncrement * frequency.getTargetValue();
    fillSmoothed (oscVolume, volume, numSamples);
    const float upperLimit = (float) (lineSize - 1);

    // The oscillator's phase is a chain from sample to sample; the sines come next,
    // and the rest, free of both, in a loop the compiler vectorises.
    float* sine = modulation.data();
    float p = phase;
    for (int i = 0; i < numSamples; ++i)
    {
        const float increment = frequencyMoves ? baseIncrement * frequency.getNextValue() : steadyIncrement;
        sine[i] = p - pi;
        p += increment;
        while (p >= twoPi)
            p -= twoPi;
    }
    phase = p;

    for (int i = 0; i < numSamples; ++i)
        sine[i] = std::sin (sine[i]);

    for (int i = 0; i < numSamples; ++i)
    {
        const float lfo = juce::jmax (1.0f, maximumDelayModulation * (sine[i] * volume[i]) + centreDelay);
        const float delay = juce::jlimit (0.0f, upperLimit, static_cast<float> (lfo * sampleRate / 1000.0));
        // The delay is not negative, so the conversion's truncation is the floor
        // the framework takes (and a NaN gives the same as through the floor).
        const int delayInt = static_cast<int> (delay);
        whole[i] = delayInt;
        fraction[i] = delay - (float) delayInt;
    }

    fillSmoothed (dryVolume, dryGain.data(), numSamples);
    fillSmoothed (wetVolume, wetGain.data(), numSamples);
    const float* dry = dryGain.data();
    const float* wet = wetGain.data();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = channels[ch];
        float* line = lines.data() + (size_t) ch * (size_t) lineSize;
        int w = position[ch];
        float fed = lastOutput[ch];
        float* gain = feedbackGain.data();
        fillSmoothed (feedbackVolume[ch], gain, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = x[i];
            line[w] = input - fed;

            // The sample written `whole` samples ago and the one before it; the
            // indices are below twice the line's size.
            int index1 = w + whole[i];
            int index2 = index1 + 1;
            if (index2 >= lineSize)
            {
                index2 -= lineSize;
                if (index1 >= lineSize)
                    index1 -= lineSize;
            }
            const float value1 = line[index1];
            const float value2 = line[index2];
            const float output = value1 + fraction[i] * (value2 - value1);

            w = w == 0 ? lineSize - 1 : w - 1;
            fed = output * gain[i];
            x[i] = output * wet[i] + input * dry[i];
        }

        position[ch] = w;
        lastOutput[ch] = fed;
    }
}
