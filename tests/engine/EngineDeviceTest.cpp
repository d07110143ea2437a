/*
 * Tests the audio engine's device handling against fake device types, its graph publishing, and
 * how the user's saved channels and settings survive scans, rescans and shut-downs. Most tests use
 * the fixture's `engine` and the profile's session file, which `writeSession` fills before an
 * engine is built and which `readSession` and `savedChannelNames` inspect afterwards. Device opens
 * are counted through the static `FakeAudioDevice::opens`, always as a difference taken before and
 * after the step under test, so earlier tests do not matter. Graph builds are counted by a probe
 * node whose `producesMidi` is asked once per build. The background-start test holds a device's
 * open behind a `WaitableEvent`, so the engine is seen both while its device is still opening and
 * after it has opened.
 */
#include "dsp/NeutralProcessor.h"
// The engine's device handling, its one-step graph publishing, and the rules
// that keep the user's saved channels and edits.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "engine/DeviceOpening.h"
#include "persistence/AppDataPaths.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;

namespace
{
    // Decodes the bytes as UTF-8, so that the Japanese channel names written in the source compare
    // equal to the names the engine stores.
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    // The parent folder is created first because `replaceWithText` cannot create a file in a
    // folder that does not exist yet; a fresh profile has no such folder.
    void writeSession (const juce::String& xml)
    {
        getSessionFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (getSessionFile().replaceWithText (xml));
    }

    // Returns null when there is no session file or when it does not parse, so callers check the
    // result before they use it.
    std::unique_ptr<juce::XmlElement> readSession()
    {
        return juce::parseXML (getSessionFile());
    }

    // Lists the channel names in the order the session file holds them. The list is empty when
    // there is no file or no `Channels` element, and a channel without a name gives an empty
    // string.
    juce::StringArray savedChannelNames()
    {
        juce::StringArray names;
        if (auto doc = readSession())
            if (auto* list = doc->getChildByName ("Channels"))
                for (auto* c : list->getChildIterator())
                    names.add (c->getStringAttribute ("name"));
        return names;
    }

    // A saved session with room 5, master gain 0.5 and four channels. The first channel's name is
    // written as XML character references, which the parser turns into the name the tests compare
    // through `u8`. "Vocal" is stereo with send on and gain 0.6, "Drums" is member 2 panned to
    // -0.5, and "Keys" has no input attributes at all.
    const char* savedChannels = R"(<?xml version="1.0" encoding="UTF-8"?>
<MVVSTHostSession room="5">
  <Master gain="0.5" mute="0"/>
  <Channels>
    <Channel name="&#20837;&#21147; 1" kind="1" member="0" added="0" send="0" inputCh="1" mono="1" gain="0.8"/>
    <Channel name="Vocal" kind="1" member="0" added="1" send="1" inputCh="1" mono="0" gain="0.6"/>
    <Channel name="Keys" kind="6" member="0" added="1" send="0"/>
    <Channel name="Drums" kind="4" member="2" added="0" pan="-0.5"/>
  </Channels>
</MVVSTHostSession>
)";
}

// Adds nothing to `EngineTest`; each test starts with the fixture's engine and profile.
class EngineDevice : public EngineTest {};

// Opening "Fake 4x2" switches on all four inputs and both outputs, and the engine follows the
// device's channel count, block size and rate.
TEST_F (EngineDevice, FakeDeviceGetsAllItsChannelsSwitchedOn)
{
    auto* device = useFakeDevice ("Fake 4x2");
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 4);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (engine->getNumInputChannels(), 4);
    EXPECT_EQ (engine->getBlockSize(), 256);
    EXPECT_DOUBLE_EQ (engine->getSampleRate(), 48000.0);

    // With no device open, the engine falls back to two inputs but keeps the last block size and
    // sample rate.
    engine->deviceManager.closeAudioDevice();
    EXPECT_EQ (engine->getNumInputChannels(), 2);
    EXPECT_EQ (engine->getBlockSize(), 256);
    EXPECT_DOUBLE_EQ (engine->getSampleRate(), 48000.0);
}

// Each open of a sound server's device can cost a second or more, so the
// start-up open is the only one: it already switches every channel on, and the
// state it leaves is the chosen device's (the session saves it).
TEST_F (EngineDevice, StartUpOpensTheDeviceOnceWithEveryChannel)
{
    // One start-up scenario: an optional saved state, and the device and channel bit strings
    // expected afterwards.
    struct Case
    {
        const char* what;
        const char* state;   // nullptr: no saved state
        const char* device;
        const char* inputs;  // active inputs, as the state writes them
        const char* outputs;
    };
    // The channel strings are binary with the highest channel first, so "10" means only the second
    // input is on. The last case shows that a saved partial selection is kept rather than widened.
    const Case cases[] = {
        { "no saved state: the default device", nullptr, "Fake 4x2", "1111", "11" },
        { "a state without channel lists", R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Fake 2x2" audioInputDeviceName="Fake 2x2"/>)",
          "Fake 2x2", "11", "11" },
        { "a state with every channel", R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Fake 4x2" audioInputDeviceName="Fake 4x2" audioDeviceInChans="1111" audioDeviceOutChans="11"/>)",
          "Fake 4x2", "1111", "11" },
        { "a state with some channels is restored as saved", R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Fake 4x2" audioInputDeviceName="Fake 4x2" audioDeviceInChans="10" audioDeviceOutChans="1"/>)",
          "Fake 4x2", "10", "1" },
    };

    // Each case uses a fresh manager that knows only the fake type. The engine is not used here,
    // so `openAtStart` is tested on its own.
    for (auto& c : cases)
    {
        // A manager that knows only the fake type.
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType>());
        const auto state = c.state != nullptr ? juce::parseXML (c.state) : nullptr;

        // `opens` is static and shared by every fake device, so only the difference around this
        // call is meaningful.
        const int before = FakeAudioDevice::opens;
        deviceopening::openAtStart (manager, state.get());
        EXPECT_EQ (FakeAudioDevice::opens - before, 1) << c.what;

        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << c.what;
        EXPECT_EQ (device->getName(), c.device) << c.what;
        EXPECT_EQ (device->getActiveInputChannels().toString (2), c.inputs) << c.what;
        EXPECT_EQ (device->getActiveOutputChannels().toString (2), c.outputs) << c.what;

        // `createStateXml` returns null when there is nothing to save; a non-null result shows the
        // start-up open leaves a state that the session can store.
        const auto saved = manager.createStateXml();
        ASSERT_NE (saved, nullptr) << c.what << ": no state to save";
        EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), c.device) << c.what;
        // Only the case without a saved state is round-tripped: the state it produced is fed into
        // a second manager, which must reach the same setup with a single open.
        if (c.state == nullptr)
        {
            EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), c.inputs) << c.what;
            EXPECT_EQ (saved->getStringAttribute ("audioDeviceOutChans"), c.outputs) << c.what;
            EXPECT_DOUBLE_EQ (saved->getDoubleAttribute ("audioDeviceRate"), device->getCurrentSampleRate()) << c.what;

            // Restoring what was saved opens the same device the same way, once.
            const int again = FakeAudioDevice::opens;
            juce::AudioDeviceManager next;
            next.addAudioDeviceType (std::make_unique<FakeAudioDeviceType>());
            deviceopening::openAtStart (next, saved.get());
            EXPECT_EQ (FakeAudioDevice::opens - again, 1) << c.what;
            ASSERT_NE (next.getCurrentAudioDevice(), nullptr);
            EXPECT_EQ (next.getCurrentAudioDevice()->getActiveInputChannels().toString (2), c.inputs);
            EXPECT_EQ (next.getAudioDeviceSetup(), manager.getAudioDeviceSetup()) << c.what;
        }
    }
}

// The start-up rule on a system that has an "ASIO" type: without a saved state
// the default device opens, every MIDI input is enabled and an ASIO device, when
// one is listed, becomes the device; a saved state is restored as it is, ASIO or
// not, and enables no MIDI input of its own.
TEST_F (EngineDevice, StartUpSwitchesToAsioOnlyWithoutASavedState)
{
    // One ASIO scenario: whether the "ASIO" type lists a device, which type and device end up
    // open, and whether the MIDI inputs get enabled.
    struct Case
    {
        const char* what;
        const char* state;   // nullptr: no saved state
        bool asioListsADevice;
        const char* type;    // what is open afterwards
        const char* device;
        bool midiEnabled;
    };
    // Only a start without a saved state switches to ASIO. When ASIO lists nothing, the fake
    // type's default, "Fake 4x2", stays open.
    const Case cases[] = {
        { "no state, an ASIO device", nullptr, true, "ASIO", "ASIO Driver", true },
        { "no state, ASIO lists nothing", nullptr, false, "Fake", "Fake 4x2", true },
        { "a saved ASIO state", R"(<DEVICESETUP deviceType="ASIO" audioOutputDeviceName="ASIO Driver" audioInputDeviceName="ASIO Driver"/>)",
          true, "ASIO", "ASIO Driver", false },
        { "a saved state of another type", R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Fake 2x2" audioInputDeviceName="Fake 2x2"/>)",
          true, "Fake", "Fake 2x2", false },
    };

    // Two MIDI inputs are offered to the start-up. The callback records each identifier it is
    // asked to enable, in call order.
    juce::Array<juce::MidiDeviceInfo> midiInputs;
    midiInputs.add ({ "Keyboard", "midi-keyboard" });
    midiInputs.add ({ "Pads", "midi-pads" });

    for (auto& c : cases)
    {
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType>());
        // A second fake type named "ASIO" stands in for the ASIO type. Its device list is either
        // one driver or empty.
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (
            "ASIO", c.asioListsADevice ? juce::StringArray { "ASIO Driver" } : juce::StringArray()));
        const auto state = c.state != nullptr ? juce::parseXML (c.state) : nullptr;

        juce::StringArray enabled;
        deviceopening::openAtStart (manager, state.get(), midiInputs,
                                    [&] (const juce::String& id) { enabled.add (id); });

        EXPECT_EQ (manager.getCurrentAudioDeviceType(), c.type) << c.what;
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << c.what;
        EXPECT_EQ (device->getName(), c.device) << c.what;
        EXPECT_TRUE (deviceopening::allChannelsOn (*device)) << c.what;
        // Both identifiers are expected in list order when there is no saved state, and none when
        // a state is restored.
        const juce::StringArray expected = c.midiEnabled ? juce::StringArray { "midi-keyboard", "midi-pads" }
                                                         : juce::StringArray();
        EXPECT_EQ (enabled, expected) << c.what;
    }
}

// A start without a JACK server probes the JACK type too; the console then
// shows the open device once, not the JACK client library's complaints.
TEST_F (EngineDevice, ProbingWithoutAJackServerKeepsTheConsoleQuiet)
{
    // The fixture's engine is destroyed first, so the stderr capture below holds only what the new
    // engine's construction writes.
    engine.reset();
    const auto log = testsupport::profileRoot().getChildFile ("stderr.txt");
    // Buffered stdio output is flushed before the swap, so text written earlier does not land in
    // the log file.
    std::fflush (stderr);
    // Keeps a duplicate of the real stderr descriptor, so it can be restored after the capture.
    const int saved = ::dup (STDERR_FILENO);
    const int file = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (file, 0);
    ::dup2 (file, STDERR_FILENO);
    engine = std::make_unique<AudioEngine>();
    // Flushes again before restoring, so anything the constructor left buffered is written into
    // the file and not onto the console.
    std::fflush (stderr);
    ::dup2 (saved, STDERR_FILENO);
    ::close (saved);
    ::close (file);

    juce::StringArray jackLines;
    // Any line that mentions "jack", in any letter case, counts as a complaint from the client
    // library.
    for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        if (line.containsIgnoreCase ("jack"))
            jackLines.add (line);
    // On an empty list `jackLines[0]` yields an empty string, so the message is built safely even
    // when the check passes.
    EXPECT_TRUE (jackLines.isEmpty()) << jackLines.size() << " lines, e.g. " << jackLines[0];

    auto* device = useFakeDevice ("Fake 2x2");
    ASSERT_NE (device, nullptr);
    // The one console line for an open device gives the type, the quoted name, the rate and the
    // block size.
    EXPECT_EQ (deviceopening::describeOpenDevice (engine->deviceManager),
               "MORVADE: audio device Fake \"Fake 2x2\", 48000 Hz, 256 samples per block");
    engine->deviceManager.closeAudioDevice();
    EXPECT_EQ (deviceopening::describeOpenDevice (engine->deviceManager), "MORVADE: no audio device is open");
}

// One case: the device asked for, whether the framework picks the channels, and otherwise how many
// inputs the new setup requests. `reopens` is how many extra opens the engine is expected to make.
TEST_F (EngineDevice, ADeviceChangeReopensOnlyADeviceWithChannelsOff)
{
    struct Case
    {
        const char* device;
        bool defaultChoice;   // the framework picks the channels (the engine needs every one)
        int inputsOn;         // otherwise: the inputs the new set-up asks for
        int reopens;
    };
    // The default choices come first: an explicit set-up changes the number
    // of channels the framework picks by default.
    const Case cases[] = {
        { "Fake 2x2", true, 0, 0 },
        { "Fake 4x2", true, 0, 0 },
        { "Fake 4x2", false, 8, 0 },
        { "Fake 4x2", false, 1, 1 },
        { "Fake 2x2", false, 1, 1 },
    };

    for (auto& c : cases)
    {
        // A readable label for failure messages, for example "Fake 4x2 with 1 inputs".
        const auto what = juce::String (c.device) + (c.defaultChoice ? " by default" : " with " + juce::String (c.inputsOn) + " inputs");
        // Sets a different name first, so that the wait below only ends once the engine has
        // handled this particular change.
        engine->lastDeviceName = "another device";
        openFakeDevice (engine->deviceManager, c.device);
        auto setup = engine->deviceManager.getAudioDeviceSetup();
        setup.inputChannels.clear();
        // Requests inputs 0 up to `inputsOn` minus 1. Eight outputs are requested while the
        // devices have two; the bits beyond the device's channels select nothing.
        setup.inputChannels.setRange (0, c.inputsOn, true);
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, 8, true);
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = c.defaultChoice;
        engine->deviceManager.setAudioDeviceSetup (setup, true);

        // The count starts after `setAudioDeviceSetup`, so the manager's own open is excluded and
        // only the engine's reopen, if any, is counted. With 8 requested inputs on a 4-input
        // device every input is already on, so there is no reopen; with 1 input, one reopen
        // switches on the rest.
        const int before = FakeAudioDevice::opens;
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine->lastDeviceName == c.device; })) << what;
        // Gives a late reopen time to run, so that a reopen which should not happen is actually
        // caught.
        testsupport::pumpFor (50);
        EXPECT_EQ (FakeAudioDevice::opens - before, c.reopens) << what;

        auto* device = FakeAudioDeviceType::current();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (deviceopening::allChannelsOn (*device)) << what;
        // The engine takes its input count from the device after any reopen, for example 4 on
        // "Fake 4x2".
        EXPECT_EQ (engine->getNumInputChannels(), device->numInputs) << what;
    }
}

// A stereo channel set to start at input index 2 cannot be wired on a 2-input device. Once the
// device grows to four inputs, the channel must be wired without being edited.
TEST_F (EngineDevice, ChangingToALargerDeviceRewiresItsNewInputs)
{
    auto* device = useFakeDevice ("Fake 2x2");
    buildBridgeChannels (*engine, 1);
    auto* stereo = engine->addAudioInputChannel();
    // With `mono` off, the channel takes inputs 2 and 3 (zero-based) into the strip's inputs 0 and
    // 1.
    stereo->inputCh = 2;
    stereo->mono = false;
    stereo->send = false;
    engine->rebuildConnections();
    // Mutes the first channel and every channel that does not use a device input, so the stereo
    // channel is the only one that reaches the outputs.
    engine->channels[0]->setMute (true);
    for (auto* c : engine->channels)
        if (! c->usesDeviceInput)
            c->setMute (true);

    // Connection keys have the form "in:<device input>><node>:<node input>", as returned by
    // `connections`.
    const auto label = "strip[" + stereo->name.toStdString() + "]";
    EXPECT_EQ (connections (*engine).count ("in:2>" + label + ":0"), 0u) << "a 2-input device has no input 3";

    device = useFakeDevice ("Fake 4x2");
    ASSERT_NE (device, nullptr);
    const auto now = connections (*engine);
    EXPECT_EQ (now.count ("in:2>" + label + ":0"), 1u);
    EXPECT_EQ (now.count ("in:3>" + label + ":1"), 1u);

    // DC of 0.2 on input 2 and 0.4 on input 3. After six blocks the last output sample of each
    // side must be half its input: 0.1 on the left and 0.2 on the right.
    std::vector<std::vector<float>> inputs (4, std::vector<float> (256, 0.0f));
    std::fill (inputs[2].begin(), inputs[2].end(), 0.2f);
    std::fill (inputs[3].begin(), inputs[3].end(), 0.4f);
    const auto out = run (*device, inputs, 6);
    EXPECT_NEAR (out[0].back(), 0.2f * 0.5f, 1.0e-4f);
    EXPECT_NEAR (out[1].back(), 0.4f * 0.5f, 1.0e-4f);
}

// (JACK is a device type of the Linux build only.)
#if JUCE_JACK
TEST_F (EngineDevice, RunsOnARealJackDevice)
{
    // Runs only with a JACK server; without one, the test is skipped rather than failed.
    const auto name = jackDeviceName();
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server");

    engine.reset();
    // The session names the server's device as both input and output, so the engine opens JACK at
    // construction.
    writeSession ("<MVVSTHostSession><Audio><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"" + name
                  + "\" audioInputDeviceName=\"" + name + "\"/></Audio></MVVSTHostSession>");
    engine = std::make_unique<AudioEngine>();
    buildBridgeChannels (*engine, 2);

    auto* device = engine->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    // A JACK port counts as active once it is connected; the device learns of
    // the connections from the server later, on the message thread.
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        // Waits until every port the device names is active. Counting right after the open would
        // find ports that are not yet connected.
        return device->getActiveInputChannels().countNumberOfSetBits() == device->getInputChannelNames().size()
            && device->getActiveOutputChannels().countNumberOfSetBits() == device->getOutputChannelNames().size();
    }, 10000)) << device->getActiveInputChannels().countNumberOfSetBits() << " inputs and "
               << device->getActiveOutputChannels().countNumberOfSetBits() << " outputs active";

    // The monitor pair carries the multi-output fixture's DC: its strip's
    // meter moves only when device callbacks run the graph.
    auto* monitor = findChannel (*engine, u8 ("モニター"));
    // The monitor meter rising above 0.005 shows that the graph really runs inside the device's
    // callbacks.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return monitor->strip->peakL.load() > 0.005f; }, 5000));
    EXPECT_GT (engine->deviceManager.getCpuUsage(), 0.0);
}
#endif

// A saved state names an ASIO device that this system does not list. The engine must still end up
// with some device open, and not of the ASIO type.
TEST_F (EngineDevice, ForeignDeviceStateOpensTheDefaultDevice)
{
    // The default device: JACK's on Linux; Windows Audio's on Windows (under
    // Wine the null ALSA device of the test prefix).
   #if ! JUCE_WINDOWS
    if (jackDeviceName().isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server, so no default device to fall back to");
   #endif

    engine.reset();
    writeSession (R"(<MVVSTHostSession><Audio><DEVICESETUP deviceType="ASIO" audioOutputDeviceName="ASIO4ALL v2" audioInputDeviceName="ASIO4ALL v2" audioDeviceRate="44100.0"/></Audio></MVVSTHostSession>)");
    engine = std::make_unique<AudioEngine>();
    EXPECT_NE (engine->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_NE (engine->deviceManager.getCurrentAudioDeviceType(), "ASIO");
}

//==============================================================================
TEST_F (EngineDevice, SavedChannelsSurviveAScanThatNeverEndsAndAShutDown)
{
    // Starts from the saved session without building the channels, so the engine still holds only
    // the saved document.
    engine.reset();
    writeSession (savedChannels);
    engine = std::make_unique<AudioEngine>();
    // `room` is read from the session's root attribute, which is 5 here.
    EXPECT_EQ (engine->room, 5);

    // A device change while the start-up scan runs schedules a save.
    useFakeDevice ("Fake 2x2");
    // A running timer means a save is pending. The wait below allows up to 3 s for it to happen;
    // the checks that follow fail if it never does.
    EXPECT_TRUE (engine->isTimerRunning());
    testsupport::pumpUntil ([&] { return ! engine->isTimerRunning(); }, 3000);
    // The save wrote the four saved channels unchanged, although no channel was ever built.
    EXPECT_EQ (savedChannelNames(), juce::StringArray (u8 ("入力 1"), "Vocal", "Keys", "Drums"));
    ASSERT_NE (readSession()->getChildByName ("Audio"), nullptr) << "the device state is written";

    // Shut down before any channel was built.
    engine.reset();
    EXPECT_EQ (savedChannelNames(), juce::StringArray (u8 ("入力 1"), "Vocal", "Keys", "Drums"));
    EXPECT_DOUBLE_EQ (readSession()->getChildByName ("Master")->getDoubleAttribute ("gain"), 0.5);

    // The next start builds them.
    engine = std::make_unique<AudioEngine>();
    // Building now applies the saved attributes: Vocal's gain of 0.6, Keys' kind, Drums' member 2
    // and pan of -0.5, and the first channel's send off on input 1.
    buildBridgeChannels (*engine);
    auto* vocal = findChannel (*engine, "Vocal");
    ASSERT_NE (vocal, nullptr);
    EXPECT_FALSE (vocal->mono);
    EXPECT_EQ (vocal->inputCh, 0);
    EXPECT_FLOAT_EQ (vocal->strip->gain.load(), 0.6f);
    ASSERT_NE (findChannel (*engine, "Keys"), nullptr);
    EXPECT_EQ (findChannel (*engine, "Keys")->kind, (int) MixerChannel::Kind::midiInstrument);
    auto* drums = findChannel (*engine, "Drums");
    ASSERT_NE (drums, nullptr);
    EXPECT_EQ (drums->member, 2);
    EXPECT_FLOAT_EQ (drums->strip->pan.load(), -0.5f);
    EXPECT_FALSE (engine->channels[0]->send);
    EXPECT_EQ (engine->channels[0]->inputCh, 1);
    EXPECT_FLOAT_EQ (engine->masterStrip->gain.load(), 0.5f);
    // Keys must sit directly before the bridge channel.
    EXPECT_EQ (engine->channels.indexOf (findChannel (*engine, "Keys")) + 1,
               engine->channels.indexOf (engine->bridgeChannel));
}

TEST_F (EngineDevice, RescanAfterEditsKeepsTheEdits)
{
    // Builds the channels from the saved session, then edits them: removes Keys, adds Guitar,
    // renames Drums, adds two plug-ins with the second bypassed, adds a MIDI mapping and changes
    // the master gain.
    engine.reset();
    writeSession (savedChannels);
    engine = std::make_unique<AudioEngine>();
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");

    // Edits since start-up.
    engine->removeChannel (engine->channels.indexOf (findChannel (*engine, "Keys")));
    auto* guitar = engine->addAudioInputChannel();
    guitar->name = "Guitar";
    findChannel (*engine, "Drums")->name = "Percussion";
    auto* member3 = findChannel (*engine, u8 ("メンバー 3"));
    juce::String error;
    ASSERT_TRUE (member3->addPlugin (gain, error));
    ASSERT_TRUE (member3->addPlugin (gain, error));
    member3->setPluginBypassed (1, true);
    // Maps CC 11 to parameter 0 of member 3's first plug-in. The check after the rescan looks the
    // mapping up by the new node.
    engine->midiLearn.assignMapping (11, member3->pluginNodes[0], 0);
    engine->masterStrip->gain.store (0.25f);

    // A full rescan ends with the channels built again.
    juce::String status;
    // A full rescan rebuilds the channels, and every edit above must survive it rather than being
    // replaced by the file's content.
    ASSERT_TRUE (engine->configureMultiout (status)) << status;

    EXPECT_EQ (findChannel (*engine, "Keys"), nullptr);
    EXPECT_NE (findChannel (*engine, "Guitar"), nullptr);
    EXPECT_NE (findChannel (*engine, "Percussion"), nullptr);
    EXPECT_EQ (findChannel (*engine, "Drums"), nullptr);
    member3 = findChannel (*engine, u8 ("メンバー 3"));
    ASSERT_EQ (member3->pluginNodes.size(), 2);
    EXPECT_FALSE (member3->isPluginBypassed (0));
    EXPECT_TRUE (member3->isPluginBypassed (1));
    EXPECT_EQ (engine->midiLearn.getCcForParameter (member3->pluginNodes[0], 0), 11);
    EXPECT_FLOAT_EQ (engine->masterStrip->gain.load(), 0.25f);

    // A document put in place by a band load is applied, not overwritten.
    auto band = juce::parseXML (savedChannels);
    // A document set by `replaceKeptSession` wins over the current edits at the next configure:
    // Keys comes back and Guitar goes.
    engine->replaceKeptSession (std::move (band));
    ASSERT_TRUE (engine->configureMultiout (status));
    EXPECT_NE (findChannel (*engine, "Keys"), nullptr);
    EXPECT_EQ (findChannel (*engine, "Guitar"), nullptr);
}

//==============================================================================
namespace
{
    // A node that only counts how often the graph builds a render sequence:
    // each build asks every node whether it produces MIDI.
    struct BuildCounter : NeutralProcessor
    {
        // No buses at all; the node is never wired, so it exists only to be asked during builds.
        BuildCounter() : NeutralProcessor (BusesProperties()) {}
        const juce::String getName() const override { return "BuildCounter"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        // Only calls on the message thread are counted, so that the audio thread asking the same
        // question never adds to the count.
        bool producesMidi() const override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++calls;
            return false;
        }

        // Mutable because `producesMidi` is const. It is reset by the test before each measured
        // step.
        mutable int calls = 0;
    };
}

TEST_F (EngineDevice, EachOperationPublishesTheGraphOnce)
{
    useFakeDevice ("Fake 4x2");
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");
    // Lets pending publishes finish, so that the calibration below starts from a quiet graph.
    testsupport::pumpFor (50);

    auto probe = std::make_unique<BuildCounter>();
    auto* counter = probe.get();
    engine->graph.addNode (std::move (probe));
    testsupport::pumpFor (50);

    // One build, for calibration.
    counter->calls = 0;
    // Used as one build, to learn how many times a single build asks this node. Only this node's
    // own calls are counted, so adding other nodes later does not change that figure.
    engine->graph.removeIllegalConnections();
    const int perBuild = counter->calls;
    ASSERT_GT (perBuild, 0);

    // Looks the channel up on each call, because the actions below add and remove channels.
    auto member = [&] { return findChannel (*engine, u8 ("メンバー 1")); };
    juce::String error;
    struct Case
    {
        const char* what;
        std::function<void()> action;
    };
    // The order matters: the first plug-in is added before it is moved, bypassed and removed.
    // "reset members" resets the counter inside its own action, so the plug-in it adds first is
    // not counted.
    const Case cases[] = {
        { "add audio input", [&] { engine->addAudioInputChannel(); } },
        { "add MIDI instrument", [&] { engine->addMidiInstrumentChannel(); } },
        { "add plug-in", [&] { member()->addPlugin (gain, error); } },
        { "add second plug-in", [&] { member()->addPlugin (gain, error); } },
        { "move plug-in", [&] { member()->movePlugin (0, 1); } },
        { "bypass plug-in", [&] { member()->setPluginBypassed (0, true); } },
        { "remove plug-in", [&] { member()->removePlugin (0); } },
        { "send change", [&] { engine->channels[0]->send = false; engine->reconnectChannelOutput (engine->channels[0]); } },
        { "desktop sending", [&] { engine->setDesktopLoopbackEnabled (true); } },
        { "rebuild", [&] { engine->rebuildConnections(); } },
        { "remove channel", [&] { engine->removeChannel (1); } },
        { "reset members", [&] { member()->addPlugin (gain, error); testsupport::pumpFor (20); counter->calls = 0; engine->resetMembers(); } },
        { "configure", [&] { juce::String s; engine->configureMultiout (s); } },
        { "reset all", [&] { engine->resetAllSettings(); } },
    };

    for (auto& c : cases)
    {
        // Lets the previous action's asynchronous work settle before the count is reset.
        testsupport::pumpFor (20);
        counter->calls = 0;
        c.action();
        // The ratio in the message shows how many builds an action caused, for example 2 when it
        // published twice.
        EXPECT_EQ (counter->calls, perBuild) << c.what << ": " << counter->calls / (double) perBuild << " builds";
    }
    // Switches desktop sending off again, since the "desktop sending" case switched it on.
    engine->setDesktopLoopbackEnabled (false);
}

TEST_F (EngineDevice, AudioNeverPlaysAHalfMadeRouting)
{
    auto* device = useFakeDevice ("Fake 4x2");
    buildBridgeChannels (*engine, 1);
    // The first channel's send is switched off, and its steady output level on channel 0 is taken
    // as the reference.
    engine->channels[0]->send = false;
    engine->rebuildConnections();
    const auto inputs = dcInputs (4, 256, 0, 0.5f);
    const auto steady = run (*device, inputs, 6)[0].back();
    ASSERT_GT (steady, 0.1f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, gaps { 0 };
    // This thread plays blocks back to back while the message thread keeps rewiring. A block that
    // differs from the steady value by more than 1e-3 in any sample counts as one gap.
    std::thread audio ([&]
    {
        while (! stop)
        {
            const auto out = device->process (inputs);
            for (float s : out[0])
                if (std::abs (s - steady) > 1.0e-3f)
                {
                    ++gaps;
                    break;
                }
            ++blocks;
        }
    });

    // Rewires for 1.5 s, handling messages for 1 ms between rounds so that asynchronous publishing
    // can run.
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        engine->rebuildConnections();
        engine->reconnectChannelChain (engine->channels[0]);
        testsupport::pumpFor (1);
    }
    stop = true;
    audio.join();

    // More than 100 blocks ensures the gap check actually overlapped with many rewirings.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (gaps.load(), 0) << "blocks that played a partial routing";
}

//==============================================================================
TEST_F (EngineDevice, SettingsFilesReadAtStart)
{
    // Each case gives the contents of the stream-gain file and the play-from-RAM file (null means
    // no file), and the values the engine should read from them.
    struct Case
    {
        const char* streamGain;   // nullptr: no file
        const char* playRam;
        float expectedDb, expectedGain;
        bool expectedRam;
    };
    // -70 dB gives 10^(-70/20) = 10^-3.5, and +12 dB gives 10^0.6. "inf" and "nan" fall back to 0
    // dB, that is a gain of 1. A RAM file of "0", even with spaces around it, turns RAM playback
    // off, while "yes", an empty file or no file leaves it on.
    const Case cases[] = {
        { nullptr, nullptr, 0.0f, 1.0f, true },
        // Levels are capped at +12 dB; quiet ones stay as read, and at or
        // below -100 dB the stream is silent.
        { "-120", "0", -120.0f, 0.0f, false },
        { "-100", "0", -100.0f, 0.0f, false },
        { "-70", "1", -70.0f, std::pow (10.0f, -3.5f), true },
        { "30", "1", 12.0f, std::pow (10.0f, 0.6f), true },
        { "760", "1", 12.0f, std::pow (10.0f, 0.6f), true },
        { "-6.50", "yes", -6.5f, std::pow (10.0f, -0.325f), true },
        { "inf", "", 0.0f, 1.0f, true },
        { "nan", " 0 \r\n", 0.0f, 1.0f, false },
        { "1e300", "0", 12.0f, std::pow (10.0f, 0.6f), false },
    };

    for (auto& c : cases)
    {
        engine.reset();
        // Clears the profile, so that no file from an earlier case is read.
        testsupport::resetProfile();
        getAppDataFolder().createDirectory();
        if (c.streamGain != nullptr)
            getStreamGainFile().replaceWithText (c.streamGain);
        if (c.playRam != nullptr)
            getPlayRamFile().replaceWithText (c.playRam);

        engine = std::make_unique<AudioEngine>();
        const auto what = juce::String (c.streamGain != nullptr ? c.streamGain : "none") + " / "
                        + (c.playRam != nullptr ? c.playRam : "none");
        EXPECT_FLOAT_EQ (engine->streamGainDb, c.expectedDb) << what;
        // The tolerance is relative to the expected gain, plus 1e-9 so that the silent cases,
        // where 0 is expected, still compare.
        EXPECT_NEAR (engine->streamOutput.gain.load(), c.expectedGain, 1.0e-4f * c.expectedGain + 1.0e-9f) << what;
        EXPECT_TRUE (std::isfinite (engine->streamOutput.gain.load())) << what;
        EXPECT_EQ (engine->playFromRam, c.expectedRam) << what;
    }
}

TEST_F (EngineDevice, SettingsWrittenWhenChanged)
{
    struct Case
    {
        float set;
        float expectedDb;
        const char* expectedText;
    };
    // Values set at run time are clamped to the range -48 dB to +12 dB. A NaN becomes 0 dB, and
    // the file holds two decimals, for example -100 becomes "-48.00".
    const Case cases[] = {
        { 20.0f, 12.0f, "12.00" },
        { -6.5f, -6.5f, "-6.50" },
        { -100.0f, -48.0f, "-48.00" },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, "0.00" },
    };
    for (auto& c : cases)
    {
        engine->setStreamGainDb (c.set);
        EXPECT_FLOAT_EQ (engine->streamGainDb, c.expectedDb) << c.expectedText;
        // The linear gain always follows from the stored dB value, for example 10^(-6.5/20) for
        // -6.5 dB.
        EXPECT_NEAR (engine->streamOutput.gain.load(), std::pow (10.0f, c.expectedDb / 20.0f), 1.0e-5f);
        EXPECT_EQ (getStreamGainFile().loadFileAsString(), c.expectedText);
    }

    engine->setPlayFromRam (false);
    EXPECT_FALSE (engine->playFromRam);
    EXPECT_EQ (getPlayRamFile().loadFileAsString(), "0");
    engine->setPlayFromRam (true);
    EXPECT_EQ (getPlayRamFile().loadFileAsString(), "1");

    struct Listener : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } listener;
    engine->addChangeListener (&listener);
    // An output name that matches no device is still stored and written to the file, while the
    // stream output stays closed.
    engine->setStreamDevice ("No Such Output");
    EXPECT_EQ (engine->streamDeviceName, "No Such Output");
    EXPECT_EQ (getStreamDeviceFile().loadFileAsString(), "No Such Output");
    EXPECT_FALSE (engine->streamOutput.deviceOpen.load());
    engine->setStreamDevice ({});
    EXPECT_EQ (getStreamDeviceFile().loadFileAsString(), "");
    // Change messages are delivered asynchronously, so the listener sees them only after the
    // message loop runs.
    testsupport::pumpFor (20);
    EXPECT_GT (listener.count, 0);
    engine->removeChangeListener (&listener);
}

namespace
{
    // A device type whose one device, "Fake 4x2", opens only when the test lets
    // it: as a sound server's device that waits for its first block.
    struct GatedOpening
    {
        // A manual-reset event: once signalled it stays open for every later wait, until `reset`
        // closes it again.
        juce::WaitableEvent release { true };
        // Set on the opening thread and polled by the test on the message thread, so it is atomic.
        // The thread fields are written before it and read only after it is seen as true.
        std::atomic<bool> entered { false };
        juce::String threadName;
        bool onMessageThread = true;
    };

    class GatedDevice : public FakeAudioDevice
    {
    public:
        GatedDevice (GatedOpening& g) : FakeAudioDevice ("Fake 4x2", 4, 2, "Gated"), gate (g) {}

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
        {
            // Records where the open runs, so the test can check that it is neither the message
            // thread nor left unnamed.
            gate.onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            gate.threadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName()
                                                                          : juce::String();
            gate.entered = true;
            // The open blocks here until the test releases it, or for at most 20 s, and only then
            // opens the device for real.
            gate.release.wait (20000);
            return FakeAudioDevice::open (ins, outs, rate, block);
        }

        GatedOpening& gate;
    };

    class GatedType : public FakeAudioDeviceType
    {
    public:
        explicit GatedType (GatedOpening& g) : FakeAudioDeviceType ("Gated", { "Fake 4x2" }), gate (g) {}

        // Whichever name is given, only "Fake 4x2" yields a gated device; any other name yields
        // null.
        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
        {
            const auto name = output.isNotEmpty() ? output : input;
            return name == "Fake 4x2" ? new GatedDevice (gate) : nullptr;
        }

        GatedOpening& gate;
    };

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
}

// The program opens its device in the background: the engine is built, builds
// its channels and keeps the message thread answering while the device takes
// its time to open; then it takes the device as a start-up open would (every
// channel on, the callbacks in place) and tells its views.
TEST_F (EngineDevice, ABackgroundStartOpensTheDeviceWhileTheMessageThreadWorks)
{
    // Destroys the fixture's engine, and with it the device it found, before the background start
    // begins.
    engine.reset();
    // The fixture's engine saved the device it found (Windows Audio under
    // Wine); this start has none kept, as a first start.
    getSessionFile().deleteFile();
    GatedOpening gate;
    int announced = 0;
    {
        // The engine installs the gated type through the constructor's hook, before it begins
        // opening in the background.
        AudioEngine background (AudioEngine::DeviceStart::inBackground,
                                [&] (juce::AudioDeviceManager& m) { m.addAudioDeviceType (std::make_unique<GatedType> (gate)); });
        background.onDeviceOpened = [&] { ++announced; };
        ChangeCounter changes;
        background.addChangeListener (&changes);

        // The constructor returned with the device still opening, on a thread
        // of its own that a profiler can name.
        EXPECT_TRUE (background.isDeviceOpening());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return gate.entered.load(); }));
        // The opener ran on a thread of its own, named "device opener", and not on the message
        // thread.
        EXPECT_FALSE (gate.onMessageThread);
        EXPECT_EQ (gate.threadName, "device opener");

        // Meanwhile the message thread answers, and the engine works as one
        // without a device: its channels are built, a channel added.
        bool answered = false;
        // A callback posted now runs during the 100 ms pump, which shows the message thread is not
        // held up by the open.
        juce::MessageManager::callAsync ([&] { answered = true; });
        testsupport::pumpFor (100);
        EXPECT_TRUE (answered);
        EXPECT_TRUE (background.isDeviceOpening());
        // Without a device, the engine reports 48 kHz and two inputs.
        EXPECT_EQ (background.getSampleRate(), 48000.0);
        EXPECT_EQ (background.getNumInputChannels(), 2);
        buildBridgeChannels (background);
        ASSERT_NE (background.addAudioInputChannel(), nullptr);
        EXPECT_EQ (announced, 0);
        // A save meanwhile keeps the kept device state (there is none yet).
        EXPECT_TRUE (background.saveSession());
        ASSERT_NE (readSession(), nullptr);
        EXPECT_EQ (readSession()->getChildByName ("Audio"), nullptr);

        const int changesBefore = changes.count;
        // Releases the open. The engine then takes the device, announces it once and notifies its
        // change listeners.
        gate.release.signal();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! background.isDeviceOpening(); }));
        testsupport::pumpFor (50);

        EXPECT_EQ (announced, 1);
        EXPECT_GT (changes.count, changesBefore) << "the views learn of the device";
        auto* device = background.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), "Fake 4x2");
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 4);
        EXPECT_TRUE (device->isPlaying()) << "the engine's callback runs the device";
        EXPECT_EQ (background.getNumInputChannels(), 4);
        EXPECT_EQ (background.lastDeviceName, "Fake 4x2");

        // Saved now with the device's state.
        EXPECT_TRUE (background.saveSession());
        auto saved = readSession();
        ASSERT_NE (saved, nullptr);
        ASSERT_NE (saved->getChildByName ("Audio"), nullptr);
        EXPECT_EQ (saved->getChildByName ("Audio")->getFirstChildElement()->getStringAttribute ("audioOutputDeviceName"),
                   "Fake 4x2");
        background.removeChangeListener (&changes);
    }

    // An engine that goes while its device still opens waits for the opening
    // and then closes the device in order.
    gate.release.reset();
    gate.entered = false;
    std::thread releaser;
    {
        AudioEngine background (AudioEngine::DeviceStart::inBackground,
                                [&] (juce::AudioDeviceManager& m) { m.addAudioDeviceType (std::make_unique<GatedType> (gate)); });
        background.onDeviceOpened = [&] { ++announced; };
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return gate.entered.load(); }));
        // The engine's destructor waits for the opening on this thread, so another thread must
        // release the gate; it does so after 200 ms.
        releaser = std::thread ([&] { juce::Thread::sleep (200); gate.release.signal(); });
    }
    releaser.join();
    testsupport::pumpFor (50);
    // `announced` still holds 1 from the first engine, so the destroyed engine added no
    // announcement.
    EXPECT_EQ (announced, 1) << "nothing is announced by an engine that is gone";
}
