#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/LivePlayer.h"
#include "engine/MidiLearn.h"
#include "engine/MixerChannel.h"
#include "io/CallbackThreadName.h"
#include "io/DesktopLoopbackCapture.h"
#include "io/StreamOutput.h"
#include "io/TakeRecorder.h"
#include "persistence/PluginLibrary.h"

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ChannelStripProcessor;
class LoopbackSourceProcessor;
namespace sessiondoc { class KnownPluginIndex; }

// The audio side of the program: the device, the one processor graph through
// which all audio flows, the known plug-ins, the channels and their routing,
// the stream output, the desktop loopback and the MIDI-learn map.
//
// Everything here runs on the message thread. Every graph edit of one
// operation is collected and handed to the audio thread in one step
// (ScopedGraphBatch), so the audio thread never plays a half-made routing.
// After an edit the engine restarts its one-shot 800 ms save timer and/or sends
// its (asynchronous) change message; listeners that must drop references
// before channels or plug-ins are deleted register a DeletionListener, which
// is told synchronously.
class AudioEngine : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using NodePtr = juce::AudioProcessorGraph::Node::Ptr;

    // Told on the message thread right before channels or plug-in nodes are
    // deleted; everything named is still alive during the call.
    struct DeletionListener
    {
        virtual ~DeletionListener() = default;
        virtual void engineWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                                       const juce::Array<NodeID>& pluginNodesGoing) = 0;
    };

    // Collects the graph edits made while it lives; the outermost batch
    // publishes them to the audio thread in one synchronous step.
    class ScopedGraphBatch
    {
    public:
        explicit ScopedGraphBatch (AudioEngine& e);
        ~ScopedGraphBatch();

    private:
        AudioEngine& engine;
        JUCE_DECLARE_NON_COPYABLE (ScopedGraphBatch)
    };

    // When the audio device is opened. `now`: in the constructor, which
    // returns with the device open. `inBackground`: the constructor starts a
    // thread that opens it, and the engine takes the device on the message
    // thread once it is open; until then the engine works as without a device.
    // Opening a sound server's device can take seconds (the framework waits for
    // its first block), which the program's window does not wait for.
    enum class DeviceStart { now, inBackground };
    // `addDeviceTypes`, when set, gives the device manager its device types in
    // place of the system's (tests: a device whose opening they control).
    explicit AudioEngine (DeviceStart deviceStart = DeviceStart::now,
                          std::function<void (juce::AudioDeviceManager&)> addDeviceTypes = {});
    ~AudioEngine() override;

    //==============================================================================
    juce::String lastDeviceName;
    std::unique_ptr<juce::XmlElement> sessionXml;
    juce::AudioDeviceManager deviceManager;
    LivePlayer player;
    juce::AudioProcessorGraph graph;
    PluginLibrary library;                          // format manager, known list, scan, VST folders
    juce::AudioPluginFormatManager& formatManager;
    juce::KnownPluginList& knownPlugins;
    juce::StringArray& vstFolders;
    NodePtr audioIn, audioOut, midiIn;
    NodePtr multioutNode;
    NodePtr masterNode;
    ChannelStripProcessor* masterStrip = nullptr;   // owned by its node
    StreamOutput streamOutput;
    NodePtr streamTapNode;
    DesktopLoopbackCapture loopbackCapture;
    NodePtr loopbackNode;
    LoopbackSourceProcessor* loopbackSource = nullptr;   // owned by its node
    bool desktopLoopbackEnabled = false;
    juce::String streamDeviceName;
    float streamGainDb = 0.0f;
    bool playFromRam = true;
    MidiLearn midiLearn { graph };
    bool recording = false;
    bool recordDry = false;
    juce::int64 recordStartMs = 0;
    bool playing = false;
    bool rollbackToSyncroom = false;
    juce::OwnedArray<MixerChannel> channels;
    MixerChannel* bridgeChannel = nullptr;
    NodeID sendTargetNode;                          // uid 0: no send target
    int room = 6;

    // The folder of the take being (or last) recorded.
    juce::File currentTakeFolder;
    // The folder of the take playing (or last played).
    juce::File playingTakeFolder;
    // What went wrong in the last start or stop of recording or playback, for
    // the user; empty when it went well.
    juce::String transportStatus;
    // What became of the audio device, for the user: its loss, its return; empty
    // while nothing happened.
    juce::String deviceStatus;
    // What the last restore could not apply, one line each for the user: the
    // plug-ins a session or band file names that are kept but not loaded
    // (MixerChannel::unavailablePlugins), and states that were not applied.
    juce::StringArray restoreMessages;
    // Why "session.xml" was not read at start (a file beyond the limits of a
    // session), for the user; empty when it was read or is missing.
    juce::String sessionFileMessage;
    // Memory that takes loaded for playback may occupy together; a take that
    // does not fit streams from disk instead.
    juce::int64 takeMemoryBudgetBytes = 0;
    // Starts and stops the recorders of a take, and starts and moves the strips
    // that play one, together at the top of an audio block.
    BlockGate transportGate;

    //==============================================================================
    // Device and settings
    // True from a background start until the engine has taken the opened
    // device; the device manager belongs to the opening thread meanwhile.
    bool isDeviceOpening() const noexcept { return deviceOpener != nullptr; }
    // Waits for a background opening to end and takes the device now (a view
    // that needs the device manager at once). Message thread.
    void completeDeviceOpening();
    // Called on the message thread once the engine has taken the device that a
    // background start opened (at once, in the constructor, for `now`).
    std::function<void()> onDeviceOpened;
    int getNumInputChannels() const;
    int getBlockSize() const;
    double getSampleRate() const;
    void enableAllDeviceChannels();
    void refreshMidiInputCallbacks();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Each returns whether its settings file was written.
    bool setStreamGainDb (float dB);
    bool setStreamDevice (const juce::String& name);
    bool setPlayFromRam (bool on);
    void setDesktopLoopbackEnabled (bool on);

    // VST folders, plug-in list and scan, forwarded to the library. The saves
    // (and add/remove, which save) return whether the file was written.
    juce::FileSearchPath getPluginSearchPath() const;
    juce::File getDefaultVst3Folder() const;
    bool saveVstFolders();
    bool addVstFolder (const juce::String& path);
    bool removeVstFolder (int folderIndex);
    bool savePluginList();
    void loadPluginList();
    bool startPluginScan (bool rescanAll);
    bool scanNextPlugin (juce::String& nameBeingScanned, float& progress);
    void finishPluginScan();
    int getScannedFileCount() const;

    //==============================================================================
    // Channels
    MixerChannel* addAudioInputChannel();
    MixerChannel* addMidiInstrumentChannel();
    void removeChannel (int channelIndex);
    std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::PluginDescription& description,
                                                                      juce::String& error);
    void updateSoloStates();
    bool isAnyChannelSoloed() const;
    void resetAllEffects();
    void resetMembers();
    void resetAllSettings();
    void scheduleSave();

    // Inserts a channel just before the send channel, or appends it when the
    // send channel is not in the list. Takes ownership.
    void insertBeforeSendChannel (MixerChannel* channel);

    //==============================================================================
    // Routing
    void rebuildConnections();
    // rebuildConnections now, or once at the end of the outermost open graph
    // batch: loading a chain of many plug-ins then wires it once, not once per
    // plug-in.
    void requestConnectionRebuild();
    void reconnectChannelOutput (MixerChannel* channel);
    void connectChannelChain (MixerChannel* channel);
    void reconnectChannelChain (MixerChannel* channel);
    // Returns once the audio renders only with the graph published last: the
    // block that was rendering with the one before it (if any) has ended. Inside
    // an open graph batch nothing is published yet, and it returns at once.
    void waitForPublishedGraph();
    void connectPair (NodeID source, int sourceChannel, NodeID destination);
    void connectNodes (NodeID source, NodeID destination);
    bool configureMultiout (juce::String& status);

    // SYNCROOM's two bridge plug-ins among the known types, found by name:
    // "multiout" makes the multi-output plug-in, else "bridge" the send
    // plug-in (case ignored); of several matches the last one counts. A type
    // whose file is on the blacklist is never taken: the list keeps the types
    // of a file that crashed a later scan.
    struct BridgeTypes
    {
        std::optional<juce::PluginDescription> send, multiout;
    };
    static BridgeTypes findBridgeTypes (const juce::Array<juce::PluginDescription>& knownTypes,
                                        const juce::StringArray& blacklistedFiles = {});

    //==============================================================================
    // Takes. The channels a take counts, in order, with their take numbers:
    // every channel but the send channel that has a strip and is armed.
    std::vector<std::pair<MixerChannel*, int>> getTakeChannels() const;
    // Starts a take in a new dated folder; false (with transportStatus) when a
    // file could not be made or while a take plays (one take never records
    // over another's playback). Nothing when already recording.
    bool startRecording();
    // Completes every file; false (with transportStatus) when a write failed.
    bool stopRecording();
    // Loads the take's files into the matching channels and starts them on one
    // audio block; false (with transportStatus) when nothing matched or while
    // recording.
    bool startPlayback (const juce::File& takeFolder);
    void stopPlayback();
    bool isPlaybackFinished() const;
    double getPlaybackPosition() const;
    double getPlaybackLength() const;
    void setPlaybackPosition (double seconds);
    juce::StringArray findTakeFiles (const juce::File& takeFolder) const;
    // One audio input per name, as far as the channel limit allows; returns
    // how many were added.
    int addInputChannels (const juce::StringArray& names);
    juce::File mixdownTake (const juce::File& takeFolder, juce::String& error);

    //==============================================================================
    // Session file
    void loadSessionFile();
    // Returns whether "session.xml" was written.
    bool saveSession();
    // Band files: the session without the device state, plus the stage values.
    // A failed write returns false. A band load builds the band's channels
    // beside the live ones; a band that does not load in full (a file that does
    // not parse, a bridge or one of its plug-ins that cannot be made) changes
    // nothing and says why in `status`. One that loads fades the live channels
    // out and its own in; a take that records or plays ends with the switch,
    // and `status` and `transportStatus` say where it is kept.
    bool saveBandFile (const juce::File& file);
    bool loadBandFile (const juce::File& file, juce::String& status);
    std::unique_ptr<juce::XmlElement> createSessionXml (bool includeAudio);
    void restoreChannelsFromSession();
    void restoreChannelPlugins (MixerChannel& channel, const juce::XmlElement& channelElement);
    void writeChannelPlugins (MixerChannel& channel, juce::XmlElement& channelElement);
    // Replaces the kept document (a band load); the next configureMultiout applies it.
    void replaceKeptSession (std::unique_ptr<juce::XmlElement> document);
    // The plug-ins kept but not loaded on every channel, with the reason, as one
    // text for the user; empty when there are none.
    juce::String getUnavailablePluginsStatus() const;
    // Removes one kept plug-in (an index into the channel's
    // unavailablePlugins) for good; saves and sends the change message.
    bool removeUnavailablePlugin (MixerChannel& channel, int entryIndex);
    // The channels a session file holds now (all but the send channel), those
    // of them that the SYNCROOM set-up built, and the MIDI-learn entries it
    // holds (the learned mappings and those of plug-ins kept but not loaded).
    int countWrittenChannels() const;
    int countBuiltWrittenChannels() const;
    int countWrittenLearnEntries() const;
    // Whether one more channel stays within what a session file may hold.
    // At the limit the add functions return null (sessiondoc::channelLimitMessage
    // is what the user is told).
    bool canAddChannel() const;

    // True once configureMultiout has built the channels from the kept document.
    bool areChannelsBuilt() const noexcept { return channelsBuilt; }
    // True while a band's channels are being built beside the live ones: their
    // strips start silent, and the live routing is left alone until the switch.
    bool isBuildingAside() const noexcept { return buildingAside; }

    //==============================================================================
    void addDeletionListener (DeletionListener* listener);
    void removeDeletionListener (DeletionListener* listener);
    void notifyWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                           const juce::Array<NodeID>& pluginNodesGoing);

    // Graph edits; each joins the current batch, or publishes at once when
    // no batch is open.
    NodePtr addNodeToGraph (std::unique_ptr<juce::AudioProcessor> processor);
    void removeNodeFromGraph (NodeID node);
    bool addConnectionToGraph (const juce::AudioProcessorGraph::Connection& connection);
    void removeConnectionFromGraph (const juce::AudioProcessorGraph::Connection& connection);
    // Number of times the engine handed a new graph to the audio thread.
    int getGraphPublishCount() const noexcept { return graphPublishCount; }

    void timerCallback() override;

private:
    // The device calls this, which opens a take's start gate before the player
    // renders the block.
    struct DeviceCallback final : public juce::AudioIODeviceCallback
    {
        explicit DeviceCallback (AudioEngine& e) : engine (e) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& message) override;
        AudioEngine& engine;
        std::atomic<bool> rendering { false };   // inside a callback now
        std::atomic<juce::uint32> blocksBegun { 0 }; // callbacks begun since the engine was made
        CallbackThreadName threadName { "audio process" };

    private:
        // The player copies the inputs into its output channels and renders over
        // them in place, and a sound server may read a client's outputs while a
        // late client still renders (JACK plays them on): the device's own
        // buffers would hold the raw inputs for the whole render. The player
        // renders here instead, and the device's outputs are written once per
        // block, with the finished mix or with silence. Sized when the device
        // starts; a longer block renders in pieces.
        juce::AudioBuffer<float> renderBuffer;
        std::vector<const float*> pieceInputs;
        std::vector<float*> pieceOutputs;
    };
    DeviceCallback deviceCallback { *this };

    // Message thread: returns once no audio block that began before `ticket` was
    // released is still rendering.
    void waitUntilOpen (BlockGate::Ticket ticket) const;

    // Watches, on the message thread, what can end a take or the audio without the
    // user: a recorder's failed write, and the device vanishing (its server killed,
    // unplugged); then reopens the device when it comes back.
    struct TransportWatch final : public juce::Timer
    {
        static constexpr int intervalMs = 200;
        explicit TransportWatch (AudioEngine& e) : engine (e) {}
        void timerCallback() override;
        AudioEngine& engine;
        juce::uint32 lastReopenMs = 0;
    };
    TransportWatch transportWatch { *this };
    bool deviceLost = false;
    juce::String lostDeviceName;
    // The lost device's type and set-up, which every attempt to reopen it uses.
    juce::String lostDeviceType;
    juce::AudioDeviceManager::AudioDeviceSetup lostDeviceSetup;
    // One attempt to open the lost device again; true when it runs.
    bool reopenLostDevice();
    // The name that the threads an audio library starts while the engine opens
    // its device take (they are its client's threads, not the opener's).
    static constexpr const char* deviceThreadsName = "audio device";
    // Why the running take is being stopped by the engine itself (empty: the user).
    juce::String endedEarlyBecause;
    void checkTransport();
    bool isDeviceRunning() const;

    // The take file of every counted channel (an empty File for none).
    std::vector<juce::File> matchTakeFiles (const juce::File& takeFolder,
                                            juce::Array<juce::File>* allFiles = nullptr) const;
    // While the channels were never built, a document keeps the kept ones.
    void keepUnbuiltChannels (juce::XmlElement& document) const;

    // Plug-ins added while the channels are built and restored do not
    // restart the save timer.
    struct ScopedSaveSuppression
    {
        explicit ScopedSaveSuppression (AudioEngine& e) : engine (e) { ++engine.saveSuppression; }
        ~ScopedSaveSuppression() { --engine.saveSuppression; }
        AudioEngine& engine;
    };

    // The channels of one line-up with the nodes only they use: the live set, or
    // a band's set built beside it until it replaces the live one.
    struct ChannelSet
    {
        juce::OwnedArray<MixerChannel> channels;
        MixerChannel* bridgeChannel = nullptr;
        NodeID sendTargetNode;
        NodePtr multioutNode;
    };
    void swapChannelSet (ChannelSet& other) noexcept;
    // Deletes a set that never went live (its channels last first, then its
    // multi-output node).
    void discardChannelSet (ChannelSet& set);
    // Appends the first input, the send channel with the send plug-in and one
    // channel per pair of the multi-output plug-in. False (with the framework's
    // reason) when the multi-output plug-in cannot be made; then only the first
    // two exist. A send plug-in that cannot be made leaves the send channel
    // without plug-in and its reason in `sendError`.
    bool createBridgeChannels (const BridgeTypes& types, juce::String& sendError, juce::String& multioutError);
    void applyMasterFromSession();
    // What the user is told when a bridge plug-in is not known.
    static juce::String missingBridgesText();
    // Fades the live channels out and `incoming` in on the same audio block, and
    // returns once the live ones are silent, however late the device's blocks
    // come (or once no audio runs or the device has stopped calling back).
    void crossfadeTo (ChannelSet& incoming);
    // Ends a take that records or plays before a band replaces its channels;
    // returns what the user is told about it (empty when none ran).
    juce::String endTakeForBandSwitch();
    // Opens the device on a thread of its own (named, so that a profiler tells
    // it apart) and posts its end to the message thread.
    class DeviceOpener final : private juce::Thread, private juce::AsyncUpdater
    {
    public:
        explicit DeviceOpener (AudioEngine& e);
        ~DeviceOpener() override;
        // Blocks until the opening thread has ended.
        void waitUntilOpened();
        // The MIDI inputs to enable once the device is open (message thread).
        juce::StringArray midiInputsToEnable;

    private:
        void run() override;
        void handleAsyncUpdate() override;
        AudioEngine& engine;
        // The kept session's device state, copied: the session may change meanwhile.
        std::unique_ptr<juce::XmlElement> savedState;
    };
    std::unique_ptr<DeviceOpener> deviceOpener;
    // The open device, or null while none is open or a background opening runs.
    juce::AudioIODevice* currentDevice() const;
    // What follows the opening on the message thread: callbacks, channels,
    // MIDI inputs, the stream output, the watch over the device.
    void takeOpenedDevice (const juce::StringArray& midiInputsToEnable, bool announce);

    void createFixedNodes();
    void notifyAllChannelsGoing (bool withMultiout);
    // The device state that the kept session holds, or null.
    const juce::XmlElement* savedDeviceState() const;
    void openDevice();
    void readSettingsFiles();
    void deleteAllChannels();
    NodeID masterId() const;
    NodeID outputDestinationFor (const MixerChannel& channel) const;
    bool sendTargetExists() const;
    void removeConnectionsWhere (const std::function<bool (const juce::AudioProcessorGraph::Connection&)>& matches);
    juce::String uniqueChannelName (const juce::String& prefix, int firstNumber) const;
    int countChannelsOfKind (MixerChannel::Kind kind) const;
    // A channel the user adds: named, configured (with the count of its kind before it),
    // inserted before the send channel, then rewired, saved and announced.
    MixerChannel* addUserChannel (MixerChannel::Kind kind, const juce::String& namePrefix,
                                  const std::function<void (MixerChannel&, int)>& configure);
    void publishGraph();
    // While restoreChannelsFromSession runs: the known list, indexed once.
    const sessiondoc::KnownPluginIndex* restoreIndex = nullptr;
    // Makes and drops the nodes that stand in for the channel's bypassed
    // plug-ins with latency (MixerChannel::bypassDelayNodes).
    void syncBypassDelays (MixerChannel& channel);
    // Sets every channel strip's reported latency so that the graph sees each
    // strip's output on time (see the definition); true when one changed.
    bool alignChannelOutputs();
    // Set by the device's start (plug-ins prepared anew may report another
    // latency); the transport watch lines the outputs up again.
    std::atomic<bool> outputsNeedAligning { false };

    // The MIDI-learn entries of the plug-ins kept but not loaded.
    int countKeptLearnEntries() const;
    // Moves "session.xml" aside and tells the user why (sessionFileMessage).
    void refuseSessionFile (const juce::String& reason);

    bool channelsBuilt = false;
    // The kept document as read from "session.xml" (null once a band or the
    // live state replaced it): only that one is moved aside when refused.
    const juce::XmlElement* documentReadFromSessionFile = nullptr;
    // The last configureMultiout refused the kept document (beyond the limits).
    bool keptDocumentRefused = false;
    bool buildingAside = false;
    // Why the band being built aside cannot replace the live channels; empty while it can.
    juce::String asideFailure;
    // The document the channels were last built from, and whether edits made
    // since then belong in front of it when the channels are built again.
    const juce::XmlElement* appliedSessionDocument = nullptr;
    bool liveStateSupersedesKeptDocument = false;
    int saveSuppression = 0;
    int graphBatchDepth = 0;
    bool graphEdited = false;
    bool connectionRebuildPending = false;
    int graphPublishCount = 0;
    juce::ListenerList<DeletionListener> deletionListeners;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
