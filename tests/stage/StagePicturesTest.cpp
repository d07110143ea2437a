// The stored stage background and the channel icons are read on the picture
// loader's thread: a picture at the size limit takes seconds to decode, and
// the view must be built, painted and answer clicks meanwhile. The loader is
// held by the test, so the view is seen while a read is still running.
#include "persistence/IconStore.h"
#include "stage/StageSettings.h"
#include "tests/stage/StageTestSupport.h"
#include "tests/support/HeldPictureLoader.h"
#include "tests/support/RepaintRecorder.h"

using namespace stagetest;

namespace
{
    const juce::Colour stageBlack (0xff0c0d11);
    const juce::Colour magenta (0xffc01890);

    void writePicture (const juce::File& file, const juce::Image& picture)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::MemoryOutputStream png;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
        ASSERT_TRUE (file.replaceWithData (png.getData(), png.getDataSize()));
    }

    // Whether the message loop runs a call posted now.
    bool messageLoopAnswers()
    {
        auto answered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([answered] { *answered = true; });
        return testsupport::pumpUntil ([answered] { return *answered; }, 2000);
    }
}

class StagePictures : public StageTest
{
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        writeAppDataFile ("stage_bg.txt", "3");
        writePicture (stagesettings::getStageBackgroundImageFile(), solidImage (320, 180, magenta));
    }

    juce::Colour stageCentre() const
    {
        const auto centre = view->getStageArea().getCentre();
        return paintView().getPixelAt (centre.x, centre.y);
    }
};

TEST_F (StagePictures, TheStoredBackgroundArrivesWithoutHoldingTheView)
{
    {
        testsupport::HeldPictureLoader held;
        auto& v = makeView();
        EXPECT_FALSE (v.backgroundImage.isValid()) << "the picture was read while the view was built";
        EXPECT_TRUE (messageLoopAnswers());
        EXPECT_EQ (stageCentre(), stageBlack) << "until the picture arrives the stage shows its colour";
    }

    ASSERT_TRUE (testsupport::pumpUntil ([this] { return view->backgroundImage.isValid(); }, 20000));
    EXPECT_EQ (stageCentre(), magenta);
}

TEST_F (StagePictures, AViewGoneOrACaptureMadeWhileTheBackgroundIsReadKeepsItsOwn)
{
    // The view is deleted while its picture is read: the delivery finds it gone.
    {
        testsupport::HeldPictureLoader held;
        makeView();
        view.reset();
    }
    ASSERT_TRUE (testsupport::waitForPictureLoader());

    // A picture captured meanwhile is newer than the stored one.
    {
        testsupport::HeldPictureLoader held;
        auto& v = makeView();
        v.onBackgroundCaptured (solidImage (160, 90, juce::Colours::orange));
    }
    ASSERT_TRUE (testsupport::waitForPictureLoader());
    EXPECT_EQ (stageCentre(), juce::Colours::orange);
    EXPECT_EQ (view->backgroundImage.getWidth(), 160);
}

TEST_F (StagePictures, AnIconIsDrawnWhenItArrives)
{
    addChannel ("Vo");
    writePicture (IconStore::getIconFile ("Vo"), solidImage (200, 200, magenta));
    stagesettings::getStageBackgroundImageFile().deleteFile();
    auto& v = makeView();
    v.setVisible (true);
    juce::RectangleList<int> repainted;
    v.setCachedComponentImage (new testsupport::RepaintRecorder (repainted));

    juce::Point<int> centre;
    {
        testsupport::HeldPictureLoader held;
        tick();
        centre = discCentre ("Vo").roundToInt();
        // The first paint asks for the icon and draws the disc without it.
        EXPECT_NE (paintView().getPixelAt (centre.x, centre.y), magenta);
        EXPECT_TRUE (messageLoopAnswers());
        EXPECT_TRUE (IconStore::isLoading ("Vo"));
    }
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! IconStore::isLoading ("Vo"); }, 20000));

    // Nothing else changed on the stage: the next tick repaints for the icon.
    repainted.clear();
    tick();
    EXPECT_TRUE (repainted.containsPoint (centre)) << "the arrived icon is not drawn";
    EXPECT_EQ (paintView().getPixelAt (centre.x, centre.y), magenta);
    v.setCachedComponentImage (nullptr);
}
