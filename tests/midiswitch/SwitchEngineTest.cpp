// Pads through the real engine: the processor player into a fixture
// instrument, and the MIDI-learn map onto a fixture's parameter.
#include "tests/engine/EngineTestSupport.h"
#include "tests/midiswitch/FakeKeyboardState.h"
#include "tests/support/FixtureProbe.h"

#include "midiswitch/MidiSwitchComponent.h"

using Cfg = MidiSwitchComponent::Cfg;

namespace
{
    int probe (juce::AudioProcessor& synth, const char* counter)
    {
        const auto xml = testsupport::readFixtureProbe (synth);
        return xml != nullptr ? xml->getIntAttribute (counter, -1) : -1;
    }
}

class SwitchEngineTest : public EngineTest
{
protected:
    // A MIDI-instrument channel playing the synth fixture on the fake device,
    // its counters cleared.
    void addSynthChannel()
    {
        device = useFakeDevice ("Fake 4x2");
        ASSERT_NE (device, nullptr);
        const auto synthType = enginetest::knowFixture (*engine, "Test Synth");
        auto* channel = engine->addMidiInstrumentChannel();
        juce::String error;
        ASSERT_TRUE (channel->addPlugin (synthType, error)) << error;
        synth = channel->getPluginInstance (0);
        ASSERT_NE (synth, nullptr);
        play (4);
        testsupport::resetFixtureProbe (*synth);
        play (2);
    }

    void play (int blocks) { run (*device, silence, blocks); }

    // The pads' messages reach the instrument in the blocks the device plays
    // after them, and the player places each by its time stamp: one that waited
    // longer than 32 blocks for a block is dropped, as after an audio dropout.
    // So the device plays at a sound card's pace from its own thread while the
    // pads are played, never waiting on the test's thread, which a busy
    // machine can stall for longer than that. Returns once the device's
    // thread calls back: the first block of a thread just made can come late.
    bool startPlaying()
    {
        device->startRealTime ({});
        return waitFor ([&] { return device->getRealTimeBlocks() >= 4; });
    }

    // Waits until the synth's counters read `expected` (e.g. {{"held", 3}}).
    // The message loop does not run meanwhile, so no timer of a pad (such as a
    // trigger pad's own note-off) fires while the test waits.
    bool waitForSynth (std::initializer_list<std::pair<const char*, int>> expected)
    {
        return waitFor ([&]
        {
            for (const auto& [counter, value] : expected)
                if (probe (*synth, counter) != value)
                    return false;
            return true;
        });
    }

    // At the device's pace a message is heard within a block (5 ms); the
    // bound is for a machine under load.
    static bool waitFor (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

    juce::String counters() const
    {
        const auto xml = testsupport::readFixtureProbe (*synth);
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : "no report";
    }

    FakeKeyboardState keys;
    FakeAudioDevice* device = nullptr;
    juce::AudioPluginInstance* synth = nullptr;
    const std::vector<std::vector<float>> silence = std::vector<std::vector<float>> (4, std::vector<float> (256, 0.0f));
};

TEST_F (SwitchEngineTest, AControllerPadMovesALearnedParameter)
{
    const auto gain = enginetest::knowFixture (*engine, "Test Gain");
    auto* channel = engine->addAudioInputChannel();
    juce::String error;
    ASSERT_TRUE (channel->addPlugin (gain, error)) << error;
    auto* plugin = channel->getPluginInstance (0);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (engine->midiLearn.assignMapping (21, channel->pluginNodes[0], 2));
    auto* aux = plugin->getParameters()[2];

    MidiSwitchComponent mc (*engine, keys, {});   // the engine's own path
    Cfg c;
    c.label = "Aux";
    c.cc = 21;
    c.ccOn = 64;
    c.ccOff = 0;
    c.channel = 9;   // the map listens on every channel
    c.mode = Cfg::Mode::momentary;
    mc.cfgs[0][0] = c;

    mc.padChanged (0, true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs (aux->getValue() - 64.0f / 127.0f) < 1.0e-3f; }))
        << aux->getValue();
    mc.padChanged (0, false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return std::abs (aux->getValue()) < 1.0e-3f; })) << aux->getValue();
}

TEST_F (SwitchEngineTest, ANotePadPlaysTheInstrument)
{
    addSynthChannel();
    ASSERT_FALSE (HasFatalFailure());

    MidiSwitchComponent mc (*engine, keys, {});
    Cfg c;
    c.label = "C4";
    c.type = Cfg::Type::note;
    c.note = 60;
    c.mode = Cfg::Mode::toggle;
    mc.cfgs[0][0] = c;
    ASSERT_TRUE (startPlaying());

    mc.padChanged (0, true);
    EXPECT_TRUE (waitForSynth ({ { "noteOns", 1 }, { "held", 1 } })) << counters();

    mc.padChanged (0, true);
    EXPECT_TRUE (waitForSynth ({ { "noteOffs", 1 }, { "held", 0 } })) << counters();
    device->stopRealTime();
}

TEST_F (SwitchEngineTest, ClosingTheWindowEndsItsNotesInTheInstrument)
{
    addSynthChannel();
    ASSERT_FALSE (HasFatalFailure());

    auto mc = std::make_unique<MidiSwitchComponent> (*engine, keys, MidiSwitchComponent::MidiSink());
    Cfg toggleNote;
    toggleNote.label = "hold";
    toggleNote.type = Cfg::Type::note;
    toggleNote.note = 50;
    auto heldNote = toggleNote;
    heldNote.note = 52;
    heldNote.mode = Cfg::Mode::momentary;
    auto triggerNote = toggleNote;
    triggerNote.note = 54;
    triggerNote.mode = Cfg::Mode::trigger;
    mc->cfgs[0][0] = toggleNote;
    mc->cfgs[0][1] = heldNote;
    mc->cfgs[0][2] = triggerNote;
    ASSERT_TRUE (startPlaying());
    // The trigger pad's note-off is due 60 ms later, but its timer runs only
    // with the message loop, which does not run before the window closes.
    for (int pad = 0; pad < 3; ++pad)
        mc->padChanged (pad, true);
    ASSERT_TRUE (waitForSynth ({ { "held", 3 } })) << counters();

    mc.reset();
    EXPECT_TRUE (waitForSynth ({ { "noteOffs", 3 }, { "held", 0 } })) << counters();

    // The trigger timers find the component gone and send nothing more.
    testsupport::pumpFor (250);
    device->stopRealTime();
    EXPECT_EQ (probe (*synth, "noteOffs"), 3);
    EXPECT_EQ (probe (*synth, "held"), 0);
}
