#include "ui/LevelMeter.h"

#include "dsp/ChannelStripProcessor.h"
#include "engine/AudioEngine.h"
#include "engine/MixerChannel.h"
#include "tests/support/RepaintRecorder.h"
#include "tests/support/TestSupport.h"

#include <cmath>

namespace
{
    // A meter whose sources the test sets, counting its paints.
    struct ProbedMeter : LevelMeter
    {
        ProbedMeter()
        {
            getLevelLeft = [this] { return left; };
            getLevelRight = [this] { return right; };
        }

        void paint (juce::Graphics& g) override
        {
            ++paints;
            LevelMeter::paint (g);
        }

        float left = 0.0f, right = 0.0f;
        int paints = 0;
    };

    const juce::Colour underlay (0xff808080);

    // Equal but for the rounding of blending.
    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
            && std::abs (a.getBlue() - b.getBlue()) <= 2;
    }

    // The meter drawn over an opaque grey, as its parent would show it.
    juce::Image render (LevelMeter& meter, float scale = 1.0f)
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (meter.getWidth() * scale),
                           juce::roundToInt (meter.getHeight() * scale), true);
        juce::Graphics g (image);
        g.fillAll (underlay);
        g.addTransform (juce::AffineTransform::scale (scale));
        meter.paintEntireComponent (g, true);
        return image;
    }
}

TEST (LevelMeter, RisesAtOnceAndFallsByTheFactorPerTick)
{
    ProbedMeter meter;

    struct Step { float left, right, shownLeft, shownRight; };
    const Step steps[] = {
        { 0.3f, 0.0f, 0.3f,         0.0f },
        { 0.6f, 0.9f, 0.6f,         0.9f },                 // instant rise
        { 0.5f, 0.9f, 0.6f * 0.82f, 0.9f * 0.82f },         // below, or only equal: falls
        { 0.0f, 0.2f, 0.6f * 0.82f * 0.82f, 0.9f * 0.82f * 0.82f },
    };
    for (const auto& s : steps)
    {
        meter.left = s.left;
        meter.right = s.right;
        meter.timerCallback();
        EXPECT_FLOAT_EQ (meter.getShownLeft(), s.shownLeft);
        EXPECT_FLOAT_EQ (meter.getShownRight(), s.shownRight);
    }

    LevelMeter unset;   // sources never set read 0
    unset.timerCallback();
    EXPECT_EQ (unset.getShownLeft(), 0.0f);
    EXPECT_EQ (unset.getShownRight(), 0.0f);
}

TEST (LevelMeter, OneFullScalePeakReachesZeroAtTheThirtySixthSilentTick)
{
    ProbedMeter meter;
    meter.left = meter.right = 1.0f;
    meter.timerCallback();
    meter.left = meter.right = 0.0f;

    for (int tick = 1; tick <= 36; ++tick)
    {
        meter.timerCallback();
        if (tick == 35)
        {
            EXPECT_GT (meter.getShownLeft(), 0.0f);
            EXPECT_NEAR (meter.getShownLeft(), std::pow (0.82f, 35.0f), 1.0e-6f);
        }
    }
    EXPECT_EQ (meter.getShownLeft(), 0.0f);
    EXPECT_EQ (meter.getShownRight(), 0.0f);
}

TEST (LevelMeter, RepaintsOnlyWhenAShownLevelChanged)
{
    // Counts the meter's own repaint requests (the window system's exposures
    // do not come this way) and lets none through.
    struct RepaintCounter : juce::CachedComponentImage
    {
        explicit RepaintCounter (int& counter) : count (counter) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
        void releaseResources() override {}
        int& count;
    };

    ProbedMeter meter;
    meter.setSize (160, 20);
    meter.setVisible (true);
    int repaints = 0;
    meter.setCachedComponentImage (new RepaintCounter (repaints));
    repaints = 0;   // installing the counter repaints once

    // The first tick draws the silent meter once; silence then draws nothing.
    for (int i = 0; i < 10; ++i)
        meter.timerCallback();
    EXPECT_EQ (repaints, 1);

    // A peak, then 36 falling ticks to 0, then nothing more. The last of them
    // only takes a level too small to draw (0.00096) to 0, which looks the
    // same, so it repaints nothing.
    meter.left = 1.0f;
    meter.timerCallback();
    meter.left = 0.0f;
    for (int i = 0; i < 60; ++i)
        meter.timerCallback();
    EXPECT_EQ (meter.getShownLeft(), 0.0f);
    EXPECT_EQ (repaints, 1 + 1 + 35);

    // One bar changing is enough.
    meter.right = 0.5f;
    meter.timerCallback();
    EXPECT_EQ (repaints, 38);
}

// A meter that knows its backdrop is opaque and looks as the transparent one
// over that backdrop; a tick repaints only the part of a bar that moved, and
// a screen updated only there shows what a full paint shows.
TEST (LevelMeter, RepaintsOnlyWhatMovedAndLooksTheSameOpaque)
{
    const juce::Colour backdrop (0xff242832);
    const auto paintInto = [] (juce::Image& image, LevelMeter& meter, const juce::RectangleList<int>* clip)
    {
        juce::Graphics g (image);
        if (clip != nullptr)
            g.reduceClipRegion (*clip);
        meter.paintEntireComponent (g, true);
    };
    const auto fullPaint = [&] (LevelMeter& meter, bool overBackdrop)
    {
        juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
        if (overBackdrop)
            image.clear (image.getBounds(), backdrop);
        paintInto (image, meter, nullptr);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << ", " << y;
        return ::testing::AssertionSuccess();
    };

    ProbedMeter opaque, transparent;
    opaque.setBackdrop (backdrop);
    EXPECT_TRUE (opaque.isOpaque());
    EXPECT_FALSE (transparent.isOpaque());
    juce::RectangleList<int> invalid;
    for (auto* m : { &opaque, &transparent })
    {
        m->setSize (300, 16);
        m->setVisible (true);
    }
    opaque.setCachedComponentImage (new testsupport::RepaintRecorder (invalid));
    opaque.timerCallback();
    auto screen = fullPaint (opaque, false);

    // left, right: rises, falls, colour changes, a bar too thin to draw, a
    // narrow bar whose corners shrink, and a tick where nothing moves.
    struct Step { float left, right; };
    const Step steps[] = { { 0.5f, 0.0f }, { 0.52f, 0.0f }, { 0.5f, 0.3f }, { 0.85f, 0.3f }, { 1.2f, 0.0f },
                           { 0.0f, 0.0f }, { 0.02f, 0.0f }, { 0.0f, 0.011f }, { 0.0f, 0.0f } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.left) + " / " + juce::String (s.right));
        for (auto* m : { &opaque, &transparent })
        {
            m->left = s.left;
            m->right = s.right;
            m->timerCallback();
        }
        EXPECT_TRUE (same (fullPaint (opaque, false), fullPaint (transparent, true)));

        const auto bounds = invalid.getBounds();
        if (! invalid.isEmpty())
            paintInto (screen, opaque, &invalid);
        EXPECT_TRUE (same (screen, fullPaint (opaque, false)));
        if (s.left == 0.52f)
            EXPECT_LT (bounds.getWidth(), 30) << "a small move repaints a small part";
        invalid.clear();
    }
}

TEST (LevelMeter, BarsColouredByLevel)
{
    // 100 x 20: the bars are rows 0..8 and 11..19.
    const auto background = underlay.overlaidWith (juce::Colour (0x80000000));
    const auto red = juce::Colour (0xffff0000), yellow = juce::Colour (0xffffff00), green = juce::Colour (0xff39d353);

    struct Case { float level; juce::Colour atLeft, atRight; };
    const Case cases[] = {
        { 1.5f,    red,        red },          // over full scale: a full red bar
        { 0.85f,   yellow,     yellow },
        { 0.5f,    green,      background },   // half a bar
        { 0.001f,  background, background },   // too thin to draw
        { 0.0005f, background, background },   // below the floor: 0
        { -1.0f,   background, background },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        LevelMeter fresh;   // every case from a silent meter
        fresh.setSize (100, 20);
        fresh.getLevelLeft = fresh.getLevelRight = [level = c.level] { return level; };
        fresh.timerCallback();
        const auto image = render (fresh);
        for (int y : { 4, 15 })
        {
            EXPECT_TRUE (near (image.getPixelAt (20, y), c.atLeft)) << "y " << y;
            EXPECT_TRUE (near (image.getPixelAt (80, y), c.atRight)) << "y " << y;
        }
        EXPECT_TRUE (near (image.getPixelAt (50, 10), underlay)) << "the gap between the bars";
    }
}

TEST (LevelMeter, Screenshot)
{
    juce::Image sheet (juce::Image::RGB, 200, 96, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff3a3f48));
    int y = 8;
    for (float level : { 0.5f, 0.85f, 1.2f })
    {
        LevelMeter meter;
        meter.setSize (180, 20);
        meter.getLevelLeft = [level] { return level; };
        meter.getLevelRight = [level] { return level * 0.7f; };
        meter.timerCallback();
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (10, y);
        meter.paintEntireComponent (g, true);
        y += 30;
    }
    testsupport::writeScreenshot (sheet.rescaled (400, 192, juce::Graphics::lowResamplingQuality), "level_meter_levels.png");
}

// A meter that follows a channel reads through a weak reference: a tick
// between the channel's deletion and the rebuild of the views reads 0.
TEST (LevelMeter, AChannelsMeterReadsNothingOnceTheChannelIsGone)
{
    ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
    testsupport::resetProfile();
    AudioEngine engine;
    auto* channel = engine.addAudioInputChannel();
    ASSERT_NE (channel, nullptr);

    LevelMeter meter;
    meter.setSourceChannel (channel);
    channel->strip->peakL = 0.5f;
    channel->strip->peakR = 0.25f;
    meter.timerCallback();
    EXPECT_EQ (meter.getShownLeft(), 0.5f);
    EXPECT_EQ (meter.getShownRight(), 0.25f);

    engine.removeChannel (engine.channels.indexOf (channel));
    for (int i = 0; i < 40; ++i)
        meter.timerCallback();
    EXPECT_EQ (meter.getShownLeft(), 0.0f);
    EXPECT_EQ (meter.getShownRight(), 0.0f);

    meter.setSourceChannel (nullptr);
    EXPECT_FALSE (meter.getLevelLeft);
}
