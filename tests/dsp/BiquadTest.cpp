// The strip's biquads give the framework's filter output sample for sample, and a
// pair of them in one vector gives what the two would give alone.
#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

TEST (Biquad, SingleAndPairMatchTheFrameworkFilter)
{
    // The strip's kinds of filter, and a narrow low low-pass whose slow decay
    // reaches the snapped-to-zero range in the silent stretch.
    const juce::IIRCoefficients coefficients[] = {
        juce::IIRCoefficients::makeHighPass (48000.0, 90.0, 0.70710678),
        juce::IIRCoefficients::makePeakFilter (48000.0, 300.0, 1.2, 0.8),
        juce::IIRCoefficients::makePeakFilter (44100.0, 3500.0, 1.0, 1.4),
        juce::IIRCoefficients::makeHighShelf (48000.0, 9000.0, 0.7, 1.33),
        juce::IIRCoefficients::makeBandPass (96000.0, 7000.0, 3.5),
        juce::IIRCoefficients::makeLowPass (22050.0, 20.0, 4.0),
    };

    for (size_t left = 0; left < std::size (coefficients); ++left)
    {
        // The right filter of the pair differs from the left one.
        const size_t right = (left + 1) % std::size (coefficients);
        SCOPED_TRACE (left);

        juce::IIRFilter referenceL, referenceR;
        referenceL.setCoefficients (coefficients[left]);
        referenceR.setCoefficients (coefficients[right]);
        Biquad single, pairL, pairR;
        single.setCoefficients (coefficients[left]);
        pairL.setCoefficients (coefficients[left]);
        pairR.setCoefficients (coefficients[right]);

        std::mt19937 random (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int block = 0; block < 40; ++block)
        {
            // Loud, silent, and a NaN in the last block, each block through a pair
            // loaded from the two filters and stored back; every fifth block mono,
            // which leaves the right filter as it was.
            const bool mono = block % 5 == 4;
            BiquadPair pair (pairL, pairR);
            for (int i = 0; i < 200; ++i)
            {
                float l = (block / 8) % 2 == 0 ? noise (random) : 0.0f;
                float r = (block / 8) % 2 == 0 ? noise (random) : 0.0f;
                if (block == 39 && i == 100)
                    l = r = std::numeric_limits<float>::quiet_NaN();

                const float expectedL = referenceL.processSingleSampleRaw (l);
                const float expectedR = mono ? 0.0f : referenceR.processSingleSampleRaw (r);
                const auto out = pair.process (BiquadPair::Lanes { l, mono ? 0.0f : r, 0.0f, 0.0f });

                // Bit for bit (a snapped output is +0, as the framework's).
                ASSERT_EQ (std::bit_cast<std::uint32_t> (single.process (l)), std::bit_cast<std::uint32_t> (expectedL))
                    << "block " << block << ", sample " << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (out[0]), std::bit_cast<std::uint32_t> (expectedL))
                    << "block " << block << ", sample " << i;
                if (! mono)
                {
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (out[1]), std::bit_cast<std::uint32_t> (expectedR))
                        << "block " << block << ", sample " << i;
                }
            }
            pair.store (pairL, mono ? nullptr : &pairR);
        }
    }
}
