/*
 * Tests the channel's round icon: its popup menu, clearing and capturing pictures through
 * IconStore and CaptureOverlay, and how it paints. Each test starts with a fresh profile, an empty
 * icon cache and a 48×48 icon. The icon's name comes from the fixture's `name` field, and each
 * onImageChanged call adds one to `changes`. The tests drive the icon directly through mouseDown,
 * onMenuResult and startCapture. Results that an overlay posts arrive only while the message loop
 * runs, so the tests pump it before checking.
 */
#include "ui/ChannelIcon.h"

#include "persistence/IconStore.h"
#include "stage/CaptureOverlay.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/ProgramLookAndFeel.h"
#include "tests/support/TestSupport.h"

#include <memory>

using testsupport::mouseEventAt;

namespace
{
    // An icon as a strip holds it: named by a callback, counting its changes.
    // Captures use the real grab of the (private) X server.
    class ChannelIconTest : public testsupport::ProfileTest
    {
    protected:
        // A skip from SetUp also skips the test body. The cache is cleared because it outlives the
        // profile that ProfileTest deletes. The name callback reads `name` at call time, which
        // lets a test rename the channel during a capture.
        void SetUp() override
        {
            ProfileTest::SetUp();
            if (! testsupport::hasDisplay())
                GTEST_SKIP() << "needs an X display";
            IconStore::getCache().clear();
            icon = std::make_unique<ChannelIcon>();
            icon->setSize (48, 48);
            icon->getName = [this] { return name; };
            icon->onImageChanged = [this] { ++changes; };
        }

        // Pumping after the icon is gone lets anything it or its overlay posted run within this
        // test, not in a later one.
        void TearDown() override
        {
            icon.reset();
            testsupport::pumpFor (20);
        }

        // The image is created without clearing and is then filled wholly with the colour, so
        // every pixel is `colour`.
        static juce::Image solid (juce::Colour colour, int size = 64)
        {
            juce::Image image (juce::Image::ARGB, size, size, false);
            image.clear (image.getBounds(), colour);
            return image;
        }

        // Calls mouseDown directly with a built event, so no real input is involved. By default it
        // is a left click at (10, 10).
        void click (juce::Component& target, juce::ModifierKeys mods = testsupport::leftButton,
                    juce::Point<float> at = { 10.0f, 10.0f })
        {
            target.mouseDown (mouseEventAt (target, at, mods));
        }

        testsupport::ProgramLookAndFeel lookAndFeel;
        juce::String name = juce::String::fromUTF8 ("ギター");
        std::unique_ptr<ChannelIcon> icon;
        int changes = 0;
    };

    struct MenuItemState { juce::String text; bool enabled; };

    // Keyed by item id, so tests look items up by ChannelIcon::capture and ChannelIcon::clear.
    // Only top-level items are visited.
    std::map<int, MenuItemState> itemsOf (const juce::PopupMenu& menu)
    {
        std::map<int, MenuItemState> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };
        return items;
    }
}

TEST_F (ChannelIconTest, TheMenuOffersClearOnlyWithAPicture)
{
    const auto without = itemsOf (icon->createMenu());
    ASSERT_EQ (without.size(), 2u);
    EXPECT_EQ (without.at (ChannelIcon::capture).text, juce::String::fromUTF8 ("アイコンを取り込む"));
    EXPECT_TRUE (without.at (ChannelIcon::capture).enabled);
    EXPECT_EQ (without.at (ChannelIcon::clear).text, juce::String::fromUTF8 ("アイコンを消す"));
    EXPECT_FALSE (without.at (ChannelIcon::clear).enabled);

    IconStore::setIcon (name, solid (juce::Colours::orange));
    EXPECT_TRUE (itemsOf (icon->createMenu()).at (ChannelIcon::clear).enabled);

    // A right click opens it; dismissing it changes nothing.
    icon->addToDesktop (0);
    // The icon is put on the desktop so the menu has somewhere to open.
    icon->setVisible (true);
    click (*icon, testsupport::rightButton);
    EXPECT_EQ (icon->getCaptureOverlay(), nullptr);
    // dismissAllActiveMenus returns true only when a menu was open, which proves the right click
    // opened one.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu opened";
    testsupport::pumpFor (100);
    EXPECT_NE (IconStore::getIcon (name), nullptr);
    EXPECT_EQ (changes, 0);
}

TEST_F (ChannelIconTest, ClearDeletesTheFileAndRaisesTheGeneration)
{
    IconStore::setIcon (name, solid (juce::Colours::orange));
    const auto file = IconStore::getIconFile (name);
    ASSERT_TRUE (file.existsAsFile());
    // Taken before clearing, so the test can check that clearing raises the generation by exactly
    // one.
    const int generation = IconStore::generation;

    // 0 is the result of a menu that was dismissed without a choice.
    icon->onMenuResult (0);   // dismissed
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (changes, 0);

    icon->onMenuResult (ChannelIcon::clear);
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (IconStore::getIcon (name), nullptr);
    EXPECT_EQ (IconStore::generation, generation + 1);
    EXPECT_EQ (changes, 1);
}

TEST_F (ChannelIconTest, WithoutANameTheIconDoesNothing)
{
    // Both ways of having no name: no callback at all, and a callback that returns an empty
    // string.
    struct Case { const char* what; std::function<void (ChannelIcon&)> setUp; };
    const Case cases[] = {
        { "no name callback", [] (ChannelIcon& i) { i.getName = nullptr; } },
        { "empty name",       [] (ChannelIcon& i) { i.getName = [] { return juce::String(); }; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.setUp (*icon);
        click (*icon);
        // Every entry point is tried; none may open an overlay or report a change.
        icon->startCapture();
        icon->onMenuResult (ChannelIcon::capture);
        icon->onMenuResult (ChannelIcon::clear);
        EXPECT_EQ (icon->getCaptureOverlay(), nullptr);
        EXPECT_EQ (changes, 0);
    }
}

TEST_F (ChannelIconTest, ACaptureIsFiledUnderTheNameTheChannelHadWhenItBegan)
{
    click (*icon);
    auto* overlay = icon->getCaptureOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getMode(), CaptureOverlay::icon);

    const auto before = name;
    name = "Bass";   // renamed while the overlay is open
    // A click on the overlay ends the capture. Its result arrives through the message loop, hence
    // the wait.
    click (*overlay, testsupport::leftButton, { 300.0f, 300.0f });
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return icon->getCaptureOverlay() == nullptr; }));

    auto* stored = IconStore::getIcon (before);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getWidth(), 96);
    EXPECT_TRUE (IconStore::getIconFile (before).existsAsFile());
    EXPECT_EQ (IconStore::getIcon ("Bass"), nullptr);
    EXPECT_EQ (changes, 1);
}

TEST_F (ChannelIconTest, ACancelledCaptureChangesNothing)
{
    IconStore::setIcon (name, solid (juce::Colours::orange));
    const int generation = IconStore::generation;

    // The capture is started through the menu this time; Escape then cancels it, and the orange
    // picture and the generation must stay as they were.
    icon->onMenuResult (ChannelIcon::capture);
    auto* overlay = icon->getCaptureOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return icon->getCaptureOverlay() == nullptr; }));

    ASSERT_NE (IconStore::getIcon (name), nullptr);
    EXPECT_EQ (IconStore::getIcon (name)->getPixelAt (0, 0), juce::Colours::orange);
    EXPECT_EQ (IconStore::generation, generation);
    EXPECT_EQ (changes, 0);
}

TEST_F (ChannelIconTest, ASecondClickReplacesTheRunningOverlay)
{
    click (*icon);
    juce::Component::SafePointer<CaptureOverlay> first (icon->getCaptureOverlay());
    ASSERT_NE (first, nullptr);
    // This click posts the first overlay's result, which has not yet run when the icon is clicked
    // again.
    click (*first.getComponent(), testsupport::leftButton, { 200.0f, 200.0f });   // its result is posted...

    click (*icon);   // ...and the new capture replaces it before the result runs
    EXPECT_EQ (first, nullptr);
    auto* second = icon->getCaptureOverlay();
    ASSERT_NE (second, nullptr);
    testsupport::pumpFor (100);
    // The second overlay must still be open after the first overlay's late result has run.
    EXPECT_EQ (icon->getCaptureOverlay(), second) << "the first overlay's result ended the second capture";
    EXPECT_EQ (changes, 0);

    click (*second, testsupport::leftButton, { 300.0f, 300.0f });
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return icon->getCaptureOverlay() == nullptr; }));
    EXPECT_EQ (changes, 1);
}

// Icons are recreated on every engine change message: one can go while its
// overlay's result is on its way.
TEST_F (ChannelIconTest, AnIconDeletedAfterItsOverlayPostedItsResultHearsNothing)
{
    click (*icon);
    auto* overlay = icon->getCaptureOverlay();
    ASSERT_NE (overlay, nullptr);
    // The result is posted but not yet delivered when the icon is deleted below.
    click (*overlay, testsupport::leftButton, { 300.0f, 300.0f });

    icon.reset();
    testsupport::pumpFor (200);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (IconStore::getIcon (name), nullptr);
}

TEST_F (ChannelIconTest, PaintsThePictureInACircleOrThePlaceholder)
{
    auto render = [this] (bool light)
    {
        icon->lightStyle = light;
        // A new 48×48 RGB image for each style, filled first with that style's background colour.
        juce::Image image (juce::Image::RGB, 48, 48, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (light ? 0xfff0f2f8 : 0xff3a3f48));
        icon->paintEntireComponent (g, true);
        return image;
    };

    // Four 56-pixel cells, with each image drawn 4 pixels into its cell.
    juce::Image sheet (juce::Image::RGB, 4 * 56, 56, true);
    juce::Graphics g (sheet);
    int x = 4;
    auto addToSheet = [&] (const juce::Image& image) { g.drawImageAt (image, x, 4); x += 56; };

    // Placeholder: a "+" at the centre, nothing in the corners.
    for (bool light : { false, true })
    {
        const auto image = render (light);
        addToSheet (image);
        const auto backgroundColour = image.getPixelAt (0, 0);
        int plusPixels = 0;
        // The 12×12 square at the centre (18 to 29 on both axes). At least 9 pixels there must
        // differ from the corner colour.
        for (int y = 18; y < 30; ++y)
            for (int px = 18; px < 30; ++px)
                plusPixels += image.getPixelAt (px, y) != backgroundColour ? 1 : 0;
        EXPECT_GT (plusPixels, 8) << "light " << light;
    }

    // A picture fills the circle; the corners outside it stay the background.
    IconStore::setIcon (name, solid (juce::Colour (0xffd04020), 100));
    for (bool light : { false, true })
    {
        const auto image = render (light);
        addToSheet (image);
        EXPECT_EQ (image.getPixelAt (24, 24), juce::Colour (0xffd04020));
        // (10, 24) lies 14 pixels from the centre, inside the circle. (2, 2) lies outside it, so
        // it must match the background corner.
        EXPECT_EQ (image.getPixelAt (10, 24), juce::Colour (0xffd04020));
        EXPECT_EQ (image.getPixelAt (2, 2), image.getPixelAt (0, 0));
    }
    // Saved at twice the size so that a person can see the four styles.
    testsupport::writeScreenshot (sheet.rescaled (4 * 112, 112), "channel_icon_styles.png");
}
