#include "engine/AudioEngine.h"

#include "engine/DeviceOpening.h"

#include "dsp/ChannelStripProcessor.h"
#include "dsp/InputTapProcessor.h"
#include "dsp/LoopbackSourceProcessor.h"
#include "dsp/StreamTapProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/EngineSettings.h"
#include "persistence/IconStore.h"
#include "persistence/SessionDocument.h"
#include "io/TakeLoading.h"

#include <cmath>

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

    // Integers and flags are read like atol: leading digits, anything else 0.
    int intAttribute (const juce::XmlElement& e, juce::StringRef name, int fallback)
    {
        return e.hasAttribute (name) ? e.getStringAttribute (name).getIntValue() : fallback;
    }

    // Numbers: inf and nan count as missing, so they never reach the audio path.
    double numberAttribute (const juce::XmlElement& e, juce::StringRef name, double fallback)
    {
        return sessiondoc::readNumber (e, name, fallback);
    }

    // Strip settings and the channel's own mute from a Channel element.
    void applyChannelSettingsFromXml (MixerChannel& channel, const juce::XmlElement& element)
    {
        if (auto* strip = channel.strip)
        {
            strip->gain.store (sessiondoc::readGain (element, "gain"));
            strip->pan.store ((float) juce::jlimit (-1.0, 1.0, numberAttribute (element, "pan", 0.0)));
            strip->playbackDelayMs.store (juce::jlimit (-2000.0, 2000.0, numberAttribute (element, "delayMs", 0.0)));
            strip->reverbAmount.store ((float) juce::jlimit (0.0, 1.0, numberAttribute (element, "revMix", 0.0)));
            strip->reverbSize.store ((float) juce::jlimit (0.0, 1.0, numberAttribute (element, "revSize", 0.4)));
            strip->gateAmount.store ((float) juce::jlimit (0.0, 1.0, numberAttribute (element, "gate", 0.0)));
            strip->vocalAmount.store ((float) juce::jlimit (0.0, 1.0, numberAttribute (element, "vocal", 0.0)));
            strip->compAmount.store ((float) juce::jlimit (0.0, 1.0, numberAttribute (element, "comp", 0.0)));
        }
        channel.mute = intAttribute (element, "mute", 0) != 0;
        channel.updateMuteState();
    }

    // A stereo input starts on an even device channel.
    int evenChannel (int channel) { return (channel / 2) * 2; }
}

//==============================================================================
AudioEngine::ScopedGraphBatch::ScopedGraphBatch (AudioEngine& e) : engine (e)
{
    ++engine.graphBatchDepth;
}

AudioEngine::ScopedGraphBatch::~ScopedGraphBatch()
{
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
    graph.removeIllegalConnections (Graph::UpdateKind::sync);
    ++graphPublishCount;
}

AudioEngine::NodePtr AudioEngine::addNodeToGraph (std::unique_ptr<juce::AudioProcessor> processor)
{
    ScopedGraphBatch batch (*this);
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
AudioEngine::AudioEngine()
    : formatManager (library.formatManager),
      knownPlugins (library.knownPlugins),
      vstFolders (library.vstFolders)
{
    midiLearn.startTimer (33);
    takeMemoryBudgetBytes = takeload::defaultBudgetBytes();
    library.loadVstFolders();
    loadSessionFile();
    createFixedNodes();
    player.setProcessor (&graph);
    openDevice();
    deviceManager.addAudioCallback (&deviceCallback);
    deviceManager.addChangeListener (this);
    enableAllDeviceChannels();
    refreshMidiInputCallbacks();
    rebuildConnections();
    readSettingsFiles();
    transportWatch.startTimer (TransportWatch::intervalMs);
}

AudioEngine::~AudioEngine()
{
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

void AudioEngine::openDevice()
{
    const juce::XmlElement* savedState = nullptr;
    if (sessionXml != nullptr)
        if (auto* audio = firstChildNamed (*sessionXml, "Audio"))
            savedState = audio->getFirstChildElement();

    deviceopening::openAtStart (deviceManager, savedState);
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

    if (auto device = engineSettings::readStreamDevice())
    {
        streamDeviceName = *device;
        if (streamDeviceName.isNotEmpty())
            streamOutput.open (streamDeviceName, getSampleRate());
    }
}

//==============================================================================
int AudioEngine::getNumInputChannels() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return juce::jmax (1, device->getActiveInputChannels().countNumberOfSetBits());
    return 2;
}

int AudioEngine::getBlockSize() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        if (device->getCurrentBufferSizeSamples() > 0)
            return device->getCurrentBufferSizeSamples();
    return 256;
}

double AudioEngine::getSampleRate() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        if (device->getCurrentSampleRate() > 0)
            return device->getCurrentSampleRate();
    return 48000.0;
}

void AudioEngine::enableAllDeviceChannels()
{
    auto* device = deviceManager.getCurrentAudioDevice();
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
void AudioEngine::setStreamGainDb (float dB)
{
    if (! std::isfinite (dB))
        dB = 0.0f;
    streamGainDb = juce::jlimit (-48.0f, 12.0f, dB);
    streamOutput.gain.store (std::pow (10.0f, streamGainDb * 0.05f));
    engineSettings::writeStreamGainDb (streamGainDb);
}

void AudioEngine::setStreamDevice (const juce::String& name)
{
    streamDeviceName = name;
    if (name.isNotEmpty())
        streamOutput.open (name, getSampleRate());
    else
        streamOutput.close();
    engineSettings::writeStreamDevice (name);
    sendChangeMessage();
}

void AudioEngine::setPlayFromRam (bool on)
{
    playFromRam = on;
    engineSettings::writePlayFromRam (on);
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
void AudioEngine::saveVstFolders()                            { library.saveVstFolders(); }
bool AudioEngine::addVstFolder (const juce::String& path)     { return library.addVstFolder (path); }
bool AudioEngine::removeVstFolder (int folderIndex)           { return library.removeVstFolder (folderIndex); }
void AudioEngine::savePluginList()                            { library.savePluginList(); }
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
        const int activeInputs = deviceManager.getCurrentAudioDevice() != nullptr
                                     ? deviceManager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits()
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
        c->name = u8 ("メンバー ") + juce::String (c->member);
    }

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

void AudioEngine::connectChannelChain (MixerChannel* channel)
{
    if (channel == nullptr)
        return;

    ScopedGraphBatch batch (*this);

    juce::Array<NodeID> chain;
    if (! channel->pluginNodes.isEmpty() && ! channel->isBridgeSend)
        chain.add (channel->inputTapNode);
    for (int i = 0; i < channel->pluginNodes.size(); ++i)
        if (! channel->isPluginBypassed (i))
            chain.add (channel->pluginNodes[i]);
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

    if (midiIn != nullptr)
    {
        for (auto node : channel->pluginNodes)
            if (auto* n = graph.getNodeForId (node))
                if (n->getProcessor()->acceptsMidi())
                    addConnectionToGraph ({ { midiIn->nodeID, Graph::midiChannelIndex },
                                            { node, Graph::midiChannelIndex } });
    }
}

void AudioEngine::rebuildConnections()
{
    ScopedGraphBatch batch (*this);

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
    if (channel == nullptr)
        return;

    juce::Array<NodeID> own (channel->pluginNodes);
    own.add (channel->inputTapNode);
    own.add (channel->stripNode);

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
AudioEngine::BridgeTypes AudioEngine::findBridgeTypes (const juce::Array<juce::PluginDescription>& knownTypes)
{
    BridgeTypes found;
    for (auto& type : knownTypes)
    {
        const auto lower = type.name.toLowerCase();
        if (lower.contains ("multiout"))
            found.multiout = type;
        else if (lower.contains ("bridge"))
            found.send = type;
    }
    return found;
}

bool AudioEngine::configureMultiout (juce::String& status)
{
    // getTypes copies the list under its lock.
    const auto bridges = findBridgeTypes (knownPlugins.getTypes());
    const auto& sendType = bridges.send;
    const auto& multioutType = bridges.multiout;

    if (! sendType || ! multioutType)
    {
        status = u8 ("syncroom_vst_bridge2 と syncroom_vst_bridge_sub_multiout2 の両方が必要です。\n"
                     "SYNCROOM の VSTPlugins から両ファイルを VST フォルダ（または標準のVST3フォルダ）に入れてください。");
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
        appliedSessionDocument = sessionXml.get();
    }

    notifyAllChannelsGoing (true);
    deleteAllChannels();
    channelsBuilt = false;
    if (multioutNode != nullptr)
    {
        removeNodeFromGraph (multioutNode->nodeID);
        multioutNode = nullptr;
    }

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
    juce::String ignored;
    sendChannel->addPlugin (*sendType, ignored);
    if (sendChannel->strip != nullptr)
        sendChannel->strip->mute.store (true);
    bridgeChannel = sendChannel;
    sendTargetNode = sendChannel->pluginNodes.isEmpty() ? NodeID() : sendChannel->pluginNodes.getFirst();

    juce::String error;
    auto multiout = createPluginInstance (*multioutType, error);
    if (multiout != nullptr)
        multiout->enableAllBuses();
    const int pairs = multiout != nullptr ? multiout->getTotalNumOutputChannels() / 2 : 0;
    if (multiout != nullptr)
        multioutNode = addNodeToGraph (std::move (multiout));

    if (multioutNode == nullptr)
    {
        status = u8 ("multiout プラグインの生成に失敗: ") + error;
        // No view may keep a channel that went, so the change message goes out.
        rebuildConnections();
        sendChangeMessage();
        return false;
    }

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

    if (sessionXml != nullptr)
        restoreChannelsFromSession();

    channelsBuilt = true;
    appliedSessionDocument = sessionXml.get();
    liveStateSupersedesKeptDocument = true;

    rebuildConnections();
    sendChangeMessage();

    status = u8 ("マルチアウトを構成しました（") + juce::String (count) + u8 (" 系統 ＋ 送信1）。");
    if (! restoreMessages.isEmpty())
        status << "\n" << restoreMessages.joinIntoString ("\n");
    return true;
}

//==============================================================================
//==============================================================================
void AudioEngine::loadSessionFile()
{
    sessionXml = juce::parseXML (getSessionFile());
    if (sessionXml != nullptr)
        room = juce::jlimit (2, 8, intAttribute (*sessionXml, "room", 6));
}

void AudioEngine::replaceKeptSession (std::unique_ptr<juce::XmlElement> document)
{
    sessionXml = std::move (document);
    liveStateSupersedesKeptDocument = false;
}

void AudioEngine::saveSession()
{
    auto document = createSessionXml (true);

    // While the channels were never built from the kept document (the scan
    // has not ended, a bridge plug-in is missing), the live state holds none
    // of the user's channels: the kept ones are written back unchanged.
    keepUnbuiltChannels (*document);
    sessiondoc::writeFile (*document, getSessionFile());
}

void AudioEngine::keepUnbuiltChannels (juce::XmlElement& document) const
{
    if (channelsBuilt || sessionXml == nullptr)
        return;

    for (auto tag : { "Master", "Channels" })
    {
        auto* kept = firstChildNamed (*sessionXml, tag);
        auto* live = document.getChildByName (tag);
        if (kept != nullptr && live != nullptr)
            document.replaceChildElement (live, new juce::XmlElement (*kept));
    }
}

std::unique_ptr<juce::XmlElement> AudioEngine::createSessionXml (bool includeAudio)
{
    auto root = std::make_unique<juce::XmlElement> ("MVVSTHostSession");
    root->setAttribute ("room", room);

    auto* master = root->createNewChildElement ("Master");
    master->setAttribute ("gain", masterStrip != nullptr ? (double) masterStrip->gain.load() : 1.0);
    master->setAttribute ("mute", masterStrip != nullptr && masterStrip->mute.load() ? 1 : 0);

    if (includeAudio)
        if (auto state = deviceManager.createStateXml())
            root->createNewChildElement ("Audio")->addChildElement (state.release());

    auto* list = root->createNewChildElement ("Channels");
    for (auto* c : channels)
    {
        if (c->kind == (int) MixerChannel::Kind::bridgeSend)
            continue;

        auto* e = list->createNewChildElement ("Channel");
        e->setAttribute ("name", c->name);
        e->setAttribute ("kind", c->kind);
        e->setAttribute ("member", c->member);
        e->setAttribute ("added", c->added ? 1 : 0);
        e->setAttribute ("arm", c->arm ? 1 : 0);
        e->setAttribute ("col", c->col ? 1 : 0);
        e->setAttribute ("send", c->send ? 1 : 0);
        e->setAttribute ("inputCh", c->inputCh);
        e->setAttribute ("mono", c->mono ? 1 : 0);
        if (auto* s = c->strip)
        {
            e->setAttribute ("gain", (double) s->gain.load());
            e->setAttribute ("pan", (double) s->pan.load());
            e->setAttribute ("mute", c->mute ? 1 : 0);
            e->setAttribute ("delayMs", (double) s->playbackDelayMs.load());
            e->setAttribute ("revMix", (double) s->reverbAmount.load());
            e->setAttribute ("revSize", (double) s->reverbSize.load());
            e->setAttribute ("gate", (double) s->gateAmount.load());
            e->setAttribute ("vocal", (double) s->vocalAmount.load());
            e->setAttribute ("comp", (double) s->compAmount.load());
        }
        writeChannelPlugins (*c, *e);
    }
    return root;
}

void AudioEngine::writeChannelPlugins (MixerChannel& channel, juce::XmlElement& channelElement)
{
    auto* plugins = channelElement.createNewChildElement ("Plugins");
    for (int i = 0; i < channel.pluginNodes.size(); ++i)
    {
        auto* instance = channel.getPluginInstance (i);
        if (instance == nullptr)
            continue;

        auto* e = plugins->createNewChildElement ("Plugin");
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        e->setAttribute ("state", state.toBase64Encoding());
        e->setAttribute ("bypassed", channel.isPluginBypassed (i) ? 1 : 0);
        e->addChildElement (instance->getPluginDescription().createXml().release());

        const auto node = channel.pluginNodes[i];
        const juce::ScopedLock lock (midiLearn.lock);
        for (int p = 0; p < instance->getParameters().size(); ++p)
        {
            for (auto* m : midiLearn.mappings)
            {
                if (m->nodeId == node.uid && m->parameterIndex == p)
                {
                    if (m->cc >= 0)
                    {
                        auto* cc = e->createNewChildElement ("Cc");
                        cc->setAttribute ("p", p);
                        cc->setAttribute ("cc", m->cc);
                    }
                    break;
                }
            }
        }
    }
}

void AudioEngine::restoreChannelPlugins (MixerChannel& channel, const juce::XmlElement& channelElement)
{
    auto* plugins = firstChildNamed (channelElement, "Plugins");
    if (plugins == nullptr)
        return;

    for (auto* e : plugins->getChildIterator())
    {
        juce::PluginDescription named;
        if (auto* d = e->getFirstChildElement())
            if (! named.loadFromXml (*d))
                continue;

        // Only a plug-in the user scanned is loaded, as the scan listed it: a file
        // must not make the program run a binary it names, nor bring back a
        // plug-in that crashed a scan.
        juce::PluginDescription description;
        const auto check = sessiondoc::checkPlugin (knownPlugins, named, description);
        if (check != sessiondoc::PluginCheck::known)
        {
            const auto shown = named.name.isNotEmpty() ? named.name : named.fileOrIdentifier;
            restoreMessages.add (check == sessiondoc::PluginCheck::blacklisted
                                     ? u8 ("除外リストのプラグインを読み込みませんでした: ") + shown
                                     : u8 ("スキャンされていないプラグインを読み込みませんでした: ") + shown);
            continue;
        }

        juce::String error;
        if (! channel.addPlugin (description, error))
            continue;

        const int last = channel.pluginNodes.size() - 1;
        if (auto* instance = channel.getPluginInstance (last))
        {
            juce::MemoryBlock state;
            if (state.fromBase64Encoding (e->getStringAttribute ("state")))
                instance->setStateInformation (state.getData(), (int) state.getSize());
        }
        channel.setPluginBypassed (last, intAttribute (*e, "bypassed", 0) != 0);

        for (auto* cc : e->getChildIterator())
            if (cc->getTagName().equalsIgnoreCase ("Cc"))
                midiLearn.assignMapping (intAttribute (*cc, "cc", 0), channel.pluginNodes[last],
                                         intAttribute (*cc, "p", 0));
    }
}

void AudioEngine::restoreChannelsFromSession()
{
    restoreMessages.clear();
    if (sessionXml == nullptr)
        return;

    if (auto* master = firstChildNamed (*sessionXml, "Master"))
    {
        if (masterStrip != nullptr)
        {
            masterStrip->gain.store (sessiondoc::readGain (*master, "gain"));
            masterStrip->mute.store (intAttribute (*master, "mute", 0) != 0);
        }
    }

    auto* list = firstChildNamed (*sessionXml, "Channels");
    if (list == nullptr)
        return;

    ScopedGraphBatch batch (*this);

    for (auto* e : list->getChildIterator())
    {
        if (! e->hasAttribute ("added") || intAttribute (*e, "added", 0) != 1)
            continue;

        // The user adds only audio inputs and MIDI instruments; a file that
        // claims another kind of added channel is not followed.
        const int kind = intAttribute (*e, "kind", (int) MixerChannel::Kind::audioInput);
        if (kind != (int) MixerChannel::Kind::audioInput && kind != (int) MixerChannel::Kind::midiInstrument)
            continue;

        auto* channel = new MixerChannel (*this, channels.size());
        channel->kind = kind;
        channel->added = true;
        channel->name = sessiondoc::readName (*e, "name");
        if (channel->kind == (int) MixerChannel::Kind::audioInput)
        {
            channel->mono = intAttribute (*e, "mono", 1) != 0;
            const int input = std::max (0, intAttribute (*e, "inputCh", 0));
            channel->inputCh = channel->mono ? input : evenChannel (input);
        }
        channel->send = intAttribute (*e, "send", 1) != 0;
        channel->arm = intAttribute (*e, "arm", 1) != 0;
        channel->col = intAttribute (*e, "col", 0) != 0;
        insertBeforeSendChannel (channel);
        applyChannelSettingsFromXml (*channel, *e);
        restoreChannelPlugins (*channel, *e);
    }

    for (auto* channel : channels)
    {
        if (channel->added)
            continue;

        for (auto* e : list->getChildIterator())
        {
            if (e->hasAttribute ("added") && intAttribute (*e, "added", 0) == 1)
                continue;
            if (intAttribute (*e, "kind", -1) != channel->kind || intAttribute (*e, "member", 0) != channel->member)
                continue;

            applyChannelSettingsFromXml (*channel, *e);
            restoreChannelPlugins (*channel, *e);
            channel->arm = intAttribute (*e, "arm", 1) != 0;
            channel->col = intAttribute (*e, "col", 0) != 0;
            const auto name = sessiondoc::readName (*e, "name");
            if (name.isNotEmpty())
                channel->name = name;
            if (channel->kind == (int) MixerChannel::Kind::audioInput)
            {
                channel->send = intAttribute (*e, "send", 1) != 0;
                if (intAttribute (*e, "mono", 1) != 0)
                {
                    channel->mono = true;
                    channel->inputCh = std::max (0, intAttribute (*e, "inputCh", channel->inputCh));
                }
                else
                {
                    channel->mono = false;
                    channel->inputCh = evenChannel (std::max (0, intAttribute (*e, "inputCh", 0)));
                }
            }
            break;
        }
    }
}

//==============================================================================
bool AudioEngine::saveBandFile (const juce::File& file)
{
    auto document = createSessionXml (false);
    keepUnbuiltChannels (*document);

    auto* stage = document->createNewChildElement (sessiondoc::stageTag);
    for (auto& value : sessiondoc::stageValues)
        readTextFileIntoAttribute (*stage, value.attribute, value.fileName);

    return sessiondoc::writeFile (*document, file);
}

bool AudioEngine::loadBandFile (const juce::File& file, juce::String& status)
{
    auto document = sessiondoc::parseFile (file);
    if (document == nullptr)
    {
        status = u8 ("バンドファイルを読み込めません。");
        return false;
    }
    if (! sessiondoc::isSessionRoot (*document))
    {
        status = u8 ("バンドファイルではありません。");
        return false;
    }

    // The band is tried first; when its channels cannot be built the previous
    // document comes back, the stage files stay and nothing is saved.
    auto previous = std::move (sessionXml);
    const auto previousApplied = appliedSessionDocument;
    const bool previousSupersedes = liveStateSupersedesKeptDocument;
    replaceKeptSession (std::move (document));

    if (! configureMultiout (status))
    {
        sessionXml = std::move (previous);
        appliedSessionDocument = previousApplied;
        liveStateSupersedesKeptDocument = previousSupersedes;
        return false;
    }

    if (auto* stage = sessiondoc::findChild (*sessionXml, sessiondoc::stageTag))
        for (auto& value : sessiondoc::stageValues)
            writeAttributeToTextFile (*stage, value.attribute, value.fileName);

    room = juce::jlimit (2, 8, sessiondoc::readInt (*sessionXml, "room", 8));
    scheduleSave();
    return true;
}
