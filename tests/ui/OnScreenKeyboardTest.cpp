// The on-screen keyboard: its geometry, and notes played on it reaching an
// instrument plug-in through the engine as a MIDI device's notes do. Runs on
// an X server of its own with a window manager, so that the key presses that
// xdotool makes reach the keyboard's window and no other test's.
#include "tests/support/Xdotool.h"
#include "tests/ui/PagesTestSupport.h"

#include "tests/engine/FakeAudioDevice.h"
#include "tests/support/FixtureProbe.h"
#include "ui/FloatingWindow.h"
#include "ui/plugins/OnScreenKeyboard.h"

using pagestest::PagesTest;
using pagestest::utf8;
using testsupport::xdotool;

namespace
{
    struct Note
    {
        int channel, note;
        float velocity;
        bool on;
    };

    struct NoteSpy : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int ch, int note, float velocity) override
        {
            notes.push_back ({ ch, note, velocity, true });
        }
        void handleNoteOff (juce::MidiKeyboardState*, int ch, int note, float velocity) override
        {
            notes.push_back ({ ch, note, velocity, false });
        }
        std::vector<Note> notes;
    };

    juce::XmlElement probe (juce::AudioPluginInstance& synth)
    {
        auto xml = testsupport::readFixtureProbe (synth);
        return xml != nullptr ? *xml : juce::XmlElement ("none");
    }
}

class KeyboardTest : public PagesTest
{
protected:
    // A MIDI instrument channel playing "Test Synth", on a fake device that
    // the test runs block by block.
    void SetUp() override
    {
        PagesTest::SetUp();
        if (IsSkipped())
            return;
        auto& mc = makeWithChannels (1);
        auto* channel = mc.engine.addMidiInstrumentChannel();
        ASSERT_NE (channel, nullptr);
        juce::String error;
        ASSERT_TRUE (channel->addPlugin (knownType (mc.engine, "Test Synth"), error)) << error;
        synth = channel->getPluginInstance (0);
        ASSERT_NE (synth, nullptr);
        synthNode = channel->pluginNodes[0];

        openFakeDevice (mc.engine.deviceManager, "Fake 2x2");
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.engine.lastDeviceName == "Fake 2x2"; }));
        testsupport::pumpFor (50);
        device = FakeAudioDeviceType::current();
        ASSERT_NE (device, nullptr);
        runBlock();
        testsupport::resetFixtureProbe (*synth);
        runBlock();
    }

    void runBlock() { device->process ({ std::vector<float> (256), std::vector<float> (256) }); }

    juce::AudioPluginInstance* synth = nullptr;
    AudioEngine::NodeID synthNode;
    FakeAudioDevice* device = nullptr;
};

TEST_F (PagesTest, TheKeyboardFillsItsWindowWithKeysOfAtLeastEightPixels)
{
    auto& mc = make();
    OnScreenKeyboard keyboard (mc.engine);
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (0, 0, 1180, 132));
    EXPECT_EQ (keyboard.keyboard.getBounds(), juce::Rectangle<int> (6, 6, 1168, 120));
    EXPECT_NEAR (keyboard.keyboard.getKeyWidth(), 1168.0f / 52.0f, 1e-4f);
    EXPECT_NEAR (keyboard.keyboard.getKeyWidth(), 22.46f, 0.01f);
    EXPECT_EQ (keyboard.keyboard.getRangeStart(), 21);
    EXPECT_EQ (keyboard.keyboard.getRangeEnd(), 108);
    EXPECT_EQ (keyboard.keyboard.getOctaveForMiddleC(), 4);
    EXPECT_EQ (keyboard.keyboard.getMidiChannel(), 1);

    struct Case { int width; float keyWidth; };
    for (const Case c : { Case { 600, 588.0f / 52.0f }, Case { 300, 8.0f }, Case { 10, 8.0f } })
    {
        keyboard.setSize (c.width, 132);
        EXPECT_NEAR (keyboard.keyboard.getKeyWidth(), c.keyWidth, 1e-4f) << c.width;
        EXPECT_GE (keyboard.keyboard.getWidth(), 0);
    }

    keyboard.setSize (1180, 132);
    testsupport::writeScreenshot (pagestest::snapshotInWindow (keyboard),
                                  "onscreen-keyboard.png");
}

TEST_F (KeyboardTest, TheComputerKeyAPlaysC5IntoTheInstrumentAndTheLearnMapIgnoresIt)
{
    auto& mc = *main;
    mc.midiKeyboardButton.onClick();
    ASSERT_EQ (mc.floatingWindows.size(), 1);
    auto* window = mc.floatingWindows[0];
    auto* keyboard = dynamic_cast<OnScreenKeyboard*> (window->getContentComponent());
    ASSERT_NE (keyboard, nullptr);
    NoteSpy spy;
    keyboard->keyboardState.addListener (&spy);

    // A learn waiting for a controller is not answered by notes.
    mc.engine.midiLearn.startLearning (synthNode, 0);

    // The keys are sent to the window itself, so the window manager's
    // activation (slow on a busy machine) is waited for but not required.
    window->toFront (true);
    testsupport::pumpUntil ([&] { return window->isActiveWindow(); }, 3000);
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        keyboard->keyboard.grabKeyboardFocus();
        return keyboard->keyboard.hasKeyboardFocus (false);
    }, 10000));
    testsupport::pumpFor (300);
    const auto centre = keyboard->keyboard.getScreenBounds().getCentre();
    ASSERT_TRUE (xdotool ("mousemove " + juce::String (centre.x) + " " + juce::String (centre.y - 50)));

    // The player's queue dates events by their stamps; after a pause longer
    // than it keeps (8192 samples here), an unstamped note would be dropped.
    runBlock();
    testsupport::pumpFor (300);
    // Sent to the keyboard's own X window: the server's input focus can still
    // be on its way there under load, and a key meant for it must not be lost.
    const auto windowId = juce::String ((juce::pointer_sized_uint) window->getWindowHandle());
    // A virtual X server under load now and then drops a synthetic key that
    // arrives while the window is still being mapped and focused: press again
    // then. What the key plays is checked below whichever press arrived.
    bool delivered = false;
    for (int attempt = 0; attempt < 6 && ! delivered; ++attempt)
    {
        keyboard->keyboard.grabKeyboardFocus();
        ASSERT_TRUE (xdotool ("keydown --window " + windowId + " a"));
        delivered = testsupport::pumpUntil ([&] { return ! spy.notes.empty(); }, 3000);
        if (! delivered)
        {
            xdotool ("keyup --window " + windowId + " a");
            testsupport::pumpFor (300);
        }
    }
    ASSERT_TRUE (delivered);
    runBlock();

    ASSERT_EQ (spy.notes.size(), 1u);
    EXPECT_EQ (spy.notes[0].channel, 1);
    EXPECT_EQ (spy.notes[0].note, 72);
    EXPECT_EQ (juce::MidiMessage::floatValueToMidiByte (spy.notes[0].velocity), 127);
    EXPECT_TRUE (spy.notes[0].on);
    auto state = probe (*synth);
    EXPECT_EQ (state.getIntAttribute ("noteOns"), 1) << state.toString();
    EXPECT_EQ (state.getIntAttribute ("held"), 1);

    testsupport::pumpFor (100);
    mc.engine.midiLearn.timerCallback();
    EXPECT_TRUE (mc.engine.midiLearn.isLearning());
    EXPECT_TRUE (mc.engine.midiLearn.mappings.isEmpty());

    ASSERT_TRUE (xdotool ("keyup --window " + windowId + " a"));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return spy.notes.size() == 2; }));
    runBlock();
    state = probe (*synth);
    EXPECT_EQ (state.getIntAttribute ("noteOffs"), 1);
    EXPECT_EQ (state.getIntAttribute ("held"), 0);

    mc.engine.midiLearn.cancelLearning();
    keyboard->keyboardState.removeListener (&spy);
}

TEST_F (KeyboardTest, ClosingTheWindowReleasesTheNotesStillHeld)
{
    auto& mc = *main;
    for (int i = 0; i < 2; ++i)
        mc.midiKeyboardButton.onClick();
    ASSERT_EQ (mc.floatingWindows.size(), 2);
    auto* first = dynamic_cast<OnScreenKeyboard*> (mc.floatingWindows[0]->getContentComponent());
    auto* second = dynamic_cast<OnScreenKeyboard*> (mc.floatingWindows[1]->getContentComponent());
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // A mouse press on a key of the window in front holds that key.
    testsupport::pumpFor (300);
    auto& keys = second->keyboard;
    const auto key = keys.getRectangleForKey (60).getCentre();
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), key,
                            juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &keys, &keys, now,
                            key, now, 1, false);
    keys.mouseDown (press);
    first->keyboardState.noteOn (2, 64, 0.5f);   // each window has its own notes
    runBlock();
    EXPECT_TRUE (second->keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (first->keyboardState.isNoteOn (1, 60));
    EXPECT_EQ (probe (*synth).getIntAttribute ("held"), 2);

    mc.floatingWindows[1]->closeButtonPressed();
    runBlock();
    auto state = probe (*synth);
    EXPECT_EQ (state.getIntAttribute ("noteOffs"), 1);
    EXPECT_EQ (state.getIntAttribute ("held"), 1);

    // At shut-down too, before the engine goes.
    main.reset();
}
