// What the stage paints, probed by pixel away from any text, and screenshots
// of the stage for a person to look at.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/IconStore.h"
#include "stage/StageChannelPanel.h"
#include "tests/stage/StageTestSupport.h"
#include "tests/support/RepaintRecorder.h"

using namespace stagetest;

namespace
{
    const juce::Colour stageBlack (0xff0c0d11);

    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        if (near (actual, expected, tolerance))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not near "
                                             << expected.toDisplayString (true);
    }

    // The disc's body with no sound: its colour at alpha 0.55 over its halo
    // (alpha 0.04) over the stage.
    juce::Colour bodyOver (juce::Colour background, int channelIndex)
    {
        const juce::Colour c (StageViewComponent::iconPalette[channelIndex]);
        return background.overlaidWith (c.withAlpha (0.04f)).overlaidWith (c.withAlpha (0.55f));
    }
}

class StagePaint : public StageTest {};

TEST_F (StagePaint, BackgroundOfEachModeWithoutChannels)
{
    auto& v = makeView();
    const auto stage = v.getStageArea();
    const auto centre = stage.getCentre();
    const juce::Colour picture (0xffc040a0);

    struct Case { int mode; bool withPicture; juce::Colour expected; };
    const Case cases[] = {
        { 0, false, stageBlack },
        { 1, false, juce::Colour (0xff00b140) },
        { 2, false, juce::Colour (0xff0047bb) },
        { 3, false, stageBlack },
        { 3, true,  picture },
        { 9, false, stageBlack },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + juce::String (c.mode) + (c.withPicture ? " with picture" : ""));
        v.backgroundMode = c.mode;
        v.backgroundImage = c.withPicture ? solidImage (160, 90, picture) : juce::Image();
        const auto image = paintView();
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y), c.expected);
        EXPECT_EQ (image.getPixelAt (stage.getX() + 2, stage.getBottom() - 2), c.expected);
        // Outside the stage the view stays black; no marks, no centre line.
        EXPECT_EQ (image.getPixelAt (4, 4), stageBlack);
        EXPECT_EQ (image.getPixelAt (centre.x, stage.getY() - 11), stageBlack);
        EXPECT_EQ (image.getPixelAt (stage.getX() + stage.getWidth() / 2, stage.getY() + 5), c.expected);
    }
}

TEST_F (StagePaint, DiscSitsAtItsPan)
{
    auto& ch = addChannel ("Vo");
    auto& v = makeView();
    const auto stage = v.getStageArea();
    const float cy = (float) stage.getY() + 0.5f * (float) stage.getHeight();

    for (float pan : { -1.0f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (pan);
        ch.strip->pan.store (pan);
        tick();
        ASSERT_EQ (v.icons.size(), 1);
        const auto centre = v.getDisc (0).centre;
        EXPECT_FLOAT_EQ (centre.x, (float) (stage.getX() + stage.getWidth() / 2) + (0.5f * (float) stage.getWidth() - 56.0f) * pan);
        EXPECT_FLOAT_EQ (centre.y, cy);

        const auto image = paintView();
        // Probed 3 px right of the centre: at pan 0 the centre line runs under the disc.
        const int x = juce::roundToInt (centre.x) + 3, y = juce::roundToInt (centre.y);
        EXPECT_TRUE (colourNear (image.getPixelAt (x, y), bodyOver (stageBlack, 0)));
        // Inside the radius (80) on either side: still the body; beyond the halo: the stage.
        EXPECT_TRUE (colourNear (image.getPixelAt (x - 70, y - 20), bodyOver (stageBlack, 0)));
        EXPECT_TRUE (colourNear (image.getPixelAt (x, y - 60), bodyOver (stageBlack, 0)));
        EXPECT_EQ (image.getPixelAt (x + 5, y - 120), stageBlack);
        // Where the disc is not, the stage shows.
        EXPECT_EQ (image.getPixelAt (x + (pan > 0.0f ? -200 : 200), y), stageBlack);
    }
}

TEST_F (StagePaint, IconOpacity)
{
    addChannel ("Vo");
    IconStore::setIcon ("Vo", solidImage (40, 40, juce::Colours::red));
    auto& v = makeView();
    tick();
    const auto c = v.getDisc (0).centre.roundToInt() + juce::Point<int> (3, 0);   // off the centre line

    v.iconOpacity = 1.0f;
    EXPECT_EQ (paintView().getPixelAt (c.x, c.y), juce::Colours::red);
    v.iconOpacity = 0.0f;
    EXPECT_TRUE (colourNear (paintView().getPixelAt (c.x, c.y), bodyOver (stageBlack, 0)));
    v.iconOpacity = 0.5f;
    EXPECT_TRUE (colourNear (paintView().getPixelAt (c.x, c.y), bodyOver (stageBlack, 0).overlaidWith (juce::Colours::red.withAlpha (0.5f))));
    // The picture is cut to the circle: outside the disc, no red.
    v.iconOpacity = 1.0f;
    const auto image = paintView();
    const float D = v.getDisc (0).radius;
    const int corner = juce::roundToInt (D * 0.8f);
    EXPECT_NE (image.getPixelAt (c.x - corner, c.y - corner), juce::Colours::red);
}

// The timer repaints only the discs that changed, each over where it was and
// where it is: a screen updated only where the view asked for it shows, after
// every tick, exactly what a full paint shows.
TEST_F (StagePaint, RepaintsOnlyChangedDiscsAndLooksAsAFullPaint)
{
    const char* names[] = { "Vo", "Gt", "Ba", "Dr" };
    for (auto* name : names)
        addChannel (name);
    IconStore::setIcon ("Gt", solidImage (40, 40, juce::Colours::orange));
    auto& v = makeView();
    v.depthEnabled = true;
    // A picture behind them: a repaint copies it in parts, a full paint whole.
    juce::Image scene (juce::Image::RGB, 640, 360, false);
    {
        juce::Graphics g (scene);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff402060), 0.0f, 0.0f, juce::Colour (0xff20a050), 640.0f, 360.0f, false));
        g.fillAll();
    }
    v.backgroundMode = StageViewComponent::image;
    v.backgroundImage = scene;
    v.positions["Vo"] = 0.3f;
    v.positions["Gt"] = 0.32f;   // overlapping Vo
    v.positions["Dr"] = 0.8f;
    for (int i = 0; i < 4; ++i)
        engine->channels[i]->strip->pan.store (-0.6f + 0.4f * (float) i);

    juce::RectangleList<int> invalid;
    v.setVisible (true);
    v.setCachedComponentImage (new testsupport::RepaintRecorder (invalid));

    tick();
    auto screen = paintView();
    // Pixel for pixel, also where discs overlap (a repaint never cuts
    // through a disc's drawing).
    const auto sameAsFullPaint = [&screen, this]
    {
        const auto full = paintView();
        for (int y = 0; y < full.getHeight(); ++y)
            for (int x = 0; x < full.getWidth(); ++x)
            {
                const auto a = screen.getPixelAt (x, y), b = full.getPixelAt (x, y);
                if (a != b)
                    return ::testing::AssertionFailure() << "pixel " << x << ", " << y << ": " << a.toDisplayString (true)
                                                         << " instead of " << b.toDisplayString (true);
            }
        return ::testing::AssertionSuccess();
    };

    // Each step sets some peaks (channel -> peak) and says how much may be repainted.
    enum class Expect { nothing, part, any };
    struct Step { std::vector<std::pair<int, float>> peaks; bool muteBass; Expect repaint; int ticks; };
    // Discs that never sounded stay as they are; one that faded keeps
    // changing (its glow falls by a tenth a tick) and is repainted with them.
    const Step steps[] = {
        { {},                                              false, Expect::nothing, 1 },    // silence stays silent
        { { { 0, 0.5f } },                                 false, Expect::part,    1 },    // one singer
        { { { 0, 0.0f } },                                 false, Expect::part,    12 },   // her halo fades
        { {},                                              true,  Expect::part,    1 },    // mute badge
        { { { 3, 0.6f } },                                 true,  Expect::part,    3 },
        { { { 0, 0.7f }, { 1, 1.0f }, { 2, 0.3f }, { 3, 0.9f } }, false, Expect::any, 1 }, // the band, a clip
        { { { 0, 0.0f }, { 1, 0.0f }, { 2, 0.0f }, { 3, 0.0f } }, false, Expect::any, 20 },
    };
    const auto stageArea = (juce::int64) v.getStageArea().getWidth() * v.getStageArea().getHeight();
    for (size_t n = 0; n < std::size (steps); ++n)
    {
        const auto& step = steps[n];
        SCOPED_TRACE ("step " + juce::String ((int) n));
        for (auto [channel, peak] : step.peaks)
            engine->channels[channel]->strip->peakL.store (peak);
        engine->channels[2]->setMute (step.muteBass);
        for (int t = 0; t < step.ticks; ++t)
        {
            invalid.clear();
            tick();
            invalid.clipTo (v.getLocalBounds());
            juce::int64 repainted = 0;
            for (const auto& r : invalid)
                repainted += (juce::int64) r.getWidth() * r.getHeight();
            if (t == 0 && step.repaint == Expect::nothing)
                EXPECT_EQ (repainted, 0);
            if (t == 0 && step.repaint == Expect::part)
            {
                EXPECT_GT (repainted, 0);
                EXPECT_LT (repainted, stageArea / 3) << "only the changed discs";
            }
            if (! invalid.isEmpty())
            {
                juce::Graphics g (screen);
                g.reduceClipRegion (invalid);
                v.paint (g);
            }
            ASSERT_TRUE (sameAsFullPaint()) << "tick " << t;
        }
    }
}

//==============================================================================
class StageScreenshots : public StageTest
{
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        if (IsSkipped())
            return;
        const char* names[] = { "ボーカル", "ギター", "ベース", "ドラム", "キーボード" };
        for (auto* name : names)
            addChannel (juce::String::fromUTF8 (name));
        IconStore::setIcon (juce::String::fromUTF8 ("ギター"), face (juce::Colour (0xffe0a060)));
        IconStore::setIcon (juce::String::fromUTF8 ("ドラム"), face (juce::Colour (0xff70a0e0)));

        const float pans[] = { 0.0f, -0.6f, 0.6f, -0.2f, 0.35f };
        const float peaks[] = { 0.5f, 0.05f, 1.0f, 0.2f, 0.0f };
        for (int i = 0; i < 5; ++i)
        {
            engine->channels[i]->strip->pan.store (pans[i]);
            engine->channels[i]->strip->peakL.store (peaks[i]);
        }
        engine->channels[3]->setMute (true);
        writeAppDataFile ("stage_name.txt", juce::String::fromUTF8 ("ミッドナイト・セッション"));
        writeAppDataFile ("stage_pos.txt", juce::String::fromUTF8 ("ボーカル\t0.3\nギター\t0.55\nベース\t0.6\nドラム\t0.2\nキーボード\t0.8\n"));
        makeView();
        view->setSize (1080, 760);
        tick();
        view->icons.getReference (1).hasPlugins = true;
    }

    // A picture standing in for a captured face: a disc of colour on grey.
    static juce::Image face (juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff303540));
        g.setColour (colour);
        g.fillEllipse (25.0f, 15.0f, 70.0f, 70.0f);
        g.fillRoundedRectangle (15.0f, 80.0f, 90.0f, 60.0f, 20.0f);
        return image;
    }

    void shoot (const juce::String& name)
    {
        testsupport::writeScreenshot (view->createComponentSnapshot (view->getLocalBounds()), name);
    }
};

TEST_F (StageScreenshots, EachBackgroundDepthPanelGlowAndClip)
{
    // The picture background: a gradient standing in for a captured scene.
    juce::Image scene (juce::Image::RGB, 1280, 720, false);
    {
        juce::Graphics g (scene);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff402060), 0, 0, juce::Colour (0xff205050), 1280, 720, false));
        g.fillAll();
    }
    view->backgroundImage = scene;

    for (int mode = 0; mode < 4; ++mode)
    {
        view->backgroundMode = mode;
        view->updateBackgroundButton();
        shoot ("stage_background_" + juce::String (mode) + ".png");
    }

    view->depthToggle.setToggleState (true, juce::dontSendNotification);
    view->onDepthToggled();
    shoot ("stage_depth.png");

    view->backgroundMode = 0;
    view->updateBackgroundButton();
    view->depthToggle.setToggleState (false, juce::dontSendNotification);
    view->onDepthToggled();
    view->mouseDown (rightClickAt (*view, discCentre (juce::String::fromUTF8 ("ボーカル"))));
    ASSERT_EQ (view->panels.size(), 1);
    shoot ("stage_panel.png");
}
