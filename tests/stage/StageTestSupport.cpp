/*
 * Supplies what the stage tests share: synthetic mouse events, byte-exact app-data files, solid
 * pictures and the StageTest fixture. SetUp skips without an X display, then creates the profile,
 * look-and-feel and engine. makeView builds a view on that engine, replacing any earlier one.
 * TearDown drops the view before the engine it was built on. discIndex, discCentre and paintView
 * need makeView first, and discs appear only after a tick.
 */
#include "tests/stage/StageTestSupport.h"

#include "persistence/AppDataPaths.h"

namespace stagetest
{
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        // The down time and position equal the event's own and the click count is 1, so the view
        // sees a fresh press at `at` with no drag distance.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, at, now, 1, false);
    }

    juce::MouseEvent rightClickAt (juce::Component& component, juce::Point<float> at)
    {
        return mouseAt (component, at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    }

    void writeAppDataFile (const juce::String& name, const juce::String& bytes)
    {
        auto file = getAppDataFile (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()));
    }

    juce::String readAppDataFile (const juce::String& name)
    {
        juce::MemoryBlock data;
        // An absent file reads as "<missing>", so a test can tell it from an empty file.
        if (! getAppDataFile (name).loadFileAsData (data))
            return "<missing>";
        return data.toString();
    }

    juce::Image solidImage (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    void StageTest::SetUp()
    {
        if (! testsupport::hasDisplay())
            SKIP_WITHOUT_SERVICE ("no X display");
        ProfileTest::SetUp();
        ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        engine = std::make_unique<AudioEngine>();
    }

    void StageTest::TearDown()
    {
        view.reset();
        engine.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    StageViewComponent& StageTest::makeView()
    {
        view = std::make_unique<StageViewComponent> (*engine);
        return *view;
    }

    MixerChannel& StageTest::addChannel (const juce::String& name)
    {
        auto* channel = engine->addAudioInputChannel();
        channel->name = name;
        return *channel;
    }

    int StageTest::discIndex (const juce::String& name) const
    {
        // The first matching disc wins: with two channels of one name this is the earlier one.
        for (int i = 0; i < view->icons.size(); ++i)
            if (view->icons.getReference (i).name == name)
                return i;
        return -1;
    }

    juce::Point<float> StageTest::discCentre (const juce::String& name) const
    {
        const int index = discIndex (name);
        EXPECT_GE (index, 0) << "no disc for " << name;
        // A missing disc records a failure but yields (0, 0), so the test goes on.
        return index >= 0 ? view->getDisc (index).centre : juce::Point<float>();
    }

    juce::Image StageTest::paintView() const
    {
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        juce::Graphics g (image);
        view->paint (g);
        return image;
    }
}
