// The strip's reverb send gives the framework's reverb output sample for sample,
// whatever the block lengths and however the parameters move, and allocates
// nothing while it runs.
#include "dsp/SendReverb.h"
#include "tests/dsp/StereoNoise.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

TEST (SendReverb, MatchesTheFrameworkReverbSampleForSample)
{
    struct Case
    {
        double rate;
        std::vector<int> blocks;   // lengths, used in turn
    };
    const Case cases[] = {
        { 48000.0, { 256 } },
        { 44100.0, { 1, 63, 64, 65, 480, 7 } },
        { 96000.0, { 1024, 17 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        juce::Reverb reference;
        SendReverb reverb;
        reference.setSampleRate (c.rate);
        reverb.setSampleRate (c.rate);

        StereoNoise input (7);
        auto [l1, r1, l2, r2] = std::tie (input.l1, input.r1, input.l2, input.r2);

        for (int block = 0; block < 200; ++block)
        {
            // The parameters move now and then, as the strip's size and amount do.
            if (block % 37 == 0)
            {
                juce::Reverb::Parameters p;
                // Room size steps through five values by block: at block 37, 37 % 5 = 2 gives 0.3
                // + 0.6 × 2 / 4 = 0.6.
                p.roomSize = 0.3f + 0.6f * (float) (block % 5) / 4.0f;
                p.damping = 0.2f + 0.45f * (float) (block % 3) / 2.0f;
                p.wetLevel = 1.0f;
                // Dry level is 0 only at blocks 0 and 148, the multiples of 74 among the update
                // blocks.
                p.dryLevel = block % 74 == 0 ? 0.0f : 0.25f;
                p.width = 0.65f + 0.35f * (float) (block % 4) / 3.0f;
                // Freeze applies only from block 111 until the next update at block 148 lifts it.
                p.freezeMode = block == 111 ? 1.0f : 0.0f;
                reference.setParameters (p);
                reverb.setParameters (p);
            }

            const int n = c.blocks[(size_t) block % c.blocks.size()];
            // Silence fills blocks 20–39, 60–79 and so on, letting tails decay between noise
            // bursts.
            input.nextBlock (n, (block / 20) % 2 == 1);

            reference.processStereo (l1.data(), r1.data(), n);
            {
                // The counter covers only the reverb's call, so allocations by the reference are
                // not counted.
                const testsupport::AllocationCounter counter;
                reverb.processStereo (l2.data(), r2.data(), n);
                EXPECT_EQ (counter.count(), 0u);
            }
            // Stops this case at the first differing block, since every later block would differ
            // too.
            ASSERT_EQ (l1, l2) << "left, block " << block;
            ASSERT_EQ (r1, r2) << "right, block " << block;
        }

        // After a reset, silent input must give identical output, so both must clear the same
        // state.
        reference.reset();
        reverb.reset();
        std::vector<float> a (256, 0.0f), b (256, 0.0f), x (256, 0.0f), y (256, 0.0f);
        reference.processStereo (a.data(), b.data(), 256);
        reverb.processStereo (x.data(), y.data(), 256);
        EXPECT_EQ (a, x) << "after a reset";
    }
}
