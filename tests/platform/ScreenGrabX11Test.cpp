// The real screen grab on a private virtual X server (see run_on_xvfb.sh):
// the test repaints the root window, so it must not share a server.
#include "platform/ScreenGrab.h"
#include "stage/CaptureOverlay.h"
#include "tests/platform/PlainXWindow.h"
#include "tests/support/TestSupport.h"

namespace
{
    // The crop test uses this area's top-left corner, (300, 200), as the centre of its piece.
    const juce::Rectangle<int> windowArea { 300, 200, 400, 250 };

    class ScreenGrabX11Test : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! testsupport::hasDisplay())
                GTEST_SKIP() << "needs a private X display";
            // The colours depend on the depth so that the grab can be compared for exact equality,
            // with no quantisation slack.
            std::tie (rootColour, windowColour) = x.rootAndWindowColours();
            // The root is painted before the window is shown, so the window sits on an already
            // uniform background.
            x.paintRoot (rootColour);
            x.show (windowArea, windowColour);
            // Printing the depth lets a failure be read against which colour pair was chosen.
            std::cout << "screen depth " << x.depth() << std::endl;
        }

        PlainXWindow x;
        juce::Colour rootColour, windowColour;
    };
}

TEST_F (ScreenGrabX11Test, TheGrabHasTheScreensSizeAndItsExactColours)
{
    const auto grab = platform::grabVirtualScreen();
    ASSERT_TRUE (grab.isValid());
    ASSERT_EQ (grab.getWidth(), x.screenSize().x);
    ASSERT_EQ (grab.getHeight(), x.screenSize().y);

    // Every pixel: the window's colour exactly inside it, the root's outside.
    int wrongInside = 0, wrongOutside = 0;
    juce::Image::BitmapData pixels (grab, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < grab.getHeight(); ++y)
        for (int px = 0; px < grab.getWidth(); ++px)
        {
            const auto colour = pixels.getPixelColour (px, y);
            if (windowArea.contains (px, y))
                wrongInside += colour != windowColour ? 1 : 0;
            else
                wrongOutside += colour != rootColour ? 1 : 0;
        }
    EXPECT_EQ (wrongInside, 0) << "e.g. " << grab.getPixelAt (windowArea.getX(), windowArea.getY()).toDisplayString (true);
    EXPECT_EQ (wrongOutside, 0) << "e.g. " << grab.getPixelAt (0, 0).toDisplayString (true);
    // The grab must be fully opaque, not just match in RGB.
    EXPECT_EQ (grab.getPixelAt (0, 0).getAlpha(), 255);
}

TEST_F (ScreenGrabX11Test, APieceAroundTheWindowsCornerHasTheRightCorners)
{
    const auto grab = platform::grabVirtualScreen();
    ASSERT_TRUE (grab.isValid());

    const auto size = x.screenSize().toFloat();
    // The expectations treat 48 as half the side around the corner, so the 96x96 piece spans (252,
    // 152) to (347, 247). Piece (48, 48) is the window's corner pixel and (47, 47) lies just
    // outside it.
    const auto piece = CaptureOverlay::cropSelection (grab, size, windowArea.getTopLeft().toFloat(), 48.0f,
                                                      CaptureOverlay::icon);
    ASSERT_TRUE (piece.isValid());
    ASSERT_EQ (piece.getWidth(), 96);
    ASSERT_EQ (piece.getHeight(), 96);
    EXPECT_EQ (piece.getPixelAt (0, 0), rootColour);
    EXPECT_EQ (piece.getPixelAt (95, 0), rootColour);
    EXPECT_EQ (piece.getPixelAt (0, 95), rootColour);
    EXPECT_EQ (piece.getPixelAt (47, 47), rootColour);
    EXPECT_EQ (piece.getPixelAt (48, 48), windowColour);
    EXPECT_EQ (piece.getPixelAt (95, 95), windowColour);
}

TEST_F (ScreenGrabX11Test, TheProgramsErrorHandlerComesBack)
{
    // Installing the ignoring handler first gives a known marker: if the grab sets its own handler
    // and leaves it behind, restoreErrorHandler returns false.
    auto* before = PlainXWindow::installIgnoringErrorHandler();
    const bool grabbed = platform::grabVirtualScreen().isValid();
    EXPECT_TRUE (PlainXWindow::restoreErrorHandler (before)) << "the grab left its own handler behind";
    EXPECT_TRUE (grabbed);
}
