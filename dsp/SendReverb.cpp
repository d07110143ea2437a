#include "dsp/SendReverb.h"

#include "dsp/SmoothedFill.h"

#include <algorithm>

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
// sample; all sixteen (both sides) step together here, on stretches where no line
// wraps, four at a time in one vector: a side's comb c and c + 4 with the other
// side's. Each comb does the same arithmetic as alone, lane by lane, and each side's
// outputs are summed in comb order.
void SendReverb::runCombs (DelayLine (&lines)[2][numCombs], const float* input, const float* damp,
                           const float* feedbackLevel, float* accLeft, float* accRight, int n) noexcept
{
    static_assert (numCombs == 8);
    typedef float Four __attribute__ ((vector_size (16)));
    constexpr int groups = numCombs / 2;
    // Lanes of group q: left comb q, right comb q, left comb q + 4, right comb q + 4.
    auto lineOf = [&lines] (int q, int lane) -> DelayLine& { return lines[lane & 1][q + (lane >> 1) * groups]; };

    Four last[groups];
    for (int q = 0; q < groups; ++q)
        for (int lane = 0; lane < 4; ++lane)
            last[q][lane] = lineOf (q, lane).last;

    const Four tenth = { 0.1f, 0.1f, 0.1f, 0.1f };

    for (int done = 0; done < n;)
    {
        int length = n - done;
        float* at[groups][4];
        for (int q = 0; q < groups; ++q)
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                auto& line = lineOf (q, lane);
                length = juce::jmin (length, line.size - line.index);
                at[q][lane] = line.buffer + line.index;
            }
        }

        for (int i = 0; i < length; ++i)
        {
            const float d0 = damp[done + i], f0 = feedbackLevel[done + i], in0 = input[done + i];
            const Four d = { d0, d0, d0, d0 };
            const Four oneMinusD = 1.0f - d;
            const Four f = { f0, f0, f0, f0 };
            const Four in = { in0, in0, in0, in0 };

            Four output[groups];
            for (int q = 0; q < groups; ++q)
            {
                output[q] = Four { at[q][0][i], at[q][1][i], at[q][2][i], at[q][3][i] };
                Four l = (output[q] * oneMinusD) + (last[q] * d);
                l += tenth;   // JUCE_UNDENORMALISE, lane by lane
                l -= tenth;
                Four temp = in + (l * f);
                temp += tenth;
                temp -= tenth;
                for (int lane = 0; lane < 4; ++lane)
                    at[q][lane][i] = temp[lane];
                last[q] = l;
            }

            // Lanes 0 and 1 carry the left and right sums: combs 0..3, then 4..7.
            Four sum = {};
            for (int q = 0; q < groups; ++q)
                sum += output[q];
            for (int q = 0; q < groups; ++q)
                sum += __builtin_shufflevector (output[q], output[q], 2, 3, 2, 3);
            accLeft[done + i] = sum[0];
            accRight[done + i] = sum[1];
        }

        for (auto& side : lines)
            for (auto& line : side)
                if ((line.index += length) == line.size)
                    line.index = 0;
        done += length;
    }

    for (int q = 0; q < groups; ++q)
        for (int lane = 0; lane < 4; ++lane)
            lineOf (q, lane).last = last[q][lane];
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
        input[i] = (left[i] + right[i]) * gain;
    fillSmoothed (damping, damp, n);
    fillSmoothed (feedback, feedbackLevel, n);

    runCombs (comb, input, damp, feedbackLevel, out[0], out[1], n);
    for (int side = 0; side < 2; ++side)
        for (auto& a : allPass[side])
            runAllPass (a, out[side], n);

    float dry[stretch], wet1[stretch], wet2[stretch];
    fillSmoothed (dryGain, dry, n);
    fillSmoothed (wetGain1, wet1, n);
    fillSmoothed (wetGain2, wet2, n);
    for (int i = 0; i < n; ++i)
    {
        const float outL = out[0][i], outR = out[1][i];
        left[i] = outL * wet1[i] + outR * wet2[i] + left[i] * dry[i];
        right[i] = outR * wet1[i] + outL * wet2[i] + right[i] * dry[i];
    }
}
