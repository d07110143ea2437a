// The keys that play the pads: edges and focus with a fake keyboard, and the
// X server's own keyboard driven by xdotool. These tests take the keyboard
// focus and press keys on their display, so they run on a private X server
// (see CMakeLists.txt).
#include "tests/support/SpawnedProcess.h"
#include "tests/midiswitch/MidiSwitchTestSupport.h"

#include "platform/X11KeyboardState.h"

#include <X11/Xlib.h>

using namespace midiswitchtest;

namespace
{
    // A top-level window around the component, as the tool window holds it.
    struct HostWindow : public juce::DocumentWindow
    {
        explicit HostWindow (juce::Component& content)
            : juce::DocumentWindow ("midiswitch", juce::Colour (0xff555555), 0, true)
        {
            setContentNonOwned (&content, true);
            setTopLeftPosition (60, 60);
            setVisible (true);
        }
    };

    // Holds while `condition` stays true for `settleMs` in a row (within 10 s):
    // the window manager's focus changes arrive some time after a request.
    bool pumpUntilSettled (const std::function<bool()>& condition, int settleMs = 300)
    {
        return testsupport::pumpUntil ([&]
        {
            const auto start = juce::Time::getMillisecondCounter();
            while (condition())
            {
                if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) settleMs)
                    return true;
                testsupport::pumpFor (20);
            }
            return false;
        }, 10000);
    }

    // Gives `target` the keyboard focus, again if a late change of the window
    // manager's takes it away, until it keeps it.
    bool focusSettled (juce::Component& target)
    {
        return pumpUntilSettled ([&]
        {
            if (! target.hasKeyboardFocus (false))
                target.grabKeyboardFocus();
            return target.hasKeyboardFocus (false);
        });
    }

    // Shows the component in an active window of its own and waits until it
    // has the keyboard focus.
    std::unique_ptr<HostWindow> showFocused (MidiSwitchComponent& mc)
    {
        auto window = std::make_unique<HostWindow> (mc);
        window->toFront (true);
        EXPECT_TRUE (focusSettled (mc)) << "the component never kept the keyboard focus";
        return window;
    }

    // Runs a command of the X server's tools; false when it fails.
    bool run (const juce::String& command)
    {
        testsupport::SpawnedProcess process;
        if (! process.start (command, 0))
            return false;
        return process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
    }

    bool hasXdotool() { return juce::File ("/usr/bin/xdotool").existsAsFile(); }

    Cfg momentaryController (int cc)
    {
        Cfg c;
        c.label = "M" + juce::String (cc);
        c.cc = cc;
        c.mode = Cfg::Mode::momentary;
        return c;
    }

    Cfg toggleController (int cc)
    {
        auto c = momentaryController (cc);
        c.mode = Cfg::Mode::toggle;
        return c;
    }

    class KeysTest : public MidiSwitchTest
    {
    protected:
        void SetUp() override
        {
            if (! testsupport::hasDisplay())
                SKIP_WITHOUT_SERVICE ("no X display");
            MidiSwitchTest::SetUp();
        }
    };
}

TEST_F (KeysTest, AHeldKeyIsOnePressAndOneRelease)
{
    auto& mc = make();
    for (int i = 0; i < MidiSwitchComponent::numPads; ++i)
        mc.cfgs[0][i] = momentaryController (i);
    mc.refreshPads();

    // Polled directly: every pad key, one edge each, however often it is read.
    const char* letters = "rtyuifghjcvbnm";
    for (int i = 0; i < MidiSwitchComponent::numPads; ++i)
    {
        keys.hold (letters[i]);
        for (int poll = 0; poll < 5; ++poll)
            mc.pollKeys();
        keys.release (letters[i]);
        for (int poll = 0; poll < 5; ++poll)
            mc.pollKeys();
        const auto cc = juce::String::toHexString (i).paddedLeft ('0', 2).toUpperCase().toStdString();
        EXPECT_EQ (takeSent(), "B0 " + cc + " 7F | B0 " + cc + " 00") << letters[i];
    }

    // Through the 50 ms timer of a focused window.
    auto window = showFocused (mc);
    takeSent();
    // Waits for the tick that sees each edge (it comes late on a busy
    // machine), then a few more ticks that must add nothing.
    keys.hold ('R');
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    testsupport::pumpFor (200);
    EXPECT_EQ (takeSent(), "B0 00 7F");
    keys.release ('R');
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    testsupport::pumpFor (200);
    EXPECT_EQ (takeSent(), "B0 00 00");
}

TEST_F (KeysTest, DigitsSwitchBanksAndEachBankKeepsItsLamps)
{
    auto& mc = make();
    mc.cfgs[0][0] = toggleController (1);
    mc.cfgs[1][0] = toggleController (2);
    mc.bankNames[1] = "Verse";
    mc.refreshPads();

    keys.hold ('r');
    mc.pollKeys();
    keys.release ('r');
    mc.pollKeys();
    EXPECT_EQ (takeSent(), "B0 01 7F");

    struct Step { char digit; int bank; const char* padLabel; bool padLit; };
    const Step steps[] = {
        { '9', 0, "M1", true },    // 9 and 0 are no banks
        { '0', 0, "M1", true },
        { '2', 1, "M2", false },
        { '1', 0, "M1", true },    // bank 0's lamp waited
        { '8', 7, "", false },
    };
    for (const auto& s : steps)
    {
        keys.hold (s.digit);
        mc.pollKeys();
        mc.pollKeys();
        keys.release (s.digit);
        mc.pollKeys();
        EXPECT_EQ (mc.currentBank, s.bank) << s.digit;
        EXPECT_EQ (mc.pads[0]->label, s.padLabel) << s.digit;
        EXPECT_EQ (mc.pads[0]->lit, s.padLit) << s.digit;
        EXPECT_EQ (mc.bankNameEditor.getText(), mc.bankNames[s.bank]) << s.digit;
        for (int j = 0; j < MidiSwitchComponent::numBanks; ++j)
            EXPECT_EQ (mc.bankButtons[j]->getToggleState(), j == s.bank) << s.digit;
    }
    EXPECT_EQ (takeSent(), "");

    // In bank 1 the same key plays bank 1's pad.
    keys.hold ('2');
    mc.pollKeys();
    keys.release ('2');
    keys.hold ('r');
    mc.pollKeys();
    EXPECT_EQ (takeSent(), "B0 02 7F");
}

TEST_F (KeysTest, KeysAreReadOnlyWhileTheComponentHasTheFocus)
{
    auto& mc = make();
    mc.cfgs[0][0] = momentaryController (1);
    mc.cfgs[0][1] = momentaryController (2);
    mc.refreshPads();

    // Not on screen, so without the focus: the timer reads nothing.
    keys.hold ('r');
    const int readsBefore = keys.reads;
    testsupport::pumpFor (200);
    EXPECT_EQ (keys.reads, readsBefore);
    EXPECT_EQ (takeSent(), "");

    auto window = showFocused (mc);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    EXPECT_EQ (takeSent(), "B0 01 7F");

    // The bank-name editor takes the focus: the held pad is released and
    // typing neither plays pads nor switches banks.
    ASSERT_TRUE (focusSettled (mc.bankNameEditor));
    EXPECT_EQ (takeSent(), "B0 01 00");
    keys.hold ('t');
    keys.hold ('3');
    mc.keyStateChanged (true);
    testsupport::pumpFor (200);
    EXPECT_EQ (takeSent(), "");
    EXPECT_EQ (mc.currentBank, 0);

    // Focus back: what is held now is pressed.
    keys.release ('3');
    ASSERT_TRUE (focusSettled (mc));
    EXPECT_EQ (takeSent(), "B0 01 7F | B0 02 7F");

    // Another window takes the focus: held pads go up.
    juce::DocumentWindow other ("other", juce::Colours::grey, 0, true);
    other.setBounds (900, 60, 200, 200);
    other.setVisible (true);
    other.toFront (true);
    ASSERT_TRUE (pumpUntilSettled ([&] { return ! mc.hasKeyboardFocus (true); }));
    EXPECT_EQ (takeSent(), "B0 01 00 | B0 02 00");
}

TEST_F (KeysTest, TheServersKeyboardReportsEachPadAndBankKey)
{
    if (! hasXdotool())
        SKIP_WITHOUT_SERVICE ("xdotool is not installed");

    platform::X11KeyboardState keyboard;
    ASSERT_TRUE (keyboard.hasDisplay());
    const juce::String characters = juce::String (MidiSwitchComponent::padKeys) + "12345678";
    ASSERT_EQ (characters.length(), 22);

    for (auto character : characters)
    {
        const auto name = juce::String::charToString (juce::CharacterFunctions::toLowerCase (character));
        const auto key = keyboard.keyCodeFor (character);
        SCOPED_TRACE (name.toStdString());
        EXPECT_GE (key, 8);
        EXPECT_EQ (keyboard.keyCodeFor (juce::CharacterFunctions::toLowerCase (character)), key);
        EXPECT_FALSE (keyboard.readKeys().isDown (key));

        ASSERT_TRUE (run ("xdotool keydown " + name));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return keyboard.readKeys().isDown (key); }, 3000));
        // Only that key.
        EXPECT_EQ (keyboard.readKeys().down.count(), 1u);
        ASSERT_TRUE (run ("xdotool keyup " + name));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! keyboard.readKeys().isDown (key); }, 3000));
    }
    EXPECT_EQ (keyboard.keyCodeFor ((juce::juce_wchar) 0x3042), 0) << "no key types a kana here";
    EXPECT_EQ (keyboard.keyCodeFor ('\n'), 0);
}

TEST_F (KeysTest, TheKeyCodesFollowTheLayout)
{
    platform::X11KeyboardState keyboard;
    ASSERT_TRUE (keyboard.hasDisplay());
    const auto y = keyboard.keyCodeFor ('y');
    const auto z = keyboard.keyCodeFor ('z');
    ASSERT_NE (y, z);

    // Another client swaps Y and Z, as a German layout has them.
    Display* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    int perKey = 0;
    KeySym* ySyms = XGetKeyboardMapping (other, (KeyCode) y, 1, &perKey);
    KeySym* zSyms = XGetKeyboardMapping (other, (KeyCode) z, 1, &perKey);
    auto swap = [&] (KeySym* forY, KeySym* forZ)
    {
        XChangeKeyboardMapping (other, y, perKey, forY, 1);
        XChangeKeyboardMapping (other, z, perKey, forZ, 1);
        XSync (other, False);
    };
    swap (zSyms, ySyms);

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return keyboard.keyCodeFor ('y') == z; }, 5000));
    EXPECT_EQ (keyboard.keyCodeFor ('Z'), y);

    swap (ySyms, zSyms);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return keyboard.keyCodeFor ('y') == y; }, 5000));
    EXPECT_EQ (keyboard.keyCodeFor ('z'), z);
    XFree (ySyms);
    XFree (zSyms);
    XCloseDisplay (other);
}

TEST_F (KeysTest, ARealKeyPlaysItsPad)
{
    if (! hasXdotool())
        SKIP_WITHOUT_SERVICE ("xdotool is not installed");

    MidiSwitchComponent mc (*engine, platform::KeyboardState::getNative(),
                            [this] (const juce::MidiMessage& m) { sent.push_back (m); });
    mc.cfgs[0][0] = momentaryController (64);
    mc.cfgs[1][13] = momentaryController (65);
    mc.refreshPads();
    auto window = showFocused (mc);

    ASSERT_TRUE (run ("xdotool keydown r"));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    testsupport::pumpFor (200);
    EXPECT_EQ (takeSent(), "B0 40 7F") << "one press however long the key is held";
    ASSERT_TRUE (run ("xdotool keyup r"));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    EXPECT_EQ (takeSent(), "B0 40 00");

    ASSERT_TRUE (run ("xdotool keydown 2"));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return mc.currentBank == 1; }, 3000));
    ASSERT_TRUE (run ("xdotool keyup 2"));
    ASSERT_TRUE (run ("xdotool keydown m"));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return sent.size() >= 1; }, 3000));
    ASSERT_TRUE (run ("xdotool keyup m"));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return sent.size() >= 2; }, 3000));
    EXPECT_EQ (takeSent(), "B0 41 7F | B0 41 00");
}

TEST_F (KeysTest, TypingABankNamePlaysNothing)
{
    if (! hasXdotool())
        SKIP_WITHOUT_SERVICE ("xdotool is not installed");

    MidiSwitchComponent mc (*engine, platform::KeyboardState::getNative(),
                            [this] (const juce::MidiMessage& m) { sent.push_back (m); });
    mc.cfgs[0][0] = momentaryController (64);
    mc.bankNames[1] = "Verse";
    mc.refreshPads();
    auto window = showFocused (mc);
    ASSERT_TRUE (focusSettled (mc.bankNameEditor));

    for (auto key : { "r", "2" })
        for (auto* action : { "keydown ", "keyup " })
        {
            ASSERT_TRUE (run (juce::String ("xdotool ") + action + key));
            testsupport::pumpFor (80);
        }
    // A focus change of the server's can swallow a key on its way, so the
    // text may miss a character; whatever arrived is the bank's name.
    testsupport::pumpFor (200);
    EXPECT_TRUE (mc.bankNameEditor.getText().containsOnly ("r2"))
        << mc.bankNameEditor.getText();
    EXPECT_EQ (mc.bankNames[0], mc.bankNameEditor.getText());
    EXPECT_EQ (mc.currentBank, 0);
    EXPECT_EQ (mc.bankNames[1], "Verse");
    EXPECT_EQ (takeSent(), "");
    EXPECT_EQ (mc.lit[0][0], false);
}

TEST_F (KeysTest, TheFocusOfItsOwnWindowPassesToThePads)
{
    // A window manager's activation gives the focus to the window itself,
    // after the component took it when it was shown.
    auto& mc = make();
    mc.cfgs[0][0] = momentaryController (1);
    auto window = showFocused (mc);
    window->grabKeyboardFocus();
    ASSERT_TRUE (window->hasKeyboardFocus (false));
    EXPECT_TRUE (pumpUntilSettled ([&] { return mc.hasKeyboardFocus (false); }));

    keys.hold ('r');
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    EXPECT_EQ (takeSent(), "B0 01 7F");

    // A name being typed keeps its editor: the focus goes back there, even
    // when the window takes it before the next tick of the timer (as on a
    // busy machine), and the held pad is released as the editor takes it.
    mc.bankNameEditor.grabKeyboardFocus();
    ASSERT_TRUE (mc.bankNameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (takeSent(), "B0 01 00");
    window->grabKeyboardFocus();
    ASSERT_TRUE (window->hasKeyboardFocus (false));
    EXPECT_TRUE (pumpUntilSettled ([&] { return mc.bankNameEditor.hasKeyboardFocus (false); }));
    EXPECT_EQ (takeSent(), "");

    // Back on the pads, a key held when the window loses the focus is
    // released at once.
    ASSERT_TRUE (focusSettled (mc));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! sent.empty(); }, 3000));
    EXPECT_EQ (takeSent(), "B0 01 7F");
    window->giveAwayKeyboardFocus();
    ASSERT_FALSE (mc.hasKeyboardFocus (true));
    EXPECT_EQ (takeSent(), "B0 01 00");
}
