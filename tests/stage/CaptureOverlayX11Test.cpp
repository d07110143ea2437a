// The capture overlay end to end on a private virtual X server (see
// tests/platform/run_on_xvfb.sh): a real grab of a plain window, driven by
// xdotool through the X server as a user would drive it.
#include "stage/CaptureOverlay.h"
#include "tests/platform/PlainXWindow.h"
#include "tests/support/ProgramLookAndFeel.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
    const juce::Rectangle<int> windowArea { 400, 250, 320, 320 };

    void xdotool (const juce::String& arguments)
    {
        const auto command = "xdotool " + arguments;
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
        // Let the framework read what the X server now reports.
        testsupport::pumpFor (100);
    }

    class CaptureOverlayX11Test : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! testsupport::hasDisplay())
                GTEST_SKIP() << "needs a private X display";
            if (std::system ("command -v xdotool > /dev/null") != 0)
                GTEST_SKIP() << "needs xdotool";
            std::tie (rootColour, windowColour) = x.rootAndWindowColours();
            x.paintRoot (rootColour);
            x.show (windowArea, windowColour);
        }

        void open (int mode)
        {
            overlay = std::make_unique<CaptureOverlay> (mode);
            overlay->onResult = [this] (const juce::Image& image)
            {
                result = image;
                overlay.reset();
            };
            ASSERT_TRUE (testsupport::pumpUntil ([this] { return overlay->getPeer() != nullptr && overlay->isShowing(); }));
            testsupport::pumpFor (300);
        }

        bool waitForResult() { return testsupport::pumpUntil ([this] { return result.has_value(); }); }

        void pointAtTheWindow()
        {
            // From elsewhere: the pointer may already rest there from an earlier test.
            const auto centre = windowArea.getCentre();
            xdotool ("mousemove 5 5");
            xdotool ("mousemove " + juce::String (centre.x) + " " + juce::String (centre.y));
            EXPECT_EQ (overlay->getPointer(), centre.toFloat());
        }

        // A left click brings back a square of `side` pixels, all of the window's colour.
        void clickAndExpectSquare (int side)
        {
            xdotool ("click 1");
            ASSERT_TRUE (waitForResult());
            ASSERT_TRUE (result->isValid());
            EXPECT_EQ (result->getWidth(), side);
            EXPECT_EQ (result->getHeight(), side);
            int wrong = 0;
            for (int y = 0; y < result->getHeight(); ++y)
                for (int px = 0; px < result->getWidth(); ++px)
                    wrong += result->getPixelAt (px, y) != windowColour ? 1 : 0;
            EXPECT_EQ (wrong, 0);
        }

        testsupport::ProgramLookAndFeel lookAndFeel;
        PlainXWindow x;
        juce::Colour rootColour, windowColour;
        std::unique_ptr<CaptureOverlay> overlay;
        std::optional<juce::Image> result;
    };
}

TEST_F (CaptureOverlayX11Test, AClickOnTheWindowReturnsASquareOfItsColour)
{
    open (CaptureOverlay::icon);
    ASSERT_TRUE (overlay->getScreenImage().isValid());
    pointAtTheWindow();
    if (x.depth() >= 24)
        testsupport::writeScreenshot (platform::grabVirtualScreen(), "capture_overlay_x11.png");
    clickAndExpectSquare (96);
}

TEST_F (CaptureOverlayX11Test, ThreeWheelStepsUpMakeTheSquareLarger)
{
    open (CaptureOverlay::icon);
    pointAtTheWindow();
    xdotool ("click --repeat 3 --delay 50 4");
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return overlay->getHalfSize() == 72.0f; }))
        << overlay->getHalfSize();
    clickAndExpectSquare (144);
}

TEST_F (CaptureOverlayX11Test, EscapeGivesNothing)
{
    open (CaptureOverlay::background);
    xdotool ("mousemove 500 400");
    xdotool ("key Escape");
    ASSERT_TRUE (waitForResult());
    EXPECT_FALSE (result->isValid());
}
