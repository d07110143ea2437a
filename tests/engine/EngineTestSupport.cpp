/*
 * Helpers for engine tests that register the VST3 fixture bundles in an AudioEngine's known-plugin
 * list, turn its processor graph into readable label strings for set comparisons, point the
 * process at or away from JACK servers, and build DC input blocks. EngineTest gives each test a
 * new AudioEngine after the profile set-up and frees it in TearDown. useFakeDevice and run then
 * push audio through a FakeAudioDevice by calling its process directly. nodeLabel checks the
 * engine's fixed nodes before the channels' strip, tap and plug-in nodes, so connections and
 * stripDestinations use one naming.
 */
#include "EngineTestSupport.h"

#include "persistence/AppDataPaths.h"
#include "tests/support/FixtureProbe.h"

#include <cstdlib>
#include <filesystem>

namespace enginetest
{
    // Linear search by format name that returns null when no format named "VST3" is registered;
    // both callers then record a failure and return an empty description.
    static juce::AudioPluginFormat* vst3Format (AudioEngine& engine)
    {
        for (int i = 0; i < engine.formatManager.getNumFormats(); ++i)
            if (engine.formatManager.getFormat (i)->getName() == "VST3")
                return engine.formatManager.getFormat (i);
        return nullptr;
    }

    juce::PluginDescription knowFixture (AudioEngine& engine, const juce::String& bundleName)
    {
        auto* format = vst3Format (engine);
        EXPECT_NE (format, nullptr);
        if (format == nullptr)
            return {};

        juce::OwnedArray<juce::PluginDescription> found;
        // scanAndAddFile both adds the types to knownPlugins and fills `found`; false asks for a
        // rescan even when the list already holds this file.
        engine.knownPlugins.scanAndAddFile (testsupport::vst3Module (testsupport::fixturePlugin (bundleName)).getFullPathName(),
                                            false, found, *format);
        EXPECT_FALSE (found.isEmpty()) << bundleName;
        // Only the first type is returned, or an empty description once EXPECT_FALSE has recorded
        // that the scan found none.
        return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
    }

    juce::PluginDescription knowFixtureAs (AudioEngine& engine, const juce::String& bundleName,
                                           const juce::String& name)
    {
        auto* format = vst3Format (engine);
        EXPECT_NE (format, nullptr);
        if (format == nullptr)
            return {};

        juce::OwnedArray<juce::PluginDescription> found;
        // findAllTypesForFile only reads the bundle and leaves the known list alone, so the
        // renamed copy added below is the only entry, under a name the bundle itself does not
        // report.
        format->findAllTypesForFile (found, testsupport::vst3Module (testsupport::fixturePlugin (bundleName)).getFullPathName());
        EXPECT_FALSE (found.isEmpty()) << bundleName;
        if (found.isEmpty())
            return {};

        auto description = *found.getFirst();
        description.name = name;
        engine.knownPlugins.addType (description);
        return description;
    }

    // The count goes through the environment, so it holds for the whole process until the next
    // call overwrites it.
    void setMultioutBuses (int stereoBuses)
    {
        ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", juce::String (stereoBuses).toRawUTF8(), 1);
    }

    // The bus count is set before either fixture is known and before configureMultiout.
    // ASSERT_TRUE returns from this void function on failure, with the engine's status in the
    // message.
    void buildBridgeChannels (AudioEngine& engine, int stereoBuses)
    {
        setMultioutBuses (stereoBuses);
        knowFixture (engine, "Test Bridge Send");
        knowFixture (engine, "Test Bridge Multiout");
        juce::String status;
        ASSERT_TRUE (engine.configureMultiout (status)) << status;
    }

    MixerChannel* findChannel (AudioEngine& engine, const juce::String& name)
    {
        for (auto* c : engine.channels)
            if (c->name == name)
                return c;
        return nullptr;
    }

    // Returns the index of the first channel whose kind matches, or -1 when none does.
    int indexOfKind (AudioEngine& engine, int kind)
    {
        for (int i = 0; i < engine.channels.size(); ++i)
            if (engine.channels[i]->kind == kind)
                return i;
        return -1;
    }

    std::string nodeLabel (AudioEngine& engine, juce::AudioProcessorGraph::NodeID node)
    {
        // A null NodePtr never matches, so fixed nodes the engine has not created are skipped.
        auto is = [node] (const AudioEngine::NodePtr& p) { return p != nullptr && p->nodeID == node; };
        if (is (engine.audioIn)) return "in";
        if (is (engine.audioOut)) return "out";
        if (is (engine.midiIn)) return "midi";
        if (is (engine.masterNode)) return "master";
        if (is (engine.streamTapNode)) return "streamtap";
        if (is (engine.loopbackNode)) return "loopback";
        if (is (engine.multioutNode)) return "multiout";

        // Channels are checked in order and the first match wins; the plug-in suffix is the
        // position in pluginNodes, e.g. the second plug-in of channel "Bass" reads "plug[Bass]#1".
        for (auto* c : engine.channels)
        {
            const auto name = c->name.toStdString();
            if (c->stripNode == node) return "strip[" + name + "]";
            if (c->inputTapNode == node) return "tap[" + name + "]";
            const int i = c->pluginNodes.indexOf (node);
            if (i >= 0) return "plug[" + name + "]#" + std::to_string (i);
        }
        // Any other node falls back to its raw uid, e.g. "node17", so a stray node still shows in
        // a comparison.
        return "node" + std::to_string (node.uid);
    }

    static std::string channelLabel (int channel)
    {
        // midiChannelIndex is the graph's special channel index for MIDI connections.
        return channel == juce::AudioProcessorGraph::midiChannelIndex ? "m" : std::to_string (channel);
    }

    std::set<std::string> connections (AudioEngine& engine)
    {
        std::set<std::string> result;
        // An audio connection reads e.g. "in:0>strip[Vox]:0". As a set, identical labels collapse
        // and order is lost, so tests compare membership only.
        for (auto& c : engine.graph.getConnections())
            result.insert (nodeLabel (engine, c.source.nodeID) + ":" + channelLabel (c.source.channelIndex) + ">"
                           + nodeLabel (engine, c.destination.nodeID) + ":" + channelLabel (c.destination.channelIndex));
        return result;
    }

    std::set<std::string> stripDestinations (AudioEngine& engine, const MixerChannel& channel)
    {
        std::set<std::string> result;
        // Left and right connections to one node collapse to a single label such as "master".
        for (auto& c : engine.graph.getConnections())
            if (c.source.nodeID == channel.stripNode)
                result.insert (nodeLabel (engine, c.destination.nodeID));
        return result;
    }

    float sendFixtureLastInput (juce::AudioPluginInstance& send)
    {
        auto probe = testsupport::readFixtureProbe (send);
        EXPECT_NE (probe, nullptr);
        // -1 stands for a missing probe, after EXPECT_NE has already failed the test.
        return probe != nullptr ? (float) probe->getDoubleAttribute ("lastL") : -1.0f;
    }

    juce::String jackDeviceName()
    {
        testsupport::useJackServer();
        return firstJackDevice();
    }

    juce::String firstJackDevice()
    {
        // Null where this build has no JACK support, which gives an empty name.
        std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        if (jack == nullptr)
            return {};
        jack->scanForDevices();
        // Lists output device names; on an empty list StringArray's operator[] yields an empty
        // string rather than failing.
        return jack->getDeviceNames (false)[0];
    }

    void removeJackLeftovers (const juce::String& server)
    {
        // Sockets too, which the framework's directory listing leaves out.
        std::error_code error;
        // The error_code overloads mean a missing /dev/shm or a failed removal is ignored instead
        // of thrown. Server "t1" matches any entry whose name contains "_t1_".
        for (auto& entry : std::filesystem::directory_iterator ("/dev/shm", error))
            if (entry.path().filename().string().find ("_" + server.toStdString() + "_") != std::string::npos)
                std::filesystem::remove (entry.path(), error);
    }

    bool writeJackSession (const juce::String& jackDevice)
    {
        getSessionFile().getParentDirectory().createDirectory();
        // The same JACK device is named for both output and input; the parent directory is created
        // first since a fresh profile may not have it yet.
        return getSessionFile().replaceWithText ("<MVVSTHostSession><Audio><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\""
                                                 + jackDevice + "\" audioInputDeviceName=\"" + jackDevice
                                                 + "\"/></Audio></MVVSTHostSession>");
    }

    std::vector<std::vector<float>> dcInputs (int numInputs, int blockSize, int channel, float level)
    {
        // Every channel starts zeroed, so a channel outside 0..numInputs-1, e.g. -1, gives
        // all-silent input.
        std::vector<std::vector<float>> inputs ((size_t) numInputs, std::vector<float> ((size_t) blockSize, 0.0f));
        if (channel >= 0 && channel < numInputs)
            std::fill (inputs[(size_t) channel].begin(), inputs[(size_t) channel].end(), level);
        return inputs;
    }
}

void EngineTest::SetUp()
{
    ProfileTest::SetUp();
    // Only the tests that ask for a JACK server talk to one; the others run
    // on the fake device or none, whatever services the machine offers.
    ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
    // The engine is created only after the profile set-up and the variable, so it starts inside
    // both.
    engine = std::make_unique<AudioEngine>();
}

void EngineTest::TearDown()
{
    engine.reset();
}

FakeAudioDevice* EngineTest::useFakeDevice (const juce::String& name)
{
    openFakeDevice (engine->deviceManager, name);
    // Ready means the current fake device has this name, the engine reports it as its last device,
    // and every input is active, e.g. 4 set bits for "Fake 4x2".
    const bool ready = testsupport::pumpUntil ([&]
    {
        auto* d = FakeAudioDeviceType::current();
        return d != nullptr && d->getName() == name && engine->lastDeviceName == name
            && d->getActiveInputChannels().countNumberOfSetBits() == d->numInputs;
    });
    EXPECT_TRUE (ready) << "fake device " << name << " did not open with all channels";
    testsupport::pumpFor (50);   // the change messages of the new set-up
    // Returns whatever device is current even when the wait timed out.
    return FakeAudioDeviceType::current();
}

std::vector<std::vector<float>> EngineTest::run (FakeAudioDevice& device, const std::vector<std::vector<float>>& inputs,
                                                 int blocks)
{
    std::vector<std::vector<float>> out;
    // Each call overwrites `out`, so only the last block's outputs are returned; zero blocks
    // return an empty vector.
    for (int i = 0; i < blocks; ++i)
        out = device.process (inputs);
    return out;
}
