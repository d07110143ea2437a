#include "dsp/SendReverb.h"

namespace
{
    // The classic tunings at 44.1 kHz; the right side's lines are a little longer.
    constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
}

SendReverb::SendReverb()
{
    setParameters (juce::Reverb::Parameters());
    setSampleRate (44100.0);
}

void SendReverb::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    const int rate = (int) sampleRate;

    size_t total = 0;
    auto sizeOf = [rate] (int tuning) { return juce::jmax (1, (rate * tuning) / 44100); };
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
            total += (size_t) sizeOf (combTunings[i] + side * stereoSpread);
        for (int i = 0; i < numAllPasses; ++i)
            total += (size_t) sizeOf (allPassTunings[i] + side * stereoSpread);
    }
    storage.assign (total, 0.0f);

    // Each side's lines one after another, in the order they are run.
    float* next = storage.data();
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
        {
            comb[side][i] = { next, sizeOf (combTunings[i] + side * stereoSpread), 0, 0.0f };
            next += comb[side][i].size;
        }
        for (int i = 0; i < numAllPasses; ++i)
        {
            allPass[side][i] = { next, sizeOf (allPassTunings[i] + side * stereoSpread), 0, 0.0f };
            next += allPass[side][i].size;
        }
    }

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void SendReverb::reset()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    for (auto& side : comb)
        for (auto& line : side)
            line.last = 0.0f;
}

void SendReverb::setParameters (const juce::Reverb::Parameters& p)
{
    const bool frozen = p.freezeMode >= 0.5f;
    const float wet = p.wetLevel * 3.0f;
    dryGain.setTargetValue (p.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - p.width));
    gain = frozen ? 0.0f : 0.015f;
    damping.setTargetValue (frozen ? 0.0f : p.damping * 0.4f);
    feedback.setTargetValue (frozen ? 1.0f : p.roomSize * 0.28f + 0.7f);
}

void SendReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += stretch)
        processStretch (left + start, right + start, juce::jmin (stretch, numSamples - start));
}

// The combs run in parallel on the same input. Each one's damping state is a chain
// from sample to sample, so one comb after another would wait on that chain at every
// sample; all eight step together here, on stretches where no line wraps. Each comb
// does the same arithmetic as alone, and the outputs are summed in comb order.
void SendReverb::runCombs (DelayLine (&lines)[numCombs], const float* input, const float* damp,
                           const float* feedbackLevel, float* acc, int n) noexcept
{
    float last[numCombs];
    for (int c = 0; c < numCombs; ++c)
        last[c] = lines[c].last;

    for (int done = 0; done < n;)
    {
        int length = n - done;
        float* at[numCombs];
        for (int c = 0; c < numCombs; ++c)
        {
            length = juce::jmin (length, lines[c].size - lines[c].index);
            at[c] = lines[c].buffer + lines[c].index;
        }

        for (int i = 0; i < length; ++i)
        {
            const float in = input[done + i], d = damp[done + i], oneMinusD = 1.0f - d, f = feedbackLevel[done + i];
            float sum = 0.0f;
            for (int c = 0; c < numCombs; ++c)
            {
                const float output = at[c][i];
                float l = (output * oneMinusD) + (last[c] * d);
                JUCE_UNDENORMALISE (l);
                float temp = in + (l * f);
                JUCE_UNDENORMALISE (temp);
                at[c][i] = temp;
                last[c] = l;
                sum += output;
            }
            acc[done + i] = sum;
        }

        for (auto& line : lines)
            if ((line.index += length) == line.size)
                line.index = 0;
        done += length;
    }

    for (int c = 0; c < numCombs; ++c)
        lines[c].last = last[c];
}

// The allpasses run in series: each takes the whole stretch of the one before, in
// pieces that do not wrap its line.
void SendReverb::runAllPass (DelayLine& line, float* acc, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int length = juce::jmin (n - done, line.size - line.index);
        float* __restrict buffer = line.buffer + line.index;
        float* __restrict x = acc + done;
        for (int i = 0; i < length; ++i)
        {
            const float buffered = buffer[i];
            float temp = x[i] + (buffered * 0.5f);
            JUCE_UNDENORMALISE (temp);
            buffer[i] = temp;
            x[i] = buffered - x[i];
        }
        if ((line.index += length) == line.size)
            line.index = 0;
        done += length;
    }
}

void SendReverb::processStretch (float* left, float* right, int n) noexcept
{
    float input[stretch], damp[stretch], feedbackLevel[stretch], out[2][stretch];
    for (int i = 0; i < n; ++i)
    {
        input[i] = (left[i] + right[i]) * gain;
        damp[i] = damping.getNextValue();
        feedbackLevel[i] = feedback.getNextValue();
    }

    for (int side = 0; side < 2; ++side)
    {
        float* acc = out[side];
        runCombs (comb[side], input, damp, feedbackLevel, acc, n);
        for (auto& a : allPass[side])
            runAllPass (a, acc, n);
    }

    for (int i = 0; i < n; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        const float outL = out[0][i], outR = out[1][i];
        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}
