// The chorus on the strip's reverb send gives the framework's chorus output sample
// for sample, whatever the block lengths and however the parameters move, and
// allocates nothing while it runs.
#include "dsp/SendChorus.h"
#include "tests/dsp/StereoNoise.h"
#include "tests/support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <random>
#include <tuple>

TEST (SendChorus, MatchesTheFrameworkChorusSampleForSample)
{
    struct Case
    {
        double rate;
        int prepared;              // largest block given to prepare
        std::vector<int> blocks;   // lengths, used in turn
    };
    const Case cases[] = {
        { 48000.0, 256, { 256 } },
        { 44100.0, 480, { 1, 63, 64, 65, 480, 7 } },
        { 96000.0, 1024, { 1024, 17 } },
        { 22050.0, 32, { 32, 5 } },
    };

    // Rate, depth, centre delay, feedback, mix: the strip's own settings, extremes
    // (the longest delay the line holds, a ramp to the shortest), feedback both ways.
    struct Settings
    {
        float rate, depth, centreMs, feedback, mix;
    };
    const Settings settings[] = {
        { 0.7f, 0.09f, 7.0f, 0.0f, 0.3f },
        { 99.0f, 1.0f, 99.9f, 0.95f, 1.0f },
        { 5.0f, 0.6f, 1.0f, -0.7f, 0.0f },
        { 0.01f, 0.0f, 30.0f, 0.3f, 0.55f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        juce::dsp::Chorus<float> reference;
        SendChorus chorus;

        // Both get every call.
        auto both = [&] (auto&& call) { call (reference); call (chorus); };

        // As the strip sets them up: prepared, set, then reset so nothing ramps.
        reference.prepare ({ c.rate, (juce::uint32) c.prepared, 2 });
        chorus.prepare (c.rate, c.prepared);
        const auto& strip = settings[0];
        both ([&] (auto& x) {
            x.setRate (strip.rate);
            x.setDepth (strip.depth);
            x.setCentreDelay (strip.centreMs);
            x.setFeedback (strip.feedback);
            x.setMix (strip.mix);
            x.reset();
        });

        StereoNoise input (7);
        auto [l1, r1, l2, r2] = std::tie (input.l1, input.r1, input.l2, input.r2);

        for (int block = 0; block < 400; ++block)
        {
            // Now and then a parameter moves while the last moves still ramp; a
            // reset in between.
            if (block % 7 == 3)
            {
                const auto& s = settings[(size_t) (block / 7) % std::size (settings)];
                switch ((block / 7) % 3)
                {
                    case 0:  both ([&] (auto& x) { x.setRate (s.rate); x.setDepth (s.depth); }); break;
                    case 1:  both ([&] (auto& x) { x.setCentreDelay (s.centreMs); x.setFeedback (s.feedback); }); break;
                    default: both ([&] (auto& x) { x.setMix (s.mix); x.setRate (s.rate); }); break;
                }
            }
            if (block == 300)
                both ([] (auto& x) { x.reset(); });

            const int n = c.blocks[(size_t) block % c.blocks.size()];
            input.nextBlock (n, (block / 40) % 2 == 1);

            float* referenceChannels[] = { l1.data(), r1.data() };
            juce::dsp::AudioBlock<float> referenceBlock (referenceChannels, 2, (size_t) n);
            reference.process (juce::dsp::ProcessContextReplacing<float> (referenceBlock));
            {
                const testsupport::AllocationCounter counter;
                chorus.processStereo (l2.data(), r2.data(), n);
                EXPECT_EQ (counter.count(), 0u);
            }
            ASSERT_EQ (l1, l2) << "left, block " << block;
            ASSERT_EQ (r1, r2) << "right, block " << block;
        }
    }
}

// A block longer than the prepared one goes through in pieces: the same output as
// the framework's chorus given the pieces.
TEST (SendChorus, LongerBlockThanPreparedMatchesPieces)
{
    constexpr int prepared = 64;
    juce::dsp::Chorus<float> reference;
    SendChorus chorus;
    reference.prepare ({ 48000.0, (juce::uint32) prepared, 2 });
    chorus.prepare (48000.0, prepared);
    reference.setFeedback (0.5f);
    chorus.setFeedback (0.5f);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int n : { 200, 64, 129, 1000 })
    {
        std::vector<float> l1 ((size_t) n), r1 ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l1[(size_t) i] = noise (random);
            r1[(size_t) i] = noise (random);
        }
        auto l2 = l1, r2 = r1;

        for (int start = 0; start < n; start += prepared)
        {
            float* channels[] = { l1.data() + start, r1.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) std::min (prepared, n - start));
            reference.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        chorus.processStereo (l2.data(), r2.data(), n);
        ASSERT_EQ (l1, l2) << n;
        ASSERT_EQ (r1, r2) << n;
    }
}

// Before prepare there is no delay line: a block passes through unchanged
// instead of stalling the audio thread.
TEST (SendChorus, AnUnpreparedChorusPassesTheBlockThrough)
{
    SendChorus chorus;
    std::vector<float> left { 0.5f, -0.25f, 1.0f }, right { -1.0f, 0.0f, 0.75f };
    const auto l = left, r = right;
    chorus.processStereo (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (left, l);
    EXPECT_EQ (right, r);
}
