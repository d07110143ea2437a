#pragma once

#include "engine/AudioEngine.h"
#include "tests/support/TestSupport.h"

#include <set>
#include <string>

namespace enginetest
{
    // Adds the fixture bundle's plug-in types to the engine's known list, as a
    // scan of that one file would; returns the first type found.
    juce::PluginDescription knowFixture (AudioEngine& engine, const juce::String& bundleName);

    // A known type named `name` that loads the fixture `bundleName`: the
    // bridge search goes by name, the loaded plug-in tells which one it took.
    juce::PluginDescription knowFixtureAs (AudioEngine& engine, const juce::String& bundleName,
                                           const juce::String& name);

    // Makes the multi-output fixture offer `stereoBuses` pairs from its next instance.
    void setMultioutBuses (int stereoBuses);

    // Knows both bridge fixtures and builds the channels; fails the test when
    // the build fails.
    void buildBridgeChannels (AudioEngine& engine, int stereoBuses = 8);

    MixerChannel* findChannel (AudioEngine& engine, const juce::String& name);
    int indexOfKind (AudioEngine& engine, int kind);

    // Every connection of the graph as "source:channel>destination:channel",
    // the nodes named "in", "out", "midi", "master", "streamtap", "loopback",
    // "multiout", "strip[name]", "tap[name]", "plug[name]#i"; the MIDI
    // channel reads "m".
    std::set<std::string> connections (AudioEngine& engine);
    std::string nodeLabel (AudioEngine& engine, juce::AudioProcessorGraph::NodeID node);

    // The destination nodes that the channel's strip feeds ("master", "plug[...]#0", ...).
    std::set<std::string> stripDestinations (AudioEngine& engine, const MixerChannel& channel);

    // The last input sample (left) that the send fixture received.
    float sendFixtureLastInput (juce::AudioPluginInstance& send);

    // The first device of the JACK type when a JACK server answers, else empty.
    // From then on this test process talks to the JACK server of the run
    // (testsupport::useJackServer).
    juce::String jackDeviceName();
    // The same from the JACK server JACK_DEFAULT_SERVER names now (a test's
    // own server), without pointing the process anywhere else.
    juce::String firstJackDevice();
    // Removes what a JACK server of this name left in /dev/shm (its sockets
    // and semaphores): a new server of the name refuses to start until they
    // are gone, as a restart after a crash does.
    void removeJackLeftovers (const juce::String& server);
    // Writes a kept session whose audio device is this JACK device, for the
    // next engine to open at start. Returns whether the file was written.
    bool writeJackSession (const juce::String& jackDevice);

    // Builds per-channel input buffers of one block: DC `level` on `channel`.
    std::vector<std::vector<float>> dcInputs (int numInputs, int blockSize, int channel, float level);

}

#include "FakeAudioDevice.h"

// Each test gets a fresh engine in a fresh profile.
class EngineTest : public testsupport::ProfileTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the fake device and waits until the engine switched on all of its
    // channels and rewired the graph.
    FakeAudioDevice* useFakeDevice (const juce::String& name = "Fake 4x2");

    // Runs `blocks` blocks through the fake device; returns the outputs of the last.
    std::vector<std::vector<float>> run (FakeAudioDevice& device, const std::vector<std::vector<float>>& inputs,
                                         int blocks = 4);

    std::unique_ptr<AudioEngine> engine;
};
