#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

class AudioEngine;
class ChannelStripProcessor;
class InputTapProcessor;

// One channel of the engine: the player's own inputs and instruments, the
// SYNCROOM send channel and the channels fed by the multi-output plug-in.
// Owned by AudioEngine::channels; views hold plain pointers and replace them
// when the engine's change message arrives, or weak references where a
// callback can outlive the channel. Message thread only, except the strip's
// atomic parameters, which the audio thread reads.
class MixerChannel
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;

    // Stored as numbers in the session file (the `kind` field).
    enum class Kind
    {
        audioInput = 1,
        bridgeSend = 2,
        monitor = 3,
        member = 4,
        linkedRoom = 5,
        midiInstrument = 6
    };

    // Creates the channel's strip and input tap and adds both to the owner's graph.
    MixerChannel (AudioEngine& owner, int index);
    // Removes every node of the channel from the graph (releaseNodes).
    ~MixerChannel();

    AudioEngine* owner;
    int index;                  // channel count when created; not unique
    int inputCh = 0;            // first device input; even for a stereo input
    bool mono = true;
    juce::String name;
    bool usesDeviceInput = true;
    NodeID sourceNode;          // the multi-output plug-in, for channels fed by it
    int sourceChannel = 0;      // first output of its pair there (pair i: 2i)
    bool send = false;
    bool isBridgeSend = false;
    int kind = 0;
    int member = 0;
    bool added = false;
    bool arm = true;
    bool col = false;
    juce::Array<NodeID> pluginNodes;
    juce::Array<bool> pluginBypassed;   // parallel to pluginNodes; may be shorter (missing = false)
    // For each plug-in of the chain that reports latency: the node that stands
    // in for it while it is bypassed (BypassDelayProcessor), keyed by the
    // plug-in's node uid. The engine makes and drops them as it wires the chain.
    std::map<juce::uint32, NodeID> bypassDelayNodes;

    // A plug-in that a session or band file names but that cannot be loaded
    // here: not in the scanned list on this machine, on the blacklist, or
    // failing to instantiate. Nothing of it runs; its Plugin element is kept
    // exactly as read (description, state, bypass flag, MIDI-learn entries)
    // and written back unchanged at every save, so the user's chain survives a
    // move to another machine or a crash during a scan; the next rebuild of the
    // channels after a scan that knows it loads it again.
    struct UnavailablePlugin
    {
        std::unique_ptr<juce::XmlElement> element;   // the Plugin element as read
        juce::String name;                           // the plug-in's name, for the user
        juce::String reason;                         // why it is not loaded, for the user
        // Its place in the chain: the number of loaded plug-ins (pluginNodes)
        // in front of it. Removing a loaded plug-in in front moves it up one.
        int chainPosition = 0;
    };
    // In chain order (ascending chainPosition).
    std::vector<UnavailablePlugin> unavailablePlugins;

    bool mute = false;
    bool solo = false;
    bool effectiveMute = false;
    ChannelStripProcessor* strip = nullptr;      // owned by its graph node
    NodeID stripNode;
    InputTapProcessor* inputTap = nullptr;       // owned by its graph node
    NodeID inputTapNode;

    // Plug-in chain. Each edit rebuilds the connections and schedules a save;
    // indexes outside the chain change nothing.
    // At sessiondoc::maxPluginsPerChannel plug-ins (kept ones included) an add
    // fails with the limit as its error.
    bool addPlugin (const juce::PluginDescription& description, juce::String& error);
    bool canAddPlugin() const;
    void removePlugin (int pluginIndex);
    void movePlugin (int from, int to);
    void setPluginBypassed (int pluginIndex, bool bypassed);

    // Keeps a plug-in that cannot be loaded at the end of the chain as it is now.
    void keepUnavailablePlugin (const juce::XmlElement& pluginElement, const juce::String& pluginName,
                                const juce::String& reason);

    juce::AudioPluginInstance* getPluginInstance (int pluginIndex) const;
    juce::String getPluginName (int pluginIndex) const;
    bool isPluginBypassed (int pluginIndex) const;
    bool isNodeBypassed (NodeID node) const;

    // Mute and solo; none of these changes a connection.
    void updateMuteState();
    void setMute (bool shouldMute);
    void setSolo (bool shouldSolo);
    void applyBypass();

    // Exchanges the user-facing settings of two member channels; the caller
    // rebuilds the connections, saves and sends the change message.
    void swapWith (MixerChannel& other);
    void setName (const juce::String& newName);

    // Removes the plug-in nodes (their MIDI-learn mappings first), then the
    // strip and tap nodes.
    void releaseNodes();

private:
    // applyBypass for one plug-in (an index inside the chain).
    void applyBypassAt (int pluginIndex);
    juce::AudioProcessorGraph::Node* findNode (NodeID node) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MixerChannel)
    JUCE_DECLARE_NON_COPYABLE (MixerChannel)
};
