// The window: its layout, how the main component opens it, and pictures of it.
#include "tests/midiswitch/MidiSwitchTestSupport.h"
#include "tests/ui/MainComponentTestSupport.h"

#include "ui/FloatingWindow.h"

using namespace midiswitchtest;

namespace
{
    // String literals here are UTF-8, so Japanese text goes through fromUTF8.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The component as its tool window shows it, on the window's background.
    juce::Image picture (MidiSwitchComponent& mc)
    {
        // A cleared ARGB image of the component's size. Passing true to paintEntireComponent
        // ignores the component's alpha, so pixels can be compared exactly.
        juce::Image image (juce::Image::ARGB, mc.getWidth(), mc.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff555555));
        mc.paintEntireComponent (g, true);
        return image;
    }

    juce::Colour pixelAt (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }
}

// Pins the layout at the component's starting size, which is 740 by 440.
TEST_F (MidiSwitchTest, LayoutAt740By440)
{
    auto& mc = make();
    EXPECT_EQ (mc.getWidth(), 740);
    EXPECT_EQ (mc.getHeight(), 440);
    for (int j = 0; j < 8; ++j)
    {
        // Bank buttons are 30 wide, 32 apart from x 10. The eighth ends at 264, and the name
        // editor starts 10 further on, at 274.
        EXPECT_EQ (mc.bankButtons[j]->getBounds(), juce::Rectangle<int> (10 + 32 * j, 10, 30, 28)) << j;
        EXPECT_EQ (mc.bankButtons[j]->getButtonText(), juce::String (j + 1));
        EXPECT_FALSE (mc.bankButtons[j]->getWantsKeyboardFocus());
    }
    EXPECT_EQ (mc.bankNameEditor.getBounds(), juce::Rectangle<int> (274, 10, 220, 28));
    EXPECT_EQ (mc.alwaysOnTopButton.getBounds(), juce::Rectangle<int> (620, 10, 110, 28));
    const int rows[] = { 48, 169, 290 };
    for (int i = 0; i < 14; ++i)
    {
        // Pads sit in rows of 5, 4 and 5, each 121 apart, which is 113 plus an 8 gap. The middle
        // row is pushed right by 72, about half a column of 145. For example, pad 7 is row 1,
        // column 2: x = 10 + 290 + 72 = 372.
        const int row = i < 5 ? 0 : i < 9 ? 1 : 2;
        const int column = i < 5 ? i : i < 9 ? i - 5 : i - 9;
        const int x = 10 + column * 145 + (row == 1 ? 72 : 0);
        EXPECT_EQ (mc.pads[i]->getBounds(), juce::Rectangle<int> (x, rows[row], 137, 113)) << i;
    }
    EXPECT_EQ (mc.helpLabel.getBounds(), juce::Rectangle<int> (10, 410, 720, 20));

    // Squeezed to nothing nothing goes negative.
    mc.setSize (30, 12);
    for (auto* child : mc.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

TEST_F (MidiSwitchTest, PicturesOfLitPadsAndANamedBank)
{
    // Drawing needs a display, so without one the test is skipped.
    if (! testsupport::hasDisplay())
        SKIP_WITHOUT_SERVICE ("no X display");

    auto& mc = make();
    // Fixed cc, program and note values, so the pictures differ only in label, type, mode, group
    // and colour.
    auto pad = [] (const char* label, int type, int mode, const char* group = "", juce::uint32 colour = 0)
    {
        Cfg c;
        c.label = utf8 (label);
        c.type = type;
        c.mode = mode;
        c.group = group;
        c.colour = colour;
        c.cc = 64;
        c.program = 12;
        c.note = 36;
        return c;
    };
    mc.cfgs[0][0] = pad ("Dist", Cfg::Type::controlChange, Cfg::Mode::toggle);
    mc.cfgs[0][1] = pad ("Delay", Cfg::Type::controlChange, Cfg::Mode::momentary);
    mc.cfgs[0][2] = pad ("Kick", Cfg::Type::note, Cfg::Mode::trigger, "", 0xffd0d0d0);
    mc.cfgs[0][3] = pad ("Clean", Cfg::Type::programChange, Cfg::Mode::toggle, "amp");
    mc.cfgs[0][4] = pad ("Crunch", Cfg::Type::programChange, Cfg::Mode::toggle, "amp");
    mc.cfgs[0][5] = pad ("コーラス", Cfg::Type::controlChange, Cfg::Mode::toggle);
    mc.cfgs[0][6] = pad ("とても長いエフェクトの名前です", Cfg::Type::note, Cfg::Mode::momentary);
    mc.cfgs[0][9] = pad ("Stop", Cfg::Type::controlChange, Cfg::Mode::trigger, "scene");
    // The cfgs were set directly, so the pads are refreshed before typing and drawing.
    mc.refreshPads();
    typeBankName (utf8 ("イントロ"));

    // Pad 3 stays dark, beside pad 4, which is lit in the same "amp" group.
    for (int p : { 0, 1, 2, 4, 5, 9 })
        mc.padChanged (p, true);

    const auto shot = picture (mc);
    testsupport::writeScreenshot (shot, "midiswitch-bank1.png");

    // A lit pad's lamp is in its colour, a dark one's is grey; an empty pad's
    // outline is the dark idle colour.
    const auto lamp = [&] (int i) { return mc.pads[i]->getPosition() + juce::Point<int> (mc.pads[i]->getWidth() - 16 - 14 + 4, 14); };
    // Pad 0 has colour 0 and its lit lamp shows 0xffe05050. Pads 4 and 9, also with colour 0, are
    // expected in automaticColour of their own index.
    EXPECT_EQ (pixelAt (shot, lamp (0)), juce::Colour (0xffe05050));
    EXPECT_EQ (pixelAt (shot, lamp (3)), juce::Colour (0xff555b66));
    EXPECT_EQ (pixelAt (shot, lamp (4)), MidiSwitchComponent::automaticColour (4));
    EXPECT_EQ (pixelAt (shot, lamp (9)), MidiSwitchComponent::automaticColour (9));
    EXPECT_EQ (pixelAt (shot, lamp (13)), juce::Colour (0xff555b66));

    // Switches to the third bank, so the name typed next belongs to bank 2 and bank 0's name must
    // stay.
    mc.setBank (2);
    typeBankName (utf8 ("サビ（ソロ）"));
    mc.cfgs[2][7] = pad ("Solo", Cfg::Type::controlChange, Cfg::Mode::toggle);
    mc.refreshPads();
    mc.padChanged (7, true);
    testsupport::writeScreenshot (picture (mc), "midiswitch-bank3.png");
    EXPECT_EQ (mc.bankNames[2], utf8 ("サビ（ソロ）"));
    EXPECT_EQ (mc.bankNames[0], utf8 ("イントロ"));
}

namespace
{
    // Reuses the main component fixture so the switch window is opened the way the application
    // opens it.
    class SwitchFromMainTest : public maincomponenttest::MainComponentTest
    {
    };

    // Gives null both for a missing window and for a window whose content is not a
    // MidiSwitchComponent.
    MidiSwitchComponent* switchOf (MainComponent::FloatingWindow* window)
    {
        return window != nullptr ? dynamic_cast<MidiSwitchComponent*> (window->getContentComponent()) : nullptr;
    }
}

// Each click adds a separate window with its own component, and both components use the main
// component's engine.
TEST_F (SwitchFromMainTest, TheActionOpensANewWindowEachTime)
{
    auto& mc = make();
    ASSERT_TRUE (mc.midiSwitchButton.onClick != nullptr);
    mc.midiSwitchButton.onClick();
    mc.midiSwitchButton.onClick();
    ASSERT_EQ (mc.floatingWindows.size(), 2);

    auto* first = switchOf (mc.floatingWindows[0]);
    auto* second = switchOf (mc.floatingWindows[1]);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first, second);
    EXPECT_EQ (mc.floatingWindows[0]->getName(), utf8 ("MIDIスイッチ（右クリックで設定）"));
    EXPECT_EQ (first->getWidth(), 740);
    EXPECT_EQ (first->getHeight(), 440);
    EXPECT_EQ (&first->engine, &mc.engine);

    // Closing one window writes its file; the main component's end writes the other's.
    first->bankNames[0] = "one";
    // Closing takes the window out of floatingWindows and destroys its component, which writes the
    // file.
    mc.floatingWindows[0]->closeButtonPressed();
    EXPECT_EQ (mc.floatingWindows.size(), 1);
    EXPECT_TRUE (MidiSwitchComponent::getSettingsFile().loadFileAsString().contains ("\"one\""));

    second->bankNames[1] = "two";
    // Destroying the main component destroys the remaining window, whose component writes "two".
    main.reset();
    EXPECT_TRUE (MidiSwitchComponent::getSettingsFile().loadFileAsString().contains ("\"two\""));
}

// The button's toggle sets the always-on-top state of the window that holds the component, and a
// second click turns it back off.
TEST_F (SwitchFromMainTest, TheOnTopButtonSetsItsWindow)
{
    auto& mc = make();
    mc.midiSwitchButton.onClick();
    auto* window = mc.floatingWindows.getLast();
    auto* ms = switchOf (window);
    ASSERT_NE (ms, nullptr);
    EXPECT_FALSE (window->isAlwaysOnTop());
    ms->alwaysOnTopButton.triggerClick();
    testsupport::pumpFor (20);
    EXPECT_TRUE (ms->alwaysOnTopButton.getToggleState());
    EXPECT_TRUE (window->isAlwaysOnTop());
    ms->alwaysOnTopButton.triggerClick();
    testsupport::pumpFor (20);
    EXPECT_FALSE (window->isAlwaysOnTop());
}

// The pad's right-click opens a modal settings dialog. Quitting must close it and still save the
// pad changed before it opened.
TEST_F (SwitchFromMainTest, QuittingWithTheSettingsDialogOpen)
{
    auto& mc = make();
    mc.midiSwitchButton.onClick();
    auto* ms = switchOf (mc.floatingWindows.getLast());
    ASSERT_NE (ms, nullptr);
    ms->cfgs[0][0].label = "kept";
    ms->onPadRightClicked (0);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));

    main.reset();   // the dialog goes first, then the window, then the engine
    testsupport::pumpFor (100);
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    // Reads the saved file back as XML and checks that the first Sw element carries the label set
    // before quitting.
    const auto saved = juce::parseXML (MidiSwitchComponent::getSettingsFile());
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByName ("Sw"), nullptr);
    EXPECT_EQ (saved->getChildByName ("Sw")->getStringAttribute ("label"), "kept");
}
