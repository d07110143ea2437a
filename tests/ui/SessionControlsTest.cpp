/*
 * Tests the bar slider, the big record button and the loopback button. It drives their mouse
 * handlers directly, paints them into images and samples pixel colours, and it also paints all
 * three in several states onto one sheet for a screenshot. render paints a component over a known
 * background, near compares colours channel by channel, and countPixels counts the pixels in an
 * area that pass a test. RecordingBar keeps every value its change callback reports, so a test can
 * tell a real change from none.
 */
#include "ui/BarSlider.h"
#include "ui/BigRecButton.h"
#include "ui/LoopbackButton.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/ProgramLookAndFeel.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

using testsupport::mouseEventAt;

namespace
{
    // Colours the tests expect at sampled pixels: the track beyond the fill, the fill, the dark
    // text and the record red.
    const juce::Colour track (0xffe9ebf5), fill (0xff5d61dc), textInk (0xff1e2350);
    const juce::Colour recordRed (0xffe04848);

    juce::Image render (juce::Component& c, juce::Colour under)
    {
        // The image is filled with `under` before painting, so translucent paint lands on a known
        // colour.
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (under);
        c.paintEntireComponent (g, true);
        return image;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        // Alpha is ignored, and the tolerance is per channel and inclusive. With tolerance 2,
        // (100,100,100) matches (102,98,100) but not (103,100,100).
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> test)
    {
        // The area is expected to lie within the image.
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += test (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    }

    struct RecordingBar : BarSlider
    {
        RecordingBar()
        {
            // At 200 px wide, each pixel along the bar is 0.005 of the range; a press at x = 100
            // maps to 0.5 and one at x = 20 to 0.1.
            setSize (200, 24);
            onValueChange = [this] (double v) { notified.push_back (v); };
        }
        std::vector<double> notified;
    };
}

TEST (BarSlider, MouseSetsTheValue)
{
    using testsupport::leftButton;
    using testsupport::rightButton;

    struct Case
    {
        const char* what;
        double start;
        std::function<void (BarSlider&)> act;
        double expected;
    };
    // Presses outside the bar clamp to 0 or 1, and right presses are ignored. A wheel step moves
    // 0.02 whatever its speed, sideways wheel movement is ignored, and a double-click with either
    // button returns to defaultValue.
    const Case cases[] = {
        { "press left of the bar",  0.5, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { -20, 10 })); }, 0.0 },
        { "press in the middle",    0.0, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { 100, 10 })); }, 0.5 },
        { "press right of the bar", 0.0, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { 250, 10 })); }, 1.0 },
        { "right press ignored",    0.3, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { 150, 10 }, rightButton)); }, 0.3 },
        { "drag after a press",     0.0, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { 20, 10 }));
                                                             b.mouseDrag (mouseEventAt (b, { 300, 10 })); }, 1.0 },
        { "drag after a release",   0.0, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { 20, 10 }));
                                                             b.mouseUp (mouseEventAt (b, { 20, 10 }));
                                                             // A drag after release changes nothing, so the value
                                                             // stays at the 0.1 set by the press at x = 20.
                                                             b.mouseDrag (mouseEventAt (b, { 300, 10 })); }, 0.1 },
        { "drag after a right press", 0.3, [] (BarSlider& b) { b.mouseDown (mouseEventAt (b, { 20, 10 }, rightButton));
                                                               b.mouseDrag (mouseEventAt (b, { 100, 10 }, rightButton)); }, 0.3 },
        { "wheel up a little",      0.5, [] (BarSlider& b) { b.mouseWheelMove (mouseEventAt (b, { 10, 10 }), testsupport::wheel (0.3f)); }, 0.52 },
        { "wheel up fast",          0.5, [] (BarSlider& b) { b.mouseWheelMove (mouseEventAt (b, { 10, 10 }), testsupport::wheel (5.0f)); }, 0.52 },
        { "wheel down",             0.5, [] (BarSlider& b) { b.mouseWheelMove (mouseEventAt (b, { 10, 10 }), testsupport::wheel (-5.0f)); }, 0.48 },
        { "wheel sideways only",    0.5, [] (BarSlider& b) { b.mouseWheelMove (mouseEventAt (b, { 10, 10 }), testsupport::wheel (0.0f, 1.0f)); }, 0.5 },
        { "wheel up at the top",    0.99, [] (BarSlider& b) { b.mouseWheelMove (mouseEventAt (b, { 10, 10 }), testsupport::wheel (1.0f)); }, 1.0 },
        { "wheel down at the foot", 0.01, [] (BarSlider& b) { b.mouseWheelMove (mouseEventAt (b, { 10, 10 }), testsupport::wheel (-1.0f)); }, 0.0 },
        { "double-click",           0.9, [] (BarSlider& b) { b.mouseDoubleClick (mouseEventAt (b, { 10, 10 }, leftButton, 2)); }, 0.75 },
        { "right double-click",     0.9, [] (BarSlider& b) { b.mouseDoubleClick (mouseEventAt (b, { 10, 10 }, rightButton, 2)); }, 0.75 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingBar bar;
        // 0.75 differs from every start value, so a reset by double-click always shows.
        bar.defaultValue = 0.75;
        bar.setValue (c.start, false);
        c.act (bar);
        EXPECT_NEAR (bar.getValue(), c.expected, 1.0e-12);
        // A case that changes the value must have notified, with the final value last; one that
        // doesn't must not have notified at all.
        if (std::abs (c.expected - c.start) > 1.0e-12)
        {
            ASSERT_FALSE (bar.notified.empty());
            EXPECT_NEAR (bar.notified.back(), c.expected, 1.0e-12);
        }
        else
        {
            EXPECT_TRUE (bar.notified.empty());
        }
    }

    // Thirty wheel steps up from 0.5 stop at 1.
    RecordingBar bar;
    // No notification for the start value, so every recorded value comes from the wheel.
    bar.setValue (0.5, false);
    for (int i = 0; i < 30; ++i)
        bar.mouseWheelMove (mouseEventAt (bar, { 10, 10 }), testsupport::wheel (1.0f));
    EXPECT_EQ (bar.getValue(), 1.0);
    // 25 steps of 0.02 take 0.5 to 1.0. The remaining five find the bar already at the top and
    // notify nothing.
    EXPECT_EQ (bar.notified.size(), 25u);
}

TEST (BarSlider, SetValueClampsAndNotifiesOnlyARealChange)
{
    RecordingBar bar;

    bar.setValue (0.4, false);
    EXPECT_EQ (bar.getValue(), 0.4);
    EXPECT_TRUE (bar.notified.empty());

    bar.setValue (0.4, true);                       // the same value
    bar.setValue (std::nextafter (0.4, 1.0), true); // equal within rounding (one step of the double)
    EXPECT_TRUE (bar.notified.empty());

    bar.setValue (0.4 + 1.0e-9, true);              // a real change, however small
    ASSERT_EQ (bar.notified.size(), 1u);

    bar.setValue (1.7, true);
    // 2.0 clamps to 1, which is the value already set by 1.7, so nothing is notified.
    bar.setValue (2.0, true);                       // clamps to the same 1
    bar.setValue (-3.0, true);
    EXPECT_EQ (bar.notified, (std::vector<double> { 0.4 + 1.0e-9, 1.0, 0.0 }));

    // With no callback set, setValue still stores the value.
    bar.onValueChange = nullptr;
    bar.setValue (0.6, true);                       // no callback set
    EXPECT_EQ (bar.getValue(), 0.6);
}

TEST (BarSlider, PaintsTheFillAndTheTexts)
{
    const juce::Colour under (0xffffffff);

    // fillX must show the fill and trackX the track. On a 200 px bar at half, x = 80 lies inside
    // the fill and x = 120 beyond it. At 0.001 the fill would be a fraction of a pixel wide, yet
    // it must still reach fillX.
    struct FillCase { const char* what; bool compact; int width; double value; int fillX, trackX; };
    const FillCase cases[] = {
        { "half, full bar",            false, 200, 0.5,    80, 120 },
        { "half, compact",             true,  200, 0.5,    80, 120 },
        { "0.001 is at least 2r wide", false, 100, 0.001,  8,  14 },
        { "0.001, compact: 2r = 5",    true,  100, 0.001,  3,  8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BarSlider bar;
        bar.compact = c.compact;
        // A compact bar is 6 px high here, a full bar 24.
        bar.setSize (c.width, c.compact ? 6 : 24);
        bar.setValue (c.value, false);
        const auto image = render (bar, under);
        // Sampling the middle row keeps the check clear of any rounded ends.
        const int y = bar.getHeight() / 2;
        EXPECT_TRUE (near (image.getPixelAt (c.fillX, y), fill)) << image.getPixelAt (c.fillX, y).toDisplayString (true);
        EXPECT_TRUE (near (image.getPixelAt (c.trackX, y), track)) << image.getPixelAt (c.trackX, y).toDisplayString (true);
    }

    // 0.0005 and below draw no fill at all.
    BarSlider empty;
    empty.setSize (100, 24);
    empty.setValue (0.0005, false);
    const auto noFill = render (empty, under);
    // The wide tolerance of 40 also catches anti-aliased fill edges, so any trace of fill fails.
    EXPECT_EQ (countPixels (noFill, noFill.getBounds(), [] (juce::Colour p) { return near (p, fill, 40); }), 0);

    // A compact bar draws no text, whatever it is given.
    BarSlider plain, labelled;
    for (auto* b : { &plain, &labelled })
    {
        b->compact = true;
        b->setSize (120, 10);
        b->setValue (0.3, false);
    }
    labelled.label = "Volume";
    labelled.valueToText = [] (double) { return juce::String ("-8.0 dB"); };
    // Identical images mean the label and value text were never drawn.
    const auto a = render (plain, under), b = render (labelled, under);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // Over the fill the texts read white, elsewhere dark: the label under a
    // half fill, the value text beyond it.
    BarSlider full;
    full.setSize (200, 24);
    full.label = "Volume";
    full.valueToText = [] (double) { return juce::String ("-8.0 dB"); };
    full.setValue (0.5, false);
    const auto image = render (full, under);
    // The track is light too, so "white" excludes anything within 8 of the track colour.
    auto white = [] (juce::Colour p) { return p.getRed() > 235 && p.getGreen() > 235 && p.getBlue() > 235 && ! near (p, track, 8); };
    auto dark = [] (juce::Colour p) { return near (p, textInk, 40); };
    // The label area spans x 7–96, under the half fill that ends near 100; the value area spans x
    // 110–192, over the bare track.
    const juce::Rectangle<int> labelArea (7, 0, 90, 24), valueArea (110, 0, 83, 24);
    EXPECT_GT (countPixels (image, labelArea, white), 10);
    EXPECT_GT (countPixels (image, valueArea, dark), 10);
    EXPECT_EQ (countPixels (image, valueArea, white), 0);
}

TEST (BigRecButton, FadedWhenDisabledAndTheTimeBesideTheSymbol)
{
    BigRecButton button;
    button.setSize (220, 56);
    const juce::Colour under (0xff000000);

    // The white face at full or 0.45 alpha over black.
    EXPECT_TRUE (near (render (button, under).getPixelAt (110, 6), juce::Colours::white));
    button.setEnabled (false);
    // White at 0.45 alpha over black comes out as grey of level 0.45.
    EXPECT_TRUE (near (render (button, under).getPixelAt (110, 6), juce::Colour::greyLevel (0.45f), 3));
    button.setEnabled (true);

    // The red marks inside the outline: their horizontal middle is the
    // button's middle, with and without the time.
    auto redExtent = [&] (const juce::Image& image)
    {
        juce::Range<int> extent;
        bool any = false;
        // Only rows 14–41 are scanned, and 6 px at each side are skipped, so the outline does not
        // count. The result is the x span of strongly red pixels.
        for (int y = 14; y < 42; ++y)
            for (int x = 6; x < image.getWidth() - 6; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getRed() > 170 && p.getGreen() < 130 && p.getBlue() < 130)
                {
                    extent = any ? extent.getUnionWith (juce::Range<int> (x, x + 1)) : juce::Range<int> (x, x + 1);
                    any = true;
                }
            }
        return extent;
    };

    button.recording = true;
    button.timeText = "12:34";
    const auto recording = render (button, juce::Colours::white);
    const auto extent = redExtent (recording);
    // Wider than 60 px, so the span must cover both the ring and the time text.
    EXPECT_GT (extent.getLength(), 60) << "ring and time";
    // The span's middle is within 4 px of 110, the centre of the 220 px button.
    EXPECT_NEAR ((extent.getStart() + extent.getEnd()) * 0.5, 110.0, 4.0);
    EXPECT_TRUE (near (recording.getPixelAt (110, 0), recordRed, 30)) << "a red outline";

    button.recording = false;
    const auto idle = render (button, juce::Colours::white);
    EXPECT_EQ (redExtent (idle).getLength(), 0);
    // The wider tolerance of 60 makes sure the idle top edge has no red at all.
    EXPECT_FALSE (near (idle.getPixelAt (110, 0), recordRed, 60));
}

TEST (LoopbackButton, TheRedDotOnlyWhileSendingWithoutCapture)
{
    LoopbackButton button;
    button.setSize (120, 56);
    // The sampled dot is at (107, 12).
    const juce::Point<int> dot (120 - 1 - 16 + 4, 12);

    // The face is sampled at (8, 28). Only the sending-without-capture case expects red at the
    // dot.
    struct Case { bool sending, captureActive; juce::Colour atDot, face; };
    const Case cases[] = {
        { false, false, juce::Colours::white, juce::Colours::white },
        { false, true,  juce::Colours::white, juce::Colours::white },
        { true,  true,  juce::Colour (0xff5d61dc), juce::Colour (0xff5d61dc) },
        { true,  false, recordRed, juce::Colour (0xff5d61dc) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.sending) + "/" + juce::String ((int) c.captureActive));
        button.sending = c.sending;
        button.captureActive = c.captureActive;
        const auto image = render (button, juce::Colour (0xfff0f2f8));
        EXPECT_TRUE (near (image.getPixelAt (dot.x, dot.y), c.atDot)) << image.getPixelAt (dot.x, dot.y).toDisplayString (true);
        EXPECT_TRUE (near (image.getPixelAt (8, 28), c.face));
    }
}

TEST (SessionControls, Screenshots)
{
    testsupport::ProgramLookAndFeel lookAndFeel;
    const juce::Colour panel (0xfff0f2f8);
    juce::Image sheet (juce::Image::RGB, 520, 300, true);
    juce::Graphics g (sheet);
    g.fillAll (panel);

    // The saved state restores the origin after each component, so every placement is relative to
    // the sheet.
    auto place = [&g] (juce::Component& c, int x, int y)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, y);
        c.paintEntireComponent (g, true);
    };

    int y = 10;
    for (double v : { 0.0, 0.35, 1.0 })
    {
        BarSlider bar;
        bar.setSize (240, 24);
        bar.label = juce::String::fromUTF8 ("音量");
        bar.valueToText = [] (double value)
        {
            // 0 shows as -inf; otherwise the gain in dB to one decimal. 0.35 gives about -9.1 dB,
            // and 1.0 gives 0.0 dB.
            return value <= 0.0 ? juce::String ("-inf dB") : juce::String (juce::Decibels::gainToDecibels (value), 1) + " dB";
        };
        bar.setValue (v, false);
        place (bar, 10, y);

        BarSlider thin;
        thin.compact = true;
        thin.setSize (240, 6);
        thin.setValue (v, false);
        // Offsetting by 9 centres the 6 px bar on the 24 px row, since (24 − 6) / 2 = 9.
        place (thin, 270, y + 9);
        y += 32;
    }

    y = 120;
    int x = 10;
    // Three record buttons: idle, recording, and disabled.
    for (int state = 0; state < 3; ++state)
    {
        BigRecButton rec;
        rec.setSize (160, 56);
        rec.recording = state == 1;
        rec.timeText = "03:27";
        rec.setEnabled (state != 2);
        place (rec, x, y);
        x += 170;
    }
    y = 200;
    x = 10;
    for (int state = 0; state < 3; ++state)
    {
        LoopbackButton loopback;
        loopback.setSize (120, 56);
        // Three loopback buttons: not sending, sending with capture, and sending without capture.
        loopback.sending = state > 0;
        loopback.captureActive = state == 1;
        place (loopback, x, y);
        x += 130;
    }
    // The sheet is written at twice its painted size.
    testsupport::writeScreenshot (sheet.rescaled (1040, 600), "session_controls.png");
}
