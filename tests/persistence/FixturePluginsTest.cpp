// The VST3 fixture plug-ins, loaded the way the program loads a user's plug-in
// after a scan: they must behave as the other tests rely on.
#include "tests/persistence/ScanTestHelpers.h"
#include "tests/support/FixtureProbe.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unistd.h>
#if JUCE_LINUX
 #include <sys/syscall.h>
#endif

using testsupport::ProfileTest;

namespace
{
    // Every test prepares and processes with this block length, and reads the block's last sample
    // at blockSize - 1.
    constexpr int blockSize = 64;

    // Returns the first parameter whose name, cut to 64 characters, equals the given name, or
    // nullptr when no parameter matches.
    juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (64) == name)
                return param;
        return nullptr;
    }

    // Returns the state as a block so that two states can be compared byte for byte with ==.
    juce::MemoryBlock pluginStateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    // Writes the i-th value into every sample of channel i, so the list must not hold more values
    // than the buffer has channels. Channels beyond the list keep what they held.
    void fillConstant (juce::AudioBuffer<float>& buffer, std::initializer_list<float> values)
    {
        int ch = 0;
        for (auto v : values)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch++), v, buffer.getNumSamples());
    }
}

// Each test gets a fresh library that knows the four fixture types by name.
class FixturePlugins : public ProfileTest
{
protected:
    static void SetUpTestSuite()
    {
        // Clears the variable once before any test, so a value left in the shell's environment
        // cannot change the bus count of "Test Bridge Multiout".
        unsetenv ("MORVADE_TEST_MULTIOUT_BUSES");
    }

    void SetUp() override
    {
        ProfileTest::SetUp();
        library = scantest::libraryKnowing ({ "Test Bridge Send", "Test Bridge Multiout", "Test Gain", "Test Synth" });
    }

    void TearDown() override
    {
        // A case of the multiout test leaves the variable set; clearing it here keeps it away from
        // later tests.
        unsetenv ("MORVADE_TEST_MULTIOUT_BUSES");
    }

    std::unique_ptr<PluginLibrary> library;
};

TEST_F (FixturePlugins, ScannedShapes)
{
    struct Case { const char* name; int inputs; int outputs; bool instrument; bool midi; bool editor; };
    const Case cases[] = {
        { "Test Bridge Send",     2,  2, false, false, false },
        { "Test Bridge Multiout", 0, 16, false, false, false },
        { "Test Gain",            2,  2, false, false, true },
        { "Test Synth",           0,  2, true,  true,  false },
    };
    for (auto& c : cases)
    {
        auto instance = scantest::instantiate (*library, c.name);
        ASSERT_NE (instance, nullptr) << c.name;
        // Buses are enabled before the channel counts are read, because the totals count only
        // enabled buses.
        instance->enableAllBuses();
        EXPECT_EQ (instance->getName(), c.name);
        EXPECT_EQ (instance->getTotalNumInputChannels(), c.inputs) << c.name;
        // The multiout's 16 is 8 stereo buses × 2, the count it has with the variable unset.
        EXPECT_EQ (instance->getTotalNumOutputChannels(), c.outputs) << c.name;
        EXPECT_EQ (instance->acceptsMidi(), c.midi) << c.name;
        // Whether a type is an instrument comes from the scanned description, not from the
        // instance.
        EXPECT_EQ (scantest::findType (*library, c.name)->isInstrument, c.instrument) << c.name;
        EXPECT_EQ (instance->hasEditor(), c.editor) << c.name;
    }

    // The MIDI-learn list's tests need a plug-in with six named parameters;
    // the host adds the bypass parameter.
    auto gain = scantest::instantiate (*library, "Test Gain");
    ASSERT_NE (gain, nullptr);
    juce::StringArray names;
    for (auto* parameter : gain->getParameters())
        names.add (parameter->getName (40));
    // Six names come from the plug-in; "Bypass" is the host's and comes last.
    EXPECT_EQ (names, juce::StringArray ({ "Gain", "Invert", "Aux", "Tone", "Width", "Mix", "Bypass" }));
}

TEST_F (FixturePlugins, MultioutHasTheStereoBusCountTheEnvironmentAsksFor)
{
    struct Case { const char* env; int buses; };
    // Unset or out-of-range values ("0", "many") give the default of 8 buses; "16" and "1" are
    // taken as they are.
    const Case cases[] = {
        { nullptr, 8 },
        { "16",    16 },
        { "1",     1 },
        { "0",     8 },    // out of range: the default
        { "many",  8 },
    };
    for (auto& c : cases)
    {
        // The variable is set before instantiate, so each new instance sees this case's value;
        // overwrite flag 1 replaces the previous case's value.
        if (c.env != nullptr)
            setenv ("MORVADE_TEST_MULTIOUT_BUSES", c.env, 1);
        else
            unsetenv ("MORVADE_TEST_MULTIOUT_BUSES");

        auto instance = scantest::instantiate (*library, "Test Bridge Multiout");
        ASSERT_NE (instance, nullptr);
        instance->enableAllBuses();
        // Names the case in failure messages, "env unset" when the variable is cleared.
        const auto label = juce::String ("env ") + (c.env ? c.env : "unset");

        // This is an ASSERT, so the per-bus loop below never runs against a bus count that differs
        // from the case.
        ASSERT_EQ (instance->getBusCount (false), c.buses) << label;
        for (int b = 0; b < c.buses; ++b)
            EXPECT_EQ (instance->getChannelCountOfBus (false, b), 2) << label << " bus " << b;
        EXPECT_EQ (instance->getBusCount (true), 0) << label;

        // Every output channel carries 0.01 x (channel + 1).
        const int channels = instance->getTotalNumOutputChannels();
        // For example, 16 buses give 32 channels.
        ASSERT_EQ (channels, 2 * c.buses) << label;
        instance->prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        // The buffer starts silent, so the values read afterwards are only what the plug-in wrote.
        buffer.clear();
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
        {
            // Channel 0 expects 0.01 and channel 31 expects 0.32. Checking the first and the last
            // sample shows the value holds across the block.
            EXPECT_NEAR (buffer.getSample (ch, 0), 0.01f * (float) (ch + 1), 1.0e-6f) << label << " channel " << ch;
            EXPECT_NEAR (buffer.getSample (ch, blockSize - 1), 0.01f * (float) (ch + 1), 1.0e-6f) << label;
        }
        // Resources are released before the next case builds a new instance.
        instance->releaseResources();
    }
}

TEST_F (FixturePlugins, GainScalesByItsParametersAndRestoresItsState)
{
    auto gain = scantest::instantiate (*library, "Test Gain");
    ASSERT_NE (gain, nullptr);
    auto* level = parameterNamed (*gain, "Gain");
    auto* invert = parameterNamed (*gain, "Invert");
    auto* aux = parameterNamed (*gain, "Aux");
    // All three parameters are checked before any of them is used.
    ASSERT_TRUE (level != nullptr && invert != nullptr && aux != nullptr);
    EXPECT_TRUE (level->isAutomatable());

    gain->prepareToPlay (48000.0, blockSize);
    // The left input is 0.5 and the right input is -1.0, so the left output is 0.5 × level,
    // negated when invert is 1, and the right is -2 × the left. For level 0.5 with invert on, left
    // is -0.25 and right is 0.5.
    struct Case { float level; float invert; float expectedLeft; };
    const Case cases[] = {
        { 1.0f,  0.0f,  0.5f },
        { 0.5f,  0.0f,  0.25f },
        { 0.5f,  1.0f, -0.25f },
        { 0.0f,  0.0f,  0.0f },
    };
    juce::MidiBuffer midi;
    for (auto& c : cases)
    {
        level->setValueNotifyingHost (c.level);
        invert->setValueNotifyingHost (c.invert);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillConstant (buffer, { 0.5f, -1.0f });
        // The parameter reaches the plug-in with the next block.
        gain->processBlock (buffer, midi);
        // The first block overwrote the buffer in place, so it is filled again before the block
        // that is measured.
        fillConstant (buffer, { 0.5f, -1.0f });
        gain->processBlock (buffer, midi);
        EXPECT_NEAR (buffer.getSample (0, blockSize - 1), c.expectedLeft, 1.0e-5f) << c.level << " " << c.invert;
        EXPECT_NEAR (buffer.getSample (1, blockSize - 1), -2.0f * c.expectedLeft, 1.0e-5f);
    }

    // Its state (which carries every byte value, 0x00 and 0xFF too) restores
    // the parameters exactly in a new instance.
    level->setValueNotifyingHost (0.3f);
    invert->setValueNotifyingHost (1.0f);
    aux->setValueNotifyingHost (0.7f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // One block carries the last parameter changes into the plug-in before its state is taken.
    gain->processBlock (buffer, midi);
    gain->releaseResources();
    const auto saved = pluginStateOf (*gain);

    auto restored = scantest::instantiate (*library, "Test Gain");
    ASSERT_NE (restored, nullptr);
    // A fresh instance, with none of the first one's values, receives the saved state.
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (parameterNamed (*restored, "Gain")->getValue(), 0.3f, 1.0e-6f);
    EXPECT_EQ (parameterNamed (*restored, "Invert")->getValue(), 1.0f);
    EXPECT_NEAR (parameterNamed (*restored, "Aux")->getValue(), 0.7f, 1.0e-6f);
    // Saving the restored instance again must give back the same bytes.
    EXPECT_EQ (pluginStateOf (*restored), saved);
}

TEST_F (FixturePlugins, SynthOutputShowsTheHeldNotes)
{
    auto synth = scantest::instantiate (*library, "Test Synth");
    ASSERT_NE (synth, nullptr);
    synth->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Note 60 is on from sample 0 and note 64 from sample 10; controller 7 arrives at 20 and note
    // 64 is released at 40.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 20);
    midi.addEvent (juce::MidiMessage::noteOff (2, 64), 40);
    synth->processBlock (buffer, midi);

    struct Case { int sample; float left; float right; };
    // The expectations read the left channel as 0.1 per held note and the right as the latest held
    // note / 128. Sample 15 has both notes (0.2, 64/128); samples 5 and 50 hold only note 60.
    const Case cases[] = {
        { 5,  0.1f, 60.0f / 128.0f },
        { 15, 0.2f, 64.0f / 128.0f },
        { 50, 0.1f, 60.0f / 128.0f },
    };
    for (auto& c : cases)
    {
        EXPECT_NEAR (buffer.getSample (0, c.sample), c.left, 1.0e-6f) << c.sample;
        EXPECT_NEAR (buffer.getSample (1, c.sample), c.right, 1.0e-6f) << c.sample;
    }

    auto probe = testsupport::readFixtureProbe (*synth);
    ASSERT_NE (probe, nullptr);
    EXPECT_EQ (probe->getIntAttribute ("noteOns"), 2);
    EXPECT_EQ (probe->getIntAttribute ("noteOffs"), 1);
    EXPECT_EQ (probe->getIntAttribute ("controllers"), 1);
    // The controller counts as one event; after the note-off at sample 40, one note is still held.
    EXPECT_EQ (probe->getIntAttribute ("held"), 1);

    // A reset releases the held notes and clears the counts.
    testsupport::resetFixtureProbe (*synth);
    midi.clear();
    // With no MIDI, a silent first sample shows that the reset released note 60.
    synth->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    probe = testsupport::readFixtureProbe (*synth);
    ASSERT_NE (probe, nullptr);
    EXPECT_EQ (probe->getIntAttribute ("noteOns"), 0);
    EXPECT_EQ (probe->getIntAttribute ("held"), 0);
    synth->releaseResources();
}

TEST_F (FixturePlugins, SendReportsWhatItReceived)
{
    auto send = scantest::instantiate (*library, "Test Bridge Send");
    ASSERT_NE (send, nullptr);
    send->prepareToPlay (48000.0, blockSize);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> buffer (2, blockSize);
    // The peaks come from this first block: 0.3, and 0.6 as the magnitude of -0.6.
    fillConstant (buffer, { 0.3f, -0.6f });
    send->processBlock (buffer, midi);
    fillConstant (buffer, { 0.1f, 0.2f });
    send->processBlock (buffer, midi);
    // The second block's values become the "last" values; the right channel's 0.2 is passed
    // through unchanged.
    EXPECT_NEAR (buffer.getSample (1, 0), 0.2f, 1.0e-6f) << "passes its input on";

    auto probe = testsupport::readFixtureProbe (*send);
    ASSERT_NE (probe, nullptr);
    EXPECT_TRUE (probe->hasTagName ("SendProbe"));
    EXPECT_NEAR (probe->getDoubleAttribute ("peakL"), 0.3, 1.0e-6);
    EXPECT_NEAR (probe->getDoubleAttribute ("peakR"), 0.6, 1.0e-6);
    EXPECT_NEAR (probe->getDoubleAttribute ("lastL"), 0.1, 1.0e-6);
    EXPECT_NEAR (probe->getDoubleAttribute ("lastR"), 0.2, 1.0e-6);
    // Two blocks of 64 frames, so "128".
    EXPECT_EQ (probe->getStringAttribute ("frames"), juce::String (2 * blockSize));
    EXPECT_EQ (probe->getStringAttribute ("bypassedFrames"), "0");

    // Bypassed by the host: the plug-in says so.
    auto* bypass = send->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    // As with the gain's parameters, bypass reaches the plug-in with a later block, so two blocks
    // are processed.
    send->processBlock (buffer, midi);
    send->processBlock (buffer, midi);
    probe = testsupport::readFixtureProbe (*send);
    ASSERT_NE (probe, nullptr);
    EXPECT_GT (probe->getStringAttribute ("bypassedFrames").getLargeIntValue(), 0);
    // Bypassed frames must be counted and the last block must be flagged as bypassed.
    EXPECT_EQ (probe->getIntAttribute ("lastBlockBypassed"), 1);

    testsupport::resetFixtureProbe (*send);
    probe = testsupport::readFixtureProbe (*send);
    ASSERT_NE (probe, nullptr);
    // After the reset, both the frame count and the peaks start from zero again.
    EXPECT_EQ (probe->getStringAttribute ("frames"), "0");
    EXPECT_EQ (probe->getDoubleAttribute ("peakL"), 0.0);
    send->releaseResources();
}

#if JUCE_LINUX
namespace
{
    // The threads of this process by id, with their names.
    std::map<int, juce::String> threadsOfThisProcess()
    {
        std::map<int, juce::String> result;
        // Each directory under /proc/self/task is named by a thread id; its "comm" file holds that
        // thread's name followed by a newline, which is trimmed away.
        for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            result[task.getFileName().getIntValue()] = task.getChildFile ("comm").loadFileAsString().trim();
        return result;
    }

    // The system call a thread sleeps in: its number, or -1 while it runs.
    int systemCallOf (int tid)
    {
        const auto text = juce::File ("/proc/self/task/" + juce::String (tid) + "/syscall").loadFileAsString().trim();
        // The file reads "running" while the thread runs; otherwise its first field is the system
        // call number. An empty read also gives -1.
        return text.startsWith ("running") || text.isEmpty() ? -1 : text.upToFirstOccurrenceOf (" ", false, false).getIntValue();
    }

    // Waiting on descriptors means poll or ppoll. SYS_poll is guarded because some Linux
    // architectures define only SYS_ppoll.
    bool isWaitForDescriptors (int call)
    {
       #ifdef SYS_poll
        if (call == SYS_poll)
            return true;
       #endif
        return call == SYS_ppoll;
    }
}

// On Linux a loaded plug-in module brings a message thread of its own into the host's
// process. It carries a name, so that a profiler shows whose it is, and with no
// message to handle it sleeps on its descriptors (the message queue, the X
// connection) instead of in a short sleep from which it looks again.
TEST_F (FixturePlugins, APluginsMessageThreadIsNamedAndWaitsForMessages)
{
    auto send = scantest::instantiate (*library, "Test Bridge Send");
    // Two different modules are loaded, and the test expects two named message threads from them.
    auto multiout = scantest::instantiate (*library, "Test Bridge Multiout");
    ASSERT_NE (send, nullptr);
    ASSERT_NE (multiout, nullptr);

    const auto processName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    // The main thread's id equals the process id, so it is excluded from the unnamed list.
    const int self = (int) ::getpid();
    const auto threads = threadsOfThisProcess();
    std::vector<int> pluginThreads;
    juce::StringArray unnamed;
    for (auto& [tid, name] : threads)
    {
        // A Linux thread starts with its creator's name, so any thread other than the main one
        // that still carries the process name never set a name of its own.
        if (name == "plugin messages")
            pluginThreads.push_back (tid);
        else if (tid != self && name == processName)
            unnamed.add (juce::String (tid));
    }
    EXPECT_EQ (pluginThreads.size(), 2u) << "one named message thread per loaded module";
    EXPECT_TRUE (unnamed.isEmpty()) << "threads without a name of their own: " << unnamed.joinIntoString (", ");

    // Looked at now and then while nothing happens: a thread that polls its
    // queue every millisecond is found in its sleep nearly every time, one that
    // waits for its descriptors always in that wait (or, rarely, running).
    for (int look = 0; look < 20; ++look)
    {
        // Twenty looks, 10 ms apart, cover about 200 ms of idle time.
        for (auto tid : pluginThreads)
        {
            const auto call = systemCallOf (tid);
            // -1 means the thread was found running (or its syscall file read empty); any other
            // call than poll or ppoll counts as a failure.
            EXPECT_TRUE (call == -1 || isWaitForDescriptors (call))
                << "plug-in message thread " << tid << " sleeps in system call " << call;
        }
        juce::Thread::sleep (10);
    }
}
#endif
