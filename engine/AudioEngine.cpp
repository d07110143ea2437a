#include "engine/AudioEngine.h"

#include "engine/DeviceOpening.h"
#include "platform/AudioLibraryMessages.h"
#include "platform/JackClientMessages.h"
#include "platform/ThreadNames.h"

#include "dsp/BypassDelayProcessor.h"
#include "dsp/ChannelStripProcessor.h"
#include "dsp/InputTapProcessor.h"
#include "dsp/LoopbackSourceProcessor.h"
#include "dsp/StreamTapProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/EngineSettings.h"
#include "persistence/IconStore.h"
#include "persistence/PluginBlacklist.h"
#include "persistence/SessionDocument.h"
#include "persistence/TextFiles.h"
#include "io/TakeLoading.h"

#include <cmath>
#include <unordered_map>

namespace
{
    using Graph = juce::AudioProcessorGraph;
    using Connection = Graph::Connection;

    const juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, juce::StringRef tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }
}

//==============================================================================
AudioEngine::ScopedGraphBatch::ScopedGraphBatch (AudioEngine& e) : engine (e)
{
    ++engine.graphBatchDepth;
}

AudioEngine::ScopedGraphBatch::~ScopedGraphBatch()
{
    if (engine.graphBatchDepth == 1 && engine.connectionRebuildPending)
        engine.rebuildConnections();   // joins this batch, which is still open
    if (--engine.graphBatchDepth == 0)
        engine.publishGraph();
}

// Every edit below uses the graph's deferred update; the outermost batch then
// builds and hands over the render sequence once, synchronously. The graph's
// own deferred update still fires later and hands over the same routing again.
void AudioEngine::publishGraph()
{
    if (! graphEdited)
        return;
    graphEdited = false;
    alignChannelOutputs();
    graph.removeIllegalConnections (Graph::UpdateKind::sync);
    ++graphPublishCount;
}

// The framework's graph lines up every input of a node that several paths
// feed (the master, the send plug-in) to the latest of them, with delay lines
// that each rebuild of the render sequence starts empty: with one plug-in of
// latency anywhere, every later edit would silence every other path for that
// latency. Each channel strip therefore reports minus the latency that reaches
// it, so the graph sees every strip's output on time and puts no delay line
// anywhere. A channel with latency is heard that much later instead, and no
// edit of one channel ever moves another.
bool AudioEngine::alignChannelOutputs()
{
    bool changed = false;
    std::unordered_map<juce::uint32, std::vector<juce::uint32>> sources;
    for (auto& c : graph.getConnections())
        sources[c.destination.nodeID.uid].push_back (c.source.nodeID.uid);

    std::unordered_map<juce::uint32, ChannelStripProcessor*> strips;
    for (auto* channel : channels)
        if (channel->strip != nullptr && channel->stripNode.uid != 0)
            strips[channel->stripNode.uid] = channel->strip;

    // The latency at each node's output as the graph computes it: the latest
    // input plus the node's own. Memoised; a loop (never wired here) counts 0.
    std::unordered_map<juce::uint32, int> delays;
    std::function<int (juce::uint32)> delayAt = [&] (juce::uint32 uid) -> int
    {
        if (auto known = delays.find (uid); known != delays.end())
            return known->second;
        delays[uid] = 0;

        int latest = 0;
        if (auto in = sources.find (uid); in != sources.end())
            for (auto source : in->second)
                latest = juce::jmax (latest, delayAt (source));

        int delay = 0;
        if (auto strip = strips.find (uid); strip != strips.end())
        {
            changed = changed || strip->second->getLatencySamples() != -latest;
            strip->second->setLatencySamples (-latest);
        }
        else if (auto* node = graph.getNodeForId (NodeID { uid }))
            delay = latest + node->getProcessor()->getLatencySamples();

        delays[uid] = delay;
        return delay;
    };

    for (auto& strip : strips)
        delayAt (strip.first);
    return changed;
}

AudioEngine::NodePtr AudioEngine::addNodeToGraph (std::unique_ptr<juce::AudioProcessor> processor)
{
    ScopedGraphBatch batch (*this);
    // A plug-in knows its latency once it is prepared, and the graph would
    // prepare it only while publishing, after the channel outputs were lined
    // up (alignChannelOutputs): it is prepared here as the graph will prepare it.
    if (processor != nullptr && graph.getSampleRate() > 0.0 && graph.getBlockSize() > 0)
    {
        processor->setProcessingPrecision (processor->supportsDoublePrecisionProcessing() ? graph.getProcessingPrecision()
                                                                                         : juce::AudioProcessor::singlePrecision);
        processor->setRateAndBufferSizeDetails (graph.getSampleRate(), graph.getBlockSize());
        processor->prepareToPlay (graph.getSampleRate(), graph.getBlockSize());
    }
    auto node = graph.addNode (std::move (processor), {}, Graph::UpdateKind::async);
    if (node != nullptr)
        graphEdited = true;
    return node;
}

void AudioEngine::removeNodeFromGraph (NodeID node)
{
    ScopedGraphBatch batch (*this);
    if (graph.removeNode (node, Graph::UpdateKind::async) != nullptr)
        graphEdited = true;
}

bool AudioEngine::addConnectionToGraph (const Connection& connection)
{
    ScopedGraphBatch batch (*this);
    if (! graph.addConnection (connection, Graph::UpdateKind::async))
        return false;
    graphEdited = true;
    return true;
}

void AudioEngine::removeConnectionFromGraph (const Connection& connection)
{
    ScopedGraphBatch batch (*this);
    if (graph.removeConnection (connection, Graph::UpdateKind::async))
        graphEdited = true;
}

void AudioEngine::removeConnectionsWhere (const std::function<bool (const Connection&)>& matches)
{
    ScopedGraphBatch batch (*this);
    for (auto& c : graph.getConnections())
        if (matches (c))
            removeConnectionFromGraph (c);
}

//==============================================================================
AudioEngine::AudioEngine (DeviceStart deviceStart, std::function<void (juce::AudioDeviceManager&)> addDeviceTypes)
    : formatManager (library.formatManager),
      knownPlugins (library.knownPlugins),
      vstFolders (library.vstFolders)
{
    midiLearn.countOtherEntries = [this] { return countKeptLearnEntries(); };
    // Before the first probe of a device: the audio libraries' own error lines
    // stay off the console.
    platform::routeAudioLibraryMessages();
    if (addDeviceTypes)
        addDeviceTypes (deviceManager);

    midiLearn.startTimer (33);
    takeMemoryBudgetBytes = takeload::defaultBudgetBytes();
    // No write of the program runs yet: a temporary file in its folders was
    // left by a write that was killed.
    for (auto folder : { getAppDataFolder(), getBandsFolder(), IconStore::getIconFolder() })
        textfile::removeLeftoverTemporaryFiles (folder);
    library.loadVstFolders();
    loadSessionFile();
    createFixedNodes();
    player.setProcessor (&graph);
    rebuildConnections();
    readSettingsFiles();

    if (deviceStart == DeviceStart::inBackground)
    {
        deviceOpener = std::make_unique<DeviceOpener> (*this);
        return;
    }

    {
        // Probing the JACK type without a JACK server fills the console.
        const platform::QuietJackClient quietWhileProbing;
        const platform::ScopedThreadName libraryThreads (deviceThreadsName);
        openDevice();
    }
    takeOpenedDevice ({}, false);
}

AudioEngine::DeviceOpener::DeviceOpener (AudioEngine& e)
    : juce::Thread ("device opener"), engine (e)
{
    if (auto* state = engine.savedDeviceState())
        savedState = std::make_unique<juce::XmlElement> (*state);
    startThread();
}

AudioEngine::DeviceOpener::~DeviceOpener()
{
    cancelPendingUpdate();
    // The framework's open cannot be interrupted; it ends by itself (a device
    // that never starts gives up after a few seconds).
    stopThread (-1);
}

void AudioEngine::DeviceOpener::waitUntilOpened()
{
    stopThread (-1);
}

void AudioEngine::DeviceOpener::run()
{
    {
        const platform::ScopedDeviceThread deviceThread;
        const platform::QuietJackClient quietWhileProbing;
        const platform::ScopedThreadName libraryThreads (deviceThreadsName);
        // MIDI inputs are enabled on the message thread, with the callbacks.
        deviceopening::openAtStart (engine.deviceManager, savedState.get(), juce::MidiInput::getAvailableDevices(),
                                    [this] (const juce::String& identifier) { midiInputsToEnable.add (identifier); });
    }
    triggerAsyncUpdate();
}

void AudioEngine::DeviceOpener::handleAsyncUpdate()
{
    engine.completeDeviceOpening();
}

void AudioEngine::completeDeviceOpening()
{
    if (deviceOpener == nullptr)
        return;
    deviceOpener->waitUntilOpened();
    const auto midiInputs = deviceOpener->midiInputsToEnable;
    deviceOpener = nullptr;   // from here on the device manager is the message thread's
    takeOpenedDevice (midiInputs, true);
}

void AudioEngine::takeOpenedDevice (const juce::StringArray& midiInputsToEnable, bool announce)
{
    {
        const platform::QuietJackClient quietWhileProbing;
        for (auto& identifier : midiInputsToEnable)
            deviceManager.setMidiInputDeviceEnabled (identifier, true);
        deviceManager.addAudioCallback (&deviceCallback);
        deviceManager.addChangeListener (this);
        enableAllDeviceChannels();
    }
    refreshMidiInputCallbacks();
    // The graph refused connections to device channels that did not exist
    // before the device was open.
    rebuildConnections();
    // The stream output runs at the main device's rate.
    if (streamDeviceName.isNotEmpty())
        streamOutput.open (streamDeviceName, getSampleRate());
    transportWatch.startTimer (TransportWatch::intervalMs);
    // The views show the device that a background start opened.
    if (announce)
        sendChangeMessage();
    if (onDeviceOpened)
        onDeviceOpened();
}

juce::AudioIODevice* AudioEngine::currentDevice() const
{
    return isDeviceOpening() ? nullptr : deviceManager.getCurrentAudioDevice();
}

AudioEngine::~AudioEngine()
{
    // The opening thread still works on the device manager.
    deviceOpener = nullptr;
    transportWatch.stopTimer();
    stopTimer();
    saveSession();

    for (auto& info : juce::MidiInput::getAvailableDevices())
    {
        deviceManager.removeMidiInputDeviceCallback (info.identifier, &player);
        deviceManager.removeMidiInputDeviceCallback (info.identifier, &midiLearn);
    }

    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&deviceCallback);
    player.setProcessor (nullptr);

    notifyAllChannelsGoing (true);
    deleteAllChannels();
    graph.clear();
    audioIn = audioOut = midiIn = multioutNode = masterNode = streamTapNode = loopbackNode = nullptr;
    masterStrip = nullptr;
    loopbackSource = nullptr;
}

void AudioEngine::createFixedNodes()
{
    ScopedGraphBatch batch (*this);
    graph.clear (Graph::UpdateKind::async);
    graphEdited = true;

    audioIn = addNodeToGraph (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode));
    audioOut = addNodeToGraph (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode));
    midiIn = addNodeToGraph (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::midiInputNode));

    auto master = std::make_unique<ChannelStripProcessor>();
    masterStrip = master.get();
    masterNode = addNodeToGraph (std::move (master));

    streamTapNode = addNodeToGraph (std::make_unique<StreamTapProcessor> (streamOutput));

    auto loopback = std::make_unique<LoopbackSourceProcessor> (loopbackCapture);
    loopbackSource = loopback.get();
    loopbackSource->enabled.store (desktopLoopbackEnabled);
    loopbackNode = addNodeToGraph (std::move (loopback));
}

const juce::XmlElement* AudioEngine::savedDeviceState() const
{
    if (sessionXml != nullptr)
        if (auto* audio = firstChildNamed (*sessionXml, "Audio"))
            return audio->getFirstChildElement();
    return nullptr;
}

void AudioEngine::openDevice()
{
    deviceopening::openAtStart (deviceManager, savedDeviceState());
}

void AudioEngine::readSettingsFiles()
{
    if (auto dB = engineSettings::readStreamGainDb())
        streamGainDb = *dB;

    // Non-finite levels (a hand-edited file) never reach the gain.
    float linear = engineSettings::streamGainForDb (streamGainDb);
    if (! std::isfinite (streamGainDb) || ! std::isfinite (linear))
    {
        streamGainDb = 0.0f;
        linear = 1.0f;
    }
    streamOutput.gain.store (linear);

    if (auto ram = engineSettings::readPlayFromRam())
        playFromRam = *ram;

    // The stream output is opened once the main device is (takeOpenedDevice).
    if (auto device = engineSettings::readStreamDevice())
        streamDeviceName = *device;
}

//==============================================================================
int AudioEngine::getNumInputChannels() const
{
    if (auto* device = currentDevice())
        return juce::jmax (1, device->getActiveInputChannels().countNumberOfSetBits());
    return 2;
}

int AudioEngine::getBlockSize() const
{
    if (auto* device = currentDevice())
        if (device->getCurrentBufferSizeSamples() > 0)
            return device->getCurrentBufferSizeSamples();
    return 256;
}

double AudioEngine::getSampleRate() const
{
    if (auto* device = currentDevice())
        if (device->getCurrentSampleRate() > 0)
            return device->getCurrentSampleRate();
    return 48000.0;
}

void AudioEngine::enableAllDeviceChannels()
{
    auto* device = currentDevice();
    if (device == nullptr)
        return;

    // Stored first, so the change message that the new set-up causes does not
    // come back here.
    lastDeviceName = device->getName();

    // A device that already runs every channel (the start-up open asks for all
    // of them) is not opened again: each open of a sound server's device can
    // cost a second or more.
    if (deviceopening::allChannelsOn (*device))
        return;

    deviceManager.setAudioDeviceSetup (deviceopening::allChannelsSetup (deviceManager), true);
}

void AudioEngine::refreshMidiInputCallbacks()
{
    for (auto& info : juce::MidiInput::getAvailableDevices())
    {
        deviceManager.removeMidiInputDeviceCallback (info.identifier, &player);
        deviceManager.removeMidiInputDeviceCallback (info.identifier, &midiLearn);

        if (deviceManager.isMidiInputDeviceEnabled (info.identifier))
        {
            deviceManager.addMidiInputDeviceCallback (info.identifier, &player);
            deviceManager.addMidiInputDeviceCallback (info.identifier, &midiLearn);
        }
    }
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;

    if (auto* device = deviceManager.getCurrentAudioDevice())
        if (device->getName() != lastDeviceName)
            enableAllDeviceChannels();

    refreshMidiInputCallbacks();

    // The graph refused connections to device channels that did not exist
    // while no device (or a smaller one) was open; only a rebuild adds them.
    rebuildConnections();

    if (streamDeviceName.isNotEmpty())
        streamOutput.open (streamDeviceName, getSampleRate());

    scheduleSave();
    sendChangeMessage();
}

//==============================================================================
bool AudioEngine::setStreamGainDb (float dB)
{
    if (! std::isfinite (dB))
        dB = 0.0f;
    streamGainDb = juce::jlimit (-48.0f, 12.0f, dB);
    streamOutput.gain.store (std::pow (10.0f, streamGainDb * 0.05f));
    return engineSettings::writeStreamGainDb (streamGainDb);
}

bool AudioEngine::setStreamDevice (const juce::String& name)
{
    streamDeviceName = name;
    if (name.isNotEmpty())
        streamOutput.open (name, getSampleRate());
    else
        streamOutput.close();
    const bool written = engineSettings::writeStreamDevice (name);
    sendChangeMessage();
    return written;
}

bool AudioEngine::setPlayFromRam (bool on)
{
    playFromRam = on;
    return engineSettings::writePlayFromRam (on);
}

void AudioEngine::setDesktopLoopbackEnabled (bool on)
{
    if (on == desktopLoopbackEnabled)
        return;

    desktopLoopbackEnabled = on;
    if (on)
    {
        if (! loopbackCapture.isThreadRunning())
            loopbackCapture.start();
    }
    else
    {
        loopbackCapture.stop();
    }

    if (loopbackSource != nullptr)
        loopbackSource->enabled.store (on);

    if (loopbackNode == nullptr)
        return;

    ScopedGraphBatch batch (*this);
    const auto loopbackId = loopbackNode->nodeID;
    removeConnectionsWhere ([loopbackId] (const Connection& c) { return c.source.nodeID == loopbackId; });
    if (on && sendTargetExists())
        connectPair (loopbackId, 0, sendTargetNode);
}

//==============================================================================
juce::FileSearchPath AudioEngine::getPluginSearchPath() const { return library.getPluginSearchPath(); }
juce::File AudioEngine::getDefaultVst3Folder() const         { return library.getDefaultVst3Folder(); }
bool AudioEngine::saveVstFolders()                            { return library.saveVstFolders(); }
bool AudioEngine::addVstFolder (const juce::String& path)     { return library.addVstFolder (path); }
bool AudioEngine::removeVstFolder (int folderIndex)           { return library.removeVstFolder (folderIndex); }
bool AudioEngine::savePluginList()                            { return library.savePluginList(); }
void AudioEngine::loadPluginList()                            { library.loadPluginList(); }
bool AudioEngine::startPluginScan (bool rescanAll)            { return library.startPluginScan (rescanAll); }
int AudioEngine::getScannedFileCount() const                  { return library.scannedFileCount; }

bool AudioEngine::scanNextPlugin (juce::String& nameBeingScanned, float& progress)
{
    return library.scanNextPlugin (nameBeingScanned, progress);
}

void AudioEngine::finishPluginScan()
{
    library.finishPluginScan();
    sendChangeMessage();
}

//==============================================================================
void AudioEngine::insertBeforeSendChannel (MixerChannel* channel)
{
    const int sendIndex = channels.indexOf (bridgeChannel);
    if (bridgeChannel != nullptr && sendIndex >= 0)
        channels.insert (sendIndex, channel);
    else
        channels.add (channel);
}

juce::String AudioEngine::uniqueChannelName (const juce::String& prefix, int firstNumber) const
{
    // Names key take files, icons and stage positions: never hand out one in use.
    for (int number = juce::jmax (1, firstNumber);; ++number)
    {
        const auto candidate = prefix + juce::String (number);
        bool used = false;
        for (auto* c : channels)
            used = used || c->name == candidate;
        if (! used)
            return candidate;
    }
}

int AudioEngine::countChannelsOfKind (MixerChannel::Kind kind) const
{
    int count = 0;
    for (auto* c : channels)
        if (c->kind == (int) kind)
            ++count;
    return count;
}

MixerChannel* AudioEngine::addUserChannel (MixerChannel::Kind kind, const juce::String& namePrefix,
                                           const std::function<void (MixerChannel&, int)>& configure)
{
    // Every channel but the send channel is written to the session file, which
    // holds at most sessiondoc::maxChannels: one more would be refused at the next start.
    if (! canAddChannel())
        return nullptr;

    const int existing = countChannelsOfKind (kind);

    ScopedGraphBatch batch (*this);
    auto* channel = new MixerChannel (*this, channels.size());
    channel->kind = (int) kind;
    channel->added = true;
    channel->name = uniqueChannelName (namePrefix, existing + 1);
    if (configure)
        configure (*channel, existing);
    channel->send = bridgeChannel != nullptr;
    insertBeforeSendChannel (channel);
    channel->updateMuteState();

    rebuildConnections();
    scheduleSave();
    sendChangeMessage();
    return channel;
}

MixerChannel* AudioEngine::addAudioInputChannel()
{
    return addUserChannel (MixerChannel::Kind::audioInput, u8 ("入力 "), [this] (MixerChannel& channel, int existing)
    {
        channel.mono = true;
        const int activeInputs = currentDevice() != nullptr
                                     ? currentDevice()->getActiveInputChannels().countNumberOfSetBits()
                                     : 2;
        channel.inputCh = juce::jlimit (0, juce::jmax (0, activeInputs - 1), existing);
    });
}

MixerChannel* AudioEngine::addMidiInstrumentChannel()
{
    return addUserChannel (MixerChannel::Kind::midiInstrument, u8 ("MIDI 楽器 "), {});
}

void AudioEngine::removeChannel (int channelIndex)
{
    if (! juce::isPositiveAndBelow (channelIndex, channels.size()))
        return;

    auto* channel = channels[channelIndex];
    notifyWillDelete ({ channel }, channel->pluginNodes);

    ScopedGraphBatch batch (*this);
    if (channel == bridgeChannel)
    {
        bridgeChannel = nullptr;
        sendTargetNode = {};
    }
    channels.remove (channelIndex);

    // A solo that left with its channel must not keep the others muted.
    updateSoloStates();
    rebuildConnections();
    scheduleSave();
    sendChangeMessage();
}

std::unique_ptr<juce::AudioPluginInstance> AudioEngine::createPluginInstance (const juce::PluginDescription& description,
                                                                               juce::String& error)
{
    // A plug-in that crashed a scan would crash the program again: its file is
    // never loaded, whatever asks for it.
    if (isBlacklistedType (knownPlugins, description))
    {
        error = u8 ("スキャン中にプログラムを停止させたため除外リストにあるプラグインです。読み込みません。");
        return nullptr;
    }
    return formatManager.createPluginInstance (description, getSampleRate(), getBlockSize(), error);
}

bool AudioEngine::isAnyChannelSoloed() const
{
    for (auto* c : channels)
        if (c->solo)
            return true;
    return false;
}

void AudioEngine::updateSoloStates()
{
    for (auto* c : channels)
        c->updateMuteState();
}

void AudioEngine::resetAllEffects()
{
    auto reset = [] (ChannelStripProcessor* strip)
    {
        if (strip == nullptr)
            return;
        strip->gateAmount.store (0.0f);
        strip->reverbAmount.store (0.0f);
        strip->vocalAmount.store (0.0f);
        strip->compAmount.store (0.0f);
    };

    for (auto* c : channels)
        reset (c->strip);
    reset (masterStrip);

    scheduleSave();
    sendChangeMessage();
}

void AudioEngine::resetMembers()
{
    ScopedGraphBatch batch (*this);

    for (auto* c : channels)
    {
        if (c->kind != (int) MixerChannel::Kind::member)
            continue;

        while (! c->pluginNodes.isEmpty())
            c->removePlugin (0);
        c->unavailablePlugins.clear();

        if (auto* strip = c->strip)
        {
            strip->gain.store (1.0f);
            strip->pan.store (0.0f);
            strip->playbackDelayMs.store (0.0);
            strip->gateAmount.store (0.0f);
            strip->reverbAmount.store (0.0f);
            strip->reverbSize.store (0.4f);
            strip->vocalAmount.store (0.0f);
            strip->compAmount.store (0.0f);
        }

        c->solo = false;
        updateSoloStates();
        c->mute = false;
        c->updateMuteState();
        c->arm = true;
        c->col = false;

        IconStore::deleteIcon (c->name);
        // Named below, once no member holds a name from before the reset.
        c->name.clear();
    }

    // Default names key take files and icons: a member whose default name is
    // taken by another channel gets the next free one.
    for (auto* c : channels)
        if (c->kind == (int) MixerChannel::Kind::member)
            c->name = uniqueChannelName (u8 ("メンバー "), c->member);

    updateSoloStates();
    scheduleSave();
    sendChangeMessage();
}

void AudioEngine::resetAllSettings()
{
    stopTimer();

    getSessionFile().deleteFile();
    getVstFoldersFile().deleteFile();
    sessionXml.reset();
    documentReadFromSessionFile = nullptr;
    appliedSessionDocument = nullptr;
    liveStateSupersedesKeptDocument = false;
    vstFolders.clear();
    room = 6;

    if (masterStrip != nullptr)
    {
        masterStrip->gain.store (1.0f);
        masterStrip->mute.store (false);
    }

    ScopedGraphBatch batch (*this);
    juce::String status;
    if (! configureMultiout (status))
    {
        notifyAllChannelsGoing (false);
        deleteAllChannels();
        channelsBuilt = false;
        rebuildConnections();
    }

    // The session file is written again at the next edit or at shut-down.
    stopTimer();
    sendChangeMessage();
}

void AudioEngine::scheduleSave()
{
    if (saveSuppression > 0)
        return;
    startTimer (800);
}

void AudioEngine::timerCallback()
{
    stopTimer();
    saveSession();
}

void AudioEngine::deleteAllChannels()
{
    ScopedGraphBatch batch (*this);
    bridgeChannel = nullptr;
    sendTargetNode = {};
    while (! channels.isEmpty())
        channels.removeLast();
}

void AudioEngine::notifyAllChannelsGoing (bool withMultiout)
{
    juce::Array<MixerChannel*> going;
    juce::Array<NodeID> nodesGoing;
    for (auto* c : channels)
    {
        going.add (c);
        nodesGoing.addArray (c->pluginNodes);
    }
    if (withMultiout && multioutNode != nullptr)
        nodesGoing.add (multioutNode->nodeID);
    if (! going.isEmpty() || ! nodesGoing.isEmpty())
        notifyWillDelete (going, nodesGoing);
}

//==============================================================================
void AudioEngine::addDeletionListener (DeletionListener* listener)    { deletionListeners.add (listener); }
void AudioEngine::removeDeletionListener (DeletionListener* listener) { deletionListeners.remove (listener); }

void AudioEngine::notifyWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                                    const juce::Array<NodeID>& pluginNodesGoing)
{
    deletionListeners.call ([&] (DeletionListener& l) { l.engineWillDelete (channelsGoing, pluginNodesGoing); });
}

//==============================================================================
AudioEngine::NodeID AudioEngine::masterId() const
{
    if (masterNode != nullptr)
        return masterNode->nodeID;
    return audioOut != nullptr ? audioOut->nodeID : NodeID();
}

bool AudioEngine::sendTargetExists() const
{
    return bridgeChannel != nullptr && sendTargetNode.uid != 0;
}

AudioEngine::NodeID AudioEngine::outputDestinationFor (const MixerChannel& channel) const
{
    if (channel.isBridgeSend)
        return masterId();

    if (sendTargetExists())
    {
        if (channel.send && ! playing)
            return sendTargetNode;

        const bool stripPlays = channel.strip != nullptr && channel.strip->playing.load();
        if (playing && rollbackToSyncroom
            && ((stripPlays && channel.kind != (int) MixerChannel::Kind::monitor) || channel.send))
            return sendTargetNode;
    }
    return masterId();
}

void AudioEngine::connectPair (NodeID source, int sourceChannel, NodeID destination)
{
    ScopedGraphBatch batch (*this);
    addConnectionToGraph ({ { source, sourceChannel }, { destination, 0 } });
    addConnectionToGraph ({ { source, sourceChannel + 1 }, { destination, 1 } });
}

void AudioEngine::connectNodes (NodeID source, NodeID destination)
{
    auto* a = graph.getNodeForId (source);
    auto* b = graph.getNodeForId (destination);
    if (a == nullptr || b == nullptr)
        return;

    const int outs = a->getProcessor()->getTotalNumOutputChannels();
    const int ins = b->getProcessor()->getTotalNumInputChannels();
    if (outs < 1 || ins < 1)
        return;

    ScopedGraphBatch batch (*this);
    addConnectionToGraph ({ { source, 0 }, { destination, 0 } });
    if (ins >= 2)
        addConnectionToGraph ({ { source, outs >= 2 ? 1 : 0 }, { destination, 1 } });
}

void AudioEngine::syncBypassDelays (MixerChannel& channel)
{
    std::map<juce::uint32, NodeID> kept;
    // The send plug-in is fed by the strips themselves, not by a chain in
    // front of it: it has nothing to stand in for it.
    if (! channel.isBridgeSend)
    {
        for (auto node : channel.pluginNodes)
        {
            auto* plugin = graph.getNodeForId (node);
            const int latency = plugin != nullptr ? plugin->getProcessor()->getLatencySamples() : 0;
            // A latency beyond any real look-ahead (over 40 s at 48 kHz) gets no
            // stand-in: its delay line would only eat memory.
            if (latency <= 0 || latency > (1 << 21))
                continue;

            if (auto had = channel.bypassDelayNodes.find (node.uid); had != channel.bypassDelayNodes.end())
            {
                auto* delayNode = graph.getNodeForId (had->second);
                auto* delay = delayNode != nullptr ? dynamic_cast<BypassDelayProcessor*> (delayNode->getProcessor()) : nullptr;
                if (delay != nullptr && delay->getDelaySamples() == latency)
                {
                    kept[node.uid] = had->second;
                    channel.bypassDelayNodes.erase (had);
                    continue;
                }
            }
            if (auto added = addNodeToGraph (std::make_unique<BypassDelayProcessor> (latency)))
                kept[node.uid] = added->nodeID;
        }
    }

    // What is left belongs to plug-ins that went or whose latency changed.
    for (auto& entry : channel.bypassDelayNodes)
        removeNodeFromGraph (entry.second);
    channel.bypassDelayNodes = std::move (kept);
}

void AudioEngine::connectChannelChain (MixerChannel* channel)
{
    if (channel == nullptr)
        return;

    ScopedGraphBatch batch (*this);
    syncBypassDelays (*channel);

    // The chain in series, and the nodes fed beside it: what feeds a plug-in
    // with latency feeds its stand-in too, so that the stand-in's delay line is
    // full when the plug-in is bypassed; while bypassed such a plug-in stays
    // fed, so that one that keeps its look-ahead running comes back in step.
    juce::Array<NodeID> chain;
    std::vector<std::pair<NodeID, NodeID>> beside;
    if (! channel->pluginNodes.isEmpty() && ! channel->isBridgeSend)
        chain.add (channel->inputTapNode);
    for (int i = 0; i < channel->pluginNodes.size(); ++i)
    {
        const auto plugin = channel->pluginNodes[i];
        const auto standIn = channel->bypassDelayNodes.find (plugin.uid);
        const bool hasStandIn = standIn != channel->bypassDelayNodes.end();
        const bool bypassed = channel->isPluginBypassed (i);

        if (hasStandIn && ! chain.isEmpty())
            beside.emplace_back (chain.getLast(), bypassed ? plugin : standIn->second);

        if (! bypassed)
            chain.add (plugin);
        else if (hasStandIn)
            chain.add (standIn->second);
    }
    chain.add (channel->stripNode);

    const bool stripPlays = channel->strip != nullptr && channel->strip->playing.load();
    if (! channel->isBridgeSend && channel->kind != (int) MixerChannel::Kind::midiInstrument && ! stripPlays)
    {
        const auto first = chain.getFirst();
        if (channel->usesDeviceInput)
        {
            if (audioIn != nullptr)
            {
                const auto in = audioIn->nodeID;
                if (channel->mono)
                {
                    addConnectionToGraph ({ { in, channel->inputCh }, { first, 0 } });
                    addConnectionToGraph ({ { in, channel->inputCh }, { first, 1 } });
                }
                else
                {
                    connectPair (in, channel->inputCh, first);
                }
            }
        }
        else
        {
            connectPair (channel->sourceNode, channel->sourceChannel, first);
        }
    }

    for (int i = 0; i + 1 < chain.size(); ++i)
        connectNodes (chain[i], chain[i + 1]);
    for (auto& feed : beside)
        connectNodes (feed.first, feed.second);

    if (midiIn != nullptr)
    {
        for (auto node : channel->pluginNodes)
            if (auto* n = graph.getNodeForId (node))
                if (n->getProcessor()->acceptsMidi())
                    addConnectionToGraph ({ { midiIn->nodeID, Graph::midiChannelIndex },
                                            { node, Graph::midiChannelIndex } });
    }
}

void AudioEngine::requestConnectionRebuild()
{
    // A band built aside is wired by its load once complete; a rebuild due at
    // the end of that batch would re-wire only the live set and cut the band's.
    if (buildingAside)
        return;
    if (graphBatchDepth > 0)
        connectionRebuildPending = true;
    else
        rebuildConnections();
}

void AudioEngine::rebuildConnections()
{
    // A band built aside is wired once it is complete; the live routing stays
    // as it is until the switch.
    if (buildingAside)
        return;

    ScopedGraphBatch batch (*this);
    connectionRebuildPending = false;

    for (auto& c : graph.getConnections())
        removeConnectionFromGraph (c);

    for (auto* channel : channels)
    {
        connectChannelChain (channel);
        connectPair (channel->stripNode, 0, outputDestinationFor (*channel));
    }

    if (masterNode != nullptr)
    {
        if (streamTapNode != nullptr)
        {
            connectPair (masterNode->nodeID, 0, streamTapNode->nodeID);
            if (audioOut != nullptr)
                connectPair (streamTapNode->nodeID, 0, audioOut->nodeID);
        }
        else if (audioOut != nullptr)
        {
            connectPair (masterNode->nodeID, 0, audioOut->nodeID);
        }
    }

    if (desktopLoopbackEnabled && loopbackNode != nullptr && sendTargetExists())
        connectPair (loopbackNode->nodeID, 0, sendTargetNode);
}

void AudioEngine::reconnectChannelOutput (MixerChannel* channel)
{
    if (channel == nullptr || channel->strip == nullptr)
        return;

    ScopedGraphBatch batch (*this);
    const auto strip = channel->stripNode;
    removeConnectionsWhere ([strip] (const Connection& c) { return c.source.nodeID == strip; });
    connectPair (strip, 0, outputDestinationFor (*channel));
}

void AudioEngine::reconnectChannelChain (MixerChannel* channel)
{
    // A full rebuild already due at the end of this batch wires the chain too.
    if (channel == nullptr || (graphBatchDepth > 0 && connectionRebuildPending))
        return;

    juce::Array<NodeID> own (channel->pluginNodes);
    own.add (channel->inputTapNode);
    own.add (channel->stripNode);
    for (auto& entry : channel->bypassDelayNodes)
        own.add (entry.second);

    // Only what the chain itself feeds in goes: the strips and the desktop
    // sound that reach the send plug-in (the send channel's first plug-in)
    // stay connected.
    juce::Array<NodeID> feeders (own);
    if (audioIn != nullptr)
        feeders.add (audioIn->nodeID);
    if (midiIn != nullptr)
        feeders.add (midiIn->nodeID);
    if (channel->sourceNode.uid != 0)
        feeders.add (channel->sourceNode);

    ScopedGraphBatch batch (*this);
    removeConnectionsWhere ([&] (const Connection& c)
    {
        return own.contains (c.destination.nodeID) && feeders.contains (c.source.nodeID);
    });
    connectChannelChain (channel);
}

//==============================================================================
AudioEngine::BridgeTypes AudioEngine::findBridgeTypes (const juce::Array<juce::PluginDescription>& knownTypes,
                                                       const juce::StringArray& blacklistedFiles)
{
    BridgeTypes found;
    for (auto& type : knownTypes)
    {
        if (blacklistedFiles.contains (type.fileOrIdentifier))
            continue;
        const auto lower = type.name.toLowerCase();
        if (lower.contains ("multiout"))
            found.multiout = type;
        else if (lower.contains ("bridge"))
            found.send = type;
    }
    return found;
}

juce::String AudioEngine::missingBridgesText()
{
    return u8 ("syncroom_vst_bridge2 と syncroom_vst_bridge_sub_multiout2 の両方が必要です。\n"
               "SYNCROOM の VSTPlugins から両ファイルを VST フォルダ（または標準のVST3フォルダ）に入れてください。");
}

bool AudioEngine::configureMultiout (juce::String& status)
{
    keptDocumentRefused = false;

    // getTypes copies the list under its lock.
    const auto bridges = findBridgeTypes (knownPlugins.getTypes(), knownPlugins.getBlacklistedFiles());
    const auto& sendType = bridges.send;
    const auto& multioutType = bridges.multiout;

    if (! sendType || ! multioutType)
    {
        status = missingBridgesText();
        return false;
    }

    // No strip may keep recording or playing a take that its channel no longer has.
    stopRecording();
    stopPlayback();

    ScopedGraphBatch batch (*this);
    const ScopedSaveSuppression noSave (*this);

    // A rebuild after a rescan must keep what the user changed since the kept
    // document was applied: it becomes the live state.
    if (channelsBuilt && liveStateSupersedesKeptDocument && sessionXml.get() == appliedSessionDocument)
    {
        sessionXml = createSessionXml (false);
        documentReadFromSessionFile = nullptr;
        appliedSessionDocument = sessionXml.get();
    }

    // The framework's VST3 host (JUCE 7 on Linux) serves the events of all its
    // plug-ins through one run loop and deletes it with the last plug-in, while
    // an event of a closing editor picked up in this event round is still to
    // be served through it: the previous multi-output plug-in lives on until
    // the new plug-ins exist.
    NodePtr previousMultiout = multioutNode;
    notifyAllChannelsGoing (true);
    deleteAllChannels();
    channelsBuilt = false;
    if (multioutNode != nullptr)
    {
        removeNodeFromGraph (multioutNode->nodeID);
        multioutNode = nullptr;
    }

    juce::String sendError, multioutError;
    if (! createBridgeChannels (bridges, sendError, multioutError))
    {
        status = u8 ("multiout プラグインの生成に失敗: ") + multioutError;
        // No view may keep a channel that went, so the change message goes out.
        rebuildConnections();
        sendChangeMessage();
        return false;
    }

    // What the kept document holds beside the channels just built must stay
    // within what a session file may hold, or the next start refuses it.
    juce::String overLimits;
    if (sessionXml != nullptr && ! sessiondoc::checkLimits (*sessionXml, overLimits, countBuiltWrittenChannels()))
    {
        if (sessionXml.get() != documentReadFromSessionFile)
        {
            // A band: its load puts the live state back.
            keptDocumentRefused = true;
            status = overLimits;
            rebuildConnections();
            sendChangeMessage();
            return false;
        }
        // "session.xml" goes aside before any save; the program starts at its defaults.
        refuseSessionFile (overLimits);
        sessionXml.reset();
        documentReadFromSessionFile = nullptr;
    }

    if (sessionXml != nullptr)
        restoreChannelsFromSession();

    channelsBuilt = true;
    appliedSessionDocument = sessionXml.get();
    liveStateSupersedesKeptDocument = true;

    rebuildConnections();
    sendChangeMessage();

    int count = 0;
    for (auto* c : channels)
        count += c->usesDeviceInput ? 0 : 1;
    status = u8 ("マルチアウトを構成しました（") + juce::String (count) + u8 (" 系統 ＋ 送信1）。");
    if (! restoreMessages.isEmpty())
        status << "\n" << restoreMessages.joinIntoString ("\n");
    return true;
}


bool AudioEngine::createBridgeChannels (const BridgeTypes& types, juce::String& sendError, juce::String& multioutError)
{
    jassert (types.send && types.multiout);
    ScopedGraphBatch batch (*this);

    auto* firstInput = new MixerChannel (*this, 0);
    firstInput->name = u8 ("入力 1");
    firstInput->kind = (int) MixerChannel::Kind::audioInput;
    firstInput->inputCh = 0;
    firstInput->mono = true;
    firstInput->send = true;
    channels.add (firstInput);

    auto* sendChannel = new MixerChannel (*this, 0);
    channels.add (sendChannel);
    sendChannel->name = u8 ("SYNCROOM送信 (bridge)");
    sendChannel->kind = (int) MixerChannel::Kind::bridgeSend;
    sendChannel->isBridgeSend = true;
    sendChannel->addPlugin (*types.send, sendError);
    if (sendChannel->strip != nullptr)
        sendChannel->strip->mute.store (true);
    bridgeChannel = sendChannel;
    sendTargetNode = sendChannel->pluginNodes.isEmpty() ? NodeID() : sendChannel->pluginNodes.getFirst();

    auto multiout = createPluginInstance (*types.multiout, multioutError);
    if (multiout != nullptr)
        multiout->enableAllBuses();
    const int pairs = multiout != nullptr ? multiout->getTotalNumOutputChannels() / 2 : 0;
    if (multiout != nullptr)
        multioutNode = addNodeToGraph (std::move (multiout));
    if (multioutNode == nullptr)
        return false;

    const int count = juce::jmax (1, pairs);
    for (int i = 0; i < count; ++i)
    {
        auto* channel = new MixerChannel (*this, channels.size());
        channel->usesDeviceInput = false;
        channel->sourceNode = multioutNode->nodeID;
        channel->sourceChannel = 2 * i;
        channels.add (channel);

        if (i == 0)
        {
            channel->kind = (int) MixerChannel::Kind::monitor;
            channel->name = u8 ("モニター");
            channel->arm = false;
        }
        else if (i == count - 1)
        {
            channel->kind = (int) MixerChannel::Kind::linkedRoom;
            channel->name = u8 ("連結ルーム");
        }
        else
        {
            channel->kind = (int) MixerChannel::Kind::member;
            channel->member = i;
            channel->name = u8 ("メンバー ") + juce::String (i);
        }
    }
    return true;
}

void AudioEngine::swapChannelSet (ChannelSet& other) noexcept
{
    channels.swapWith (other.channels);
    std::swap (bridgeChannel, other.bridgeChannel);
    std::swap (sendTargetNode, other.sendTargetNode);
    std::swap (multioutNode, other.multioutNode);
}

void AudioEngine::discardChannelSet (ChannelSet& set)
{
    juce::Array<MixerChannel*> going;
    juce::Array<NodeID> nodesGoing;
    for (auto* c : set.channels)
    {
        going.add (c);
        nodesGoing.addArray (c->pluginNodes);
    }
    if (set.multioutNode != nullptr)
        nodesGoing.add (set.multioutNode->nodeID);
    if (! going.isEmpty() || ! nodesGoing.isEmpty())
        notifyWillDelete (going, nodesGoing);

    ScopedGraphBatch batch (*this);
    set.bridgeChannel = nullptr;
    set.sendTargetNode = {};
    while (! set.channels.isEmpty())
        set.channels.removeLast();
    if (set.multioutNode != nullptr)
    {
        removeNodeFromGraph (set.multioutNode->nodeID);
        set.multioutNode = nullptr;
    }
}
