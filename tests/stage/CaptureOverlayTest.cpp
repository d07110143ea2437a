/*
 * Tests CaptureOverlay in two layers: first its static cropSelection, driven by a table of grab
 * sizes, pointer positions, frame sizes and modes, then live overlays opened by a fixture that
 * feeds them fake screen grabs. The grabs come from fakegrab::codedScreen, whose pixels let
 * fakegrab::positionOf tell which grab pixel a piece's corner came from, so each check names exact
 * grab coordinates. The fixture owns the overlay as a unique_ptr and resets it inside onResult, so
 * every live test also covers an overlay that is deleted from within its own result handler.
 * Results arrive only after a message pump, which is why the tests call settle or pumpUntil before
 * reading them.
 */
#include "stage/CaptureOverlay.h"
#include "tests/stage/FakeScreenGrab.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/ProgramLookAndFeel.h"
#include "tests/support/TestSupport.h"

#include <memory>
#include <optional>

using testsupport::mouseEventAt;

namespace
{
    // One row of the crop table; a piece of nullopt means cropSelection must return a null image.
    struct CropCase
    {
        const char* what;
        juce::Point<int> screenSize;
        // The overlay's logical size; the grab size divided by it gives the scale, so 3840 over
        // 1920 doubles every coordinate.
        juce::Point<float> overlaySize;
        // Pointer position in overlay coordinates, which is the centre of the frame.
        juce::Point<float> at;
        float halfSize;
        int mode;
        std::optional<juce::Rectangle<int>> piece;   // in the grab's pixels; none = null image
    };
}

// The piece is the grab's physical pixels under the frame, clipped to the grab.
TEST (CaptureOverlayCrop, PiecesByScaleEdgeAndSize)
{
    using R = juce::Rectangle<int>;
    // Full HD matches the overlay at scale 1, UHD at scale 2, and the quarter size at scale 0.25.
    const juce::Point<int> fullHd { 1920, 1080 }, uhd { 3840, 2160 }, quarter { 480, 270 };
    const juce::Point<float> overlay { 1920.0f, 1080.0f };
    const int icon = CaptureOverlay::icon, background = CaptureOverlay::background;

    // Icon rows have a square frame of 2 × halfSize; background rows are 16:9 with halfSize as the
    // half width, e.g. 160 gives 320 by 180, so at (500, 400) the top-left is (340, 310). At scale
    // 2, (500.7 × 2) − 96 = 905.4 truncates to 905. Clipped rows keep only the part inside the
    // grab: x = 10 with half size 48 spans −38 to 58, giving width 58. At quarter scale the icon
    // piece shrinks to 8 by 8 (240 − 4 = 236), but the background piece is expected to stay 32 by
    // 18. Mode 7 is treated as icon, and a zero overlay dimension yields no piece.
    const CropCase cases[] = {
        { "icon, scale 1",                 fullHd, overlay, { 500, 400 },    48,  icon,       R (452, 352, 96, 96) },
        { "background, scale 1",           fullHd, overlay, { 500, 400 },    160, background, R (340, 310, 320, 180) },
        { "icon, scale 2, truncated",      uhd,    overlay, { 500.7f, 400.2f }, 48, icon,     R (905, 704, 192, 192) },
        { "background, scale 2",           uhd,    overlay, { 500, 400 },    160, background, R (680, 620, 640, 360) },
        { "clipped at the left",           fullHd, overlay, { 10, 400 },     48,  icon,       R (0, 352, 58, 96) },
        { "clipped at the top",            fullHd, overlay, { 500, 5 },      48,  icon,       R (452, 0, 96, 53) },
        { "clipped at the right",          fullHd, overlay, { 1900, 400 },   48,  icon,       R (1852, 352, 68, 96) },
        { "clipped at the bottom",         fullHd, overlay, { 500, 1075 },   48,  icon,       R (452, 1027, 96, 53) },
        { "background clipped at a corner", fullHd, overlay, { 1910, 1070 }, 160, background, R (1750, 980, 170, 100) },
        { "smallest icon piece",           quarter, overlay, { 960, 540 },   16,  icon,       R (236, 131, 8, 8) },
        { "smallest background piece",     quarter, overlay, { 960, 540 },   16,  background, R (224, 126, 32, 18) },
        { "smallest background, scale 1",  fullHd, overlay, { 500, 400 },    16,  background, R (484, 391, 32, 18) },
        { "any other mode is the icon",    fullHd, overlay, { 500, 400 },    48,  7,          R (452, 352, 96, 96) },
        { "wholly left of the grab",       fullHd, overlay, { -48, 400 },    48,  icon,       std::nullopt },
        { "wholly below the grab",         fullHd, overlay, { 500, 1200 },   48,  icon,       std::nullopt },
        { "overlay without width",         fullHd, { 0.0f, 1080.0f }, { 500, 400 }, 48, icon, std::nullopt },
        { "overlay without height",        fullHd, { 1920.0f, 0.0f }, { 500, 400 }, 48, icon, std::nullopt },
    };

    const auto fullHdScreen = fakegrab::codedScreen (1920, 1080);
    const auto uhdScreen = fakegrab::codedScreen (3840, 2160);
    const auto quarterScreen = fakegrab::codedScreen (480, 270);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case picks the coded screen that matches its size; anything else uses full HD.
        const auto& screen = c.screenSize == uhd ? uhdScreen : c.screenSize == quarter ? quarterScreen : fullHdScreen;
        const auto piece = CaptureOverlay::cropSelection (screen, c.overlaySize, c.at, c.halfSize, c.mode);

        if (! c.piece)
        {
            EXPECT_FALSE (piece.isValid());
            continue;
        }
        ASSERT_TRUE (piece.isValid());
        EXPECT_EQ (piece.getWidth(), c.piece->getWidth());
        EXPECT_EQ (piece.getHeight(), c.piece->getHeight());
        // Rectangle's bottom-right is exclusive, so the last pixel of the piece must come from one
        // pixel up and to the left of it.
        EXPECT_EQ (fakegrab::positionOf (piece.getPixelAt (0, 0)), c.piece->getTopLeft());
        EXPECT_EQ (fakegrab::positionOf (piece.getPixelAt (piece.getWidth() - 1, piece.getHeight() - 1)),
                   c.piece->getBottomRight() - juce::Point<int> (1, 1));
        // The piece must be opaque, not just carry the coded colour.
        EXPECT_EQ (piece.getPixelAt (0, 0).getAlpha(), 255);
    }

    // An empty grab yields no piece, even for an ordinary pointer and frame.
    EXPECT_FALSE (CaptureOverlay::cropSelection ({}, overlay, { 500, 400 }, 48, icon).isValid());
}

// The grab is blacked out and goes out of scope after cropping, but the piece must still show the
// coded pixel at (100 − 20, 50 − 20) = (80, 30).
TEST (CaptureOverlayCrop, ThePieceOutlivesAndIgnoresTheGrab)
{
    juce::Image piece;
    {
        auto screen = fakegrab::codedScreen (200, 100);
        piece = CaptureOverlay::cropSelection (screen, { 200.0f, 100.0f }, { 100, 50 }, 20, CaptureOverlay::icon);
        screen.clear (screen.getBounds(), juce::Colours::black);
    }
    ASSERT_TRUE (piece.isValid());
    EXPECT_EQ (fakegrab::positionOf (piece.getPixelAt (0, 0)), juce::Point<int> (80, 30));
}

namespace
{
    // An owner as the views keep it: the overlay in an owned pointer, deleted
    // inside the result handler.
    class CaptureOverlayTest : public ::testing::Test
    {
    protected:
        // Live overlays need a desktop, so without an X display these tests are skipped, not
        // failed.
        void SetUp() override
        {
            if (! testsupport::hasDisplay())
                GTEST_SKIP() << "needs an X display";
        }

        // Without an explicit grab, a coded screen the size of the primary display is returned,
        // and each call increments grabs.
        void open (int mode, platform::ScreenGrab grab = {})
        {
            if (! grab)
                grab = fakegrab::returning (fakegrab::codedScreen (displaySize().x, displaySize().y), &grabs);
            overlay = std::make_unique<CaptureOverlay> (mode, grab);
            // Resetting the owning pointer here deletes the overlay while it is still running this
            // handler, just as the owning views do.
            overlay->onResult = [this] (const juce::Image& image)
            {
                results.push_back (image);
                overlay.reset();
            };
        }

        static juce::Point<int> displaySize()
        {
            const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            return { area.getWidth(), area.getHeight() };
        }

        // Pumps messages long enough for a queued result to arrive, or for a second delivery to
        // show up.
        void settle() { testsupport::pumpFor (50); }

        // Declared before overlay, so the overlay is destroyed first and never outlives the
        // look-and-feel.
        testsupport::ProgramLookAndFeel lookAndFeel;
        std::unique_ptr<CaptureOverlay> overlay;
        std::vector<juce::Image> results;
        int grabs = 0;
    };
}

TEST_F (CaptureOverlayTest, StartsCoveringTheDisplaysWithOneGrabAndTheDefaultFrame)
{
    struct Case { int mode; int expectedMode; float halfSize; };
    // Modes 2 and −1 are expected to fall back to icon with its 48 half size, while background
    // starts at 160.
    for (const auto& c : { Case { 0, 0, 48.0f }, Case { 1, 1, 160.0f }, Case { 2, 0, 48.0f }, Case { -1, 0, 48.0f } })
    {
        SCOPED_TRACE (c.mode);
        grabs = 0;
        open (c.mode);
        // Building the overlay must grab the screen exactly once.
        EXPECT_EQ (grabs, 1);
        EXPECT_EQ (overlay->getMode(), c.expectedMode);
        EXPECT_EQ (overlay->getHalfSize(), c.halfSize);
        // Until the mouse moves, the pointer sits at (120, 120).
        EXPECT_EQ (overlay->getPointer(), juce::Point<float> (120.0f, 120.0f));
        EXPECT_TRUE (overlay->isOnDesktop());
        EXPECT_TRUE (overlay->isVisible());
        EXPECT_TRUE (overlay->isAlwaysOnTop());
        EXPECT_EQ (overlay->getBounds(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea);
        EXPECT_EQ (overlay->getScreenImage().getWidth(), displaySize().x);
        overlay.reset();
    }
}

TEST_F (CaptureOverlayTest, TheWheelStepsByEightWithinTheModesLimits)
{
    struct Case { int mode; float delta; int events; float expected; };
    // Each wheel event moves the half size by 8, whatever the size of the delta: growing when the
    // delta is zero or positive, shrinking when it is negative. A hundred steps clamp it, e.g. 48
    // + 800 stops at 240 for icon and at 800 for background, while 16 is the floor for both.
    const Case cases[] = {
        { CaptureOverlay::icon,       1.0f,  1,   56.0f },
        { CaptureOverlay::icon,       0.0f,  1,   56.0f },    // no vertical movement grows the frame
        { CaptureOverlay::icon,       -0.01f, 1,  40.0f },    // one step whatever the size
        { CaptureOverlay::icon,       5.0f,  100, 240.0f },
        { CaptureOverlay::icon,       -5.0f, 100, 16.0f },
        { CaptureOverlay::background, 1.0f,  100, 800.0f },
        { CaptureOverlay::background, -1.0f, 100, 16.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.delta) + " x" + juce::String (c.events));
        open (c.mode);
        for (int i = 0; i < c.events; ++i)
            overlay->mouseWheelMove (mouseEventAt (*overlay, { 300, 300 }), testsupport::wheel (c.delta));
        EXPECT_EQ (overlay->getHalfSize(), c.expected);
        overlay.reset();
    }
}

TEST_F (CaptureOverlayTest, ALeftClickDeliversThePieceOnceAndAfterTheClickReturned)
{
    open (CaptureOverlay::icon);
    overlay->mouseMove (mouseEventAt (*overlay, { 300.0f, 200.0f }, {}));
    EXPECT_EQ (overlay->getPointer(), juce::Point<float> (300.0f, 200.0f));

    // The click hides the overlay at once but delivers the result only later, from the message
    // loop.
    overlay->mouseDown (mouseEventAt (*overlay, { 300.0f, 200.0f }));
    EXPECT_TRUE (results.empty()) << "delivered inside the click";
    EXPECT_FALSE (overlay->isVisible());

    // Whatever arrives before the result does not end the capture again.
    overlay->mouseDown (mouseEventAt (*overlay, { 10.0f, 10.0f }, testsupport::rightButton));
    overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    // pumpUntil waits for the first result; settle then leaves time for any duplicate, which the
    // size check would catch.
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! results.empty(); }));
    settle();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (overlay, nullptr) << "the owner deleted it in onResult";
    ASSERT_TRUE (results[0].isValid());
    EXPECT_EQ (results[0].getWidth(), 96);
    EXPECT_EQ (results[0].getHeight(), 96);
    // The piece is centred on the click: 300 − 48 and 200 − 48 give (252, 152).
    EXPECT_EQ (fakegrab::positionOf (results[0].getPixelAt (0, 0)), juce::Point<int> (252, 152));
}

TEST_F (CaptureOverlayTest, CancelsByOtherButtonsAndByAPlainEscape)
{
    struct Case { const char* what; std::function<void (CaptureOverlay&)> act; bool delivers; };
    // Right and middle clicks and a plain Escape end the capture with a null image, and keyPressed
    // reports Escape as handled. Escape with a modifier, or any other key, is left unhandled and
    // keeps the overlay open and unfinished.
    const Case cases[] = {
        { "right button",  [] (CaptureOverlay& o) { o.mouseDown (mouseEventAt (o, { 300, 300 }, testsupport::rightButton)); }, true },
        { "middle button", [] (CaptureOverlay& o) { o.mouseDown (mouseEventAt (o, { 300, 300 }, testsupport::middleButton)); }, true },
        { "escape",        [] (CaptureOverlay& o) { EXPECT_TRUE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); }, true },
        { "shift+escape",  [] (CaptureOverlay& o) { EXPECT_FALSE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0))); }, false },
        { "ctrl+escape",   [] (CaptureOverlay& o) { EXPECT_FALSE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0))); }, false },
        { "alt+escape",    [] (CaptureOverlay& o) { EXPECT_FALSE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0))); }, false },
        { "another key",   [] (CaptureOverlay& o) { EXPECT_FALSE (o.keyPressed (juce::KeyPress ('a'))); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        results.clear();
        open (CaptureOverlay::icon);
        c.act (*overlay);
        settle();
        if (c.delivers)
        {
            ASSERT_EQ (results.size(), 1u);
            EXPECT_FALSE (results[0].isValid());
        }
        else
        {
            EXPECT_TRUE (results.empty());
            EXPECT_TRUE (overlay->isVisible());
            EXPECT_FALSE (overlay->isFinished());
        }
        overlay.reset();
    }
}

TEST_F (CaptureOverlayTest, AnOverlayDeletedBeforeItsResultRanDeliversNothing)
{
    bool delivered = false;
    open (CaptureOverlay::icon);
    // This handler does not reset the pointer, so the reset below deletes the overlay while its
    // result is still pending.
    overlay->onResult = [&delivered] (const juce::Image&) { delivered = true; };
    overlay->mouseDown (mouseEventAt (*overlay, { 300, 300 }));
    overlay.reset();
    settle();
    EXPECT_FALSE (delivered);
}

TEST_F (CaptureOverlayTest, AFailedGrabShowsBlackAndDeliversNoImage)
{
    // With a grab that fails, the overlay still opens but holds no screen image.
    open (CaptureOverlay::icon, fakegrab::failing());
    EXPECT_FALSE (overlay->getScreenImage().isValid());

    // Only the low 24 bits are compared, so alpha does not matter and the colour must be pure
    // black.
    const auto snapshot = overlay->createComponentSnapshot ({ 0, 0, 400, 300 }, true, 1.0f);
    // Black under the veil, away from the hint and the frame.
    EXPECT_EQ (snapshot.getPixelAt (350, 250).getARGB() & 0xffffff, 0u);

    overlay->mouseDown (mouseEventAt (*overlay, { 300, 300 }));
    settle();
    // A click on a failed grab still delivers exactly one result, and it is a null image.
    ASSERT_EQ (results.size(), 1u);
    EXPECT_FALSE (results[0].isValid());
}

TEST_F (CaptureOverlayTest, PaintsTheGrabUnderAVeilWithTheHintAndTheFrame)
{
    // A small desktop of four coloured quarters.
    const auto size = displaySize();
    // The image is sized like the display, so the overlay paints it at scale 1 and its pixels line
    // up with the snapshot.
    juce::Image desktop (juce::Image::ARGB, size.x, size.y, true);
    {
        juce::Graphics g (desktop);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a5d8f), 0, 0, juce::Colour (0xff8fb8d8), 0, (float) size.y, false));
        g.fillAll();
        g.setColour (juce::Colour (0xfff0f0f0));
        g.fillRect (200, 150, 600, 400);
        g.setColour (juce::Colour (0xffe05050));
        g.fillEllipse (420, 260, 150, 150);
    }

    struct Case { int mode; const char* file; juce::Point<float> at; };
    for (const auto& c : { Case { CaptureOverlay::icon, "capture_overlay_icon.png", { 495, 335 } },
                           Case { CaptureOverlay::background, "capture_overlay_background.png", { 500, 350 } } })
    {
        SCOPED_TRACE (c.file);
        open (c.mode, fakegrab::returning (desktop));
        overlay->mouseMove (mouseEventAt (*overlay, c.at, {}));
        const auto snapshot = overlay->createComponentSnapshot (overlay->getLocalBounds(), true, 1.0f);
        // Writes the snapshot out as a file under the name from the case.
        testsupport::writeScreenshot (snapshot, c.file);

        // The veil darkens the grab by 46/255; the frame is white.
        const auto veiled = snapshot.getPixelAt (100, 700);
        const auto original = desktop.getPixelAt (100, 700);
        // 46/255 is the veil's darkening, and the red channel may be off by 2 for rounding.
        EXPECT_NEAR (veiled.getRed(), original.getRed() * (1.0 - 46.0 / 255.0), 2.0);
        // For icon this is 495 + 48 − 1 = 542; for background it is 500 + 160 − 1 = 659.
        const int frameX = (int) (c.at.x + overlay->getHalfSize()) - 1;   // inside both the ring and the rectangle
        EXPECT_GT (snapshot.getPixelAt (frameX, (int) c.at.y).getBrightness(), 0.9f);
        // The hint is drawn in white along the top.
        int whiteInHint = 0;
        // Rows 8 to 37 cover the hint band, and more than 300 near-white pixels there count as
        // drawn text.
        for (int y = 8; y < 38; ++y)
            for (int x = 0; x < snapshot.getWidth(); ++x)
                whiteInHint += snapshot.getPixelAt (x, y).getBrightness() > 0.95f ? 1 : 0;
        EXPECT_GT (whiteInHint, 300);
        overlay.reset();
    }
}
