// Capturing a background picture and a channel icon through the capture
// overlay, on a real X server, with a known picture standing in for the screen.
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "stage/CaptureOverlay.h"
#include "stage/StageSettings.h"
#include "tests/stage/StageTestSupport.h"

using namespace stagetest;

namespace
{
    // The "screen": the left half orange, the right half teal.
    juce::Image screenPicture (int w, int h)
    {
        // The picture is made without clearing, so the two fills must cover every pixel between
        // them; the right half starts at w / 2 and is w - w / 2 wide, so an odd width such as 5
        // gives orange at x 0 to 1 and teal at x 2 to 4, with no gap.
        juce::Image image (juce::Image::ARGB, w, h, false);
        image.clear ({ 0, 0, w / 2, h }, juce::Colour (0xffff8800));
        image.clear ({ w / 2, 0, w - w / 2, h }, juce::Colour (0xff008080));
        return image;
    }
}

class StageCapture : public StageTest
{
protected:
    StageViewComponent& makeCapturingView()
    {
        auto& v = makeView();
        // A "screen" of the displays' own size, so that a piece keeps the
        // frame's 16:9 shape.
        v.screenGrab = []
        {
            juce::Rectangle<int> all;
            // The union of each display's total area sets the picture's size, so with several
            // displays the picture spans all of them.
            for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
                all = all.getUnion (display.totalArea);
            return screenPicture (all.getWidth(), all.getHeight());
        };
        return v;
    }

    // A left click on the overlay at the same relative place on the screen.
    void clickOverlayAt (float fx, float fy, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        // A fatal assertion in a void helper returns only from the helper; the calling test goes
        // on and then fails at its own pumpUntil.
        ASSERT_NE (view->captureOverlay, nullptr);
        auto& overlay = *view->captureOverlay;
        // fx and fy are fractions of the overlay's size, so 0.25 and 0.5 on a 1920 x 1080 overlay
        // give (480, 540).
        const juce::Point<float> at (fx * (float) overlay.getWidth(), fy * (float) overlay.getHeight());
        // mouseDown is called directly, so no real pointer or window focus is needed for the click
        // to reach the overlay.
        overlay.mouseDown (mouseAt (overlay, at, mods));
    }
};

TEST_F (StageCapture, BackgroundIsCapturedStoredAndShown)
{
    // A stored mode of 3 is set up first so the test can show later that a capture leaves the mode
    // as it was.
    writeAppDataFile ("stage_bg.txt", "3");
    auto& v = makeCapturingView();
    ASSERT_TRUE (v.captureButton.isVisible());

    v.captureButton.triggerClick();
    // The overlay appears only after the message loop runs, hence the wait instead of an immediate
    // check.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return v.captureOverlay != nullptr; }, 1000));
    EXPECT_TRUE (v.captureOverlay->isOnDesktop());
    EXPECT_EQ (v.captureOverlay->getMode(), (int) CaptureOverlay::background);

    clickOverlayAt (0.25f, 0.5f);   // inside the orange half
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return v.captureOverlay == nullptr; }, 2000));

    ASSERT_TRUE (v.backgroundImage.isValid());
    // Cross-multiplying checks 16:9 without integer division; for example, 1600 x 900 gives 14400
    // on both sides.
    EXPECT_EQ (v.backgroundImage.getWidth() * 9, v.backgroundImage.getHeight() * 16);
    const auto stored = stagesettings::loadBackgroundImage();
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getBounds(), v.backgroundImage.getBounds());
    // An orange pixel near the corner shows that the stored piece was cut from the left half,
    // where the click landed.
    EXPECT_EQ (stored.getPixelAt (5, 5), juce::Colour (0xffff8800));
    EXPECT_EQ (v.backgroundMode, 3) << "the mode is not changed by a capture";

    const auto centre = v.getStageArea().getCentre();
    EXPECT_EQ (paintView().getPixelAt (centre.x, centre.y), juce::Colour (0xffff8800));

    // A view made later shows the stored picture once it has been read.
    StageViewComponent later (*engine);
    // No call tells the new view to load; it reads the stored file by itself, which may take a
    // while, hence the long wait.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return later.backgroundImage.isValid(); }, 20000));
    EXPECT_EQ (later.backgroundImage.getBounds(), stored.getBounds());
}

TEST_F (StageCapture, CancelStoresNothingAndANewCaptureReplacesTheOld)
{
    writeAppDataFile ("stage_bg.txt", "3");
    auto& v = makeCapturingView();

    v.onCaptureBackgroundClicked();
    juce::Component::SafePointer<juce::Component> first (v.captureOverlay.get());
    // A second request while an overlay is open replaces the first overlay; the SafePointer turns
    // null once that first overlay is deleted.
    v.onCaptureBackgroundClicked();
    EXPECT_EQ (first.getComponent(), nullptr) << "the first overlay is deleted";
    ASSERT_NE (v.captureOverlay, nullptr);

    // A right-button click on the overlay ends the capture without taking a picture.
    clickOverlayAt (0.5f, 0.5f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return v.captureOverlay == nullptr; }, 2000));
    EXPECT_FALSE (v.backgroundImage.isValid());
    EXPECT_FALSE (stagesettings::getStageBackgroundImageFile().exists());
}

TEST_F (StageCapture, IconFromThePanel)
{
    addChannel ("Vo");
    auto& v = makeCapturingView();
    // The tick lays out the discs, so discCentre can find "Vo" before the right click.
    tick();
    v.mouseDown (rightClickAt (v, discCentre ("Vo")));
    ASSERT_EQ (v.panels.size(), 1);

    v.panels[0]->captureIconButton.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return v.captureOverlay != nullptr; }, 1000));
    EXPECT_EQ (v.captureOverlay->getMode(), (int) CaptureOverlay::icon);
    EXPECT_EQ (v.captureTargetName, "Vo");

    clickOverlayAt (0.75f, 0.5f);   // the teal half
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return v.captureOverlay == nullptr; }, 2000));
    auto* icon = IconStore::getIcon ("Vo");
    ASSERT_NE (icon, nullptr);
    // An icon is square even though the screen piece it came from is cut from a wide picture.
    EXPECT_EQ (icon->getWidth(), icon->getHeight());
    EXPECT_EQ (icon->getPixelAt (1, 1), juce::Colour (0xff008080));
    EXPECT_TRUE (IconStore::getIconFile ("Vo").existsAsFile());
}
