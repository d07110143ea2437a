#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// A biquad on the framework's IIRCoefficients with exactly the arithmetic of
// juce::IIRFilter::processSingleSampleRaw (transposed direct form II, tiny
// outputs snapped to zero), but inline: the strip runs up to sixteen of them per
// stereo sample, and the out-of-line call was a third of the effects' cost.
struct Biquad
{
    void setCoefficients (const juce::IIRCoefficients& c) noexcept
    {
        std::copy (c.coefficients, c.coefficients + 5, k);
    }

    void reset() noexcept { v1 = v2 = 0.0f; }

    float process (float in) noexcept
    {
        auto out = k[0] * in + v1;
        // Tiny outputs (and NaN) become zero as with JUCE_SNAP_TO_ZERO, but as a
        // select: the macro's two compares branch on the output's sign, which on
        // real audio is a coin toss, so every filter paid a mispredicted branch on
        // about every other sample.
        out = std::abs (out) > 1.0e-8f ? out : 0.0f;
        v1 = k[1] * in - k[3] * out + v2;
        v2 = k[2] * in - k[4] * out;
        return out;
    }

    float k[5] {};
    float v1 = 0.0f, v2 = 0.0f;
};

// A left and a right Biquad in lanes 0 and 1 of one vector, each lane with exactly
// the arithmetic of Biquad::process: a stereo chain of filters takes one
// instruction per step for both sides instead of one each, which took a third
// off the strip's vocal enhancer. Loaded from the two filters and stored back.
struct BiquadPair
{
    typedef float Lanes __attribute__ ((vector_size (16)));
    typedef int LaneBits __attribute__ ((vector_size (16)));

    BiquadPair (const Biquad& left, const Biquad& right) noexcept
    {
        for (int j = 0; j < 5; ++j)
            k[j] = Lanes { left.k[j], right.k[j], 0.0f, 0.0f };
        v1 = Lanes { left.v1, right.v1, 0.0f, 0.0f };
        v2 = Lanes { left.v2, right.v2, 0.0f, 0.0f };
    }

    // Puts the states back; without `right`, only the left one (a mono block
    // leaves the right filter as it was).
    void store (Biquad& left, Biquad* right) const noexcept
    {
        left.v1 = v1[0];
        left.v2 = v2[0];
        if (right != nullptr)
        {
            right->v1 = v1[1];
            right->v2 = v2[1];
        }
    }

    Lanes process (Lanes in) noexcept
    {
        auto out = k[0] * in + v1;
        const auto magnitude = (Lanes) ((LaneBits) out & 0x7fffffff);
        out = magnitude > tiny ? out : Lanes {};
        v1 = k[1] * in - k[3] * out + v2;
        v2 = k[2] * in - k[4] * out;
        return out;
    }

    static constexpr Lanes tiny { 1.0e-8f, 1.0e-8f, 1.0e-8f, 1.0e-8f };
    Lanes k[5];
    Lanes v1, v2;
};
