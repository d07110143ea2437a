/*
 * Builds and looks after one mixer channel's nodes in the engine's graph. The constructor adds a
 * strip processor and an input tap, and the channel then keeps an ordered chain of plug-in nodes
 * with one bypass flag each, plus records of plug-ins that could not be loaded. Each change to the
 * chain is made inside an AudioEngine::ScopedGraphBatch and asks the owner for a connection
 * rebuild and a save. Mute and solo combine into effectiveMute, which silences the strip and
 * bypasses every plug-in of the chain. releaseNodes takes every node back out of the graph, and
 * the destructor calls it.
 */
#include "engine/MixerChannel.h"

#include "dsp/ChannelStripProcessor.h"
#include "dsp/InputTapProcessor.h"
#include "engine/AudioEngine.h"
#include "persistence/SessionDocument.h"

MixerChannel::MixerChannel (AudioEngine& engine, int channelIndex)
    : owner (&engine), index (channelIndex)
{
    // Both nodes are added in one batch. If addNodeToGraph returns null, the raw pointer is reset
    // to null and the node id keeps uid 0, which findNode and releaseNodes read as "no node".
    AudioEngine::ScopedGraphBatch batch (*owner);

    auto newStrip = std::make_unique<ChannelStripProcessor>();
    // The pointer is taken before ownership moves into the graph, and it is kept only when the add
    // succeeds.
    strip = newStrip.get();
    // A band's channel waits silent beside the live ones until the switch fades it in.
    if (owner->isBuildingAside())
        strip->switchFade.holdSilent();
    if (auto node = owner->addNodeToGraph (std::move (newStrip)))
        stripNode = node->nodeID;
    else
        strip = nullptr;

    auto newTap = std::make_unique<InputTapProcessor>();
    inputTap = newTap.get();
    if (auto node = owner->addNodeToGraph (std::move (newTap)))
        inputTapNode = node->nodeID;
    else
        inputTap = nullptr;
}

MixerChannel::~MixerChannel()
{
    releaseNodes();
}

juce::AudioProcessorGraph::Node* MixerChannel::findNode (NodeID node) const
{
    // A default NodeID has uid 0, so an unset id returns null without asking the graph.
    return node.uid != 0 ? owner->graph.getNodeForId (node) : nullptr;
}

//==============================================================================
bool MixerChannel::addPlugin (const juce::PluginDescription& description, juce::String& error)
{
    // The kept plug-ins are written with the loaded ones: together they stay
    // within what a session file may hold on one channel.
    if (! canAddPlugin())
    {
        error = sessiondoc::pluginLimitMessage();
        return false;
    }

    // A null instance returns false, with `error` as createPluginInstance left it.
    auto instance = owner->createPluginInstance (description, error);
    if (instance == nullptr)
        return false;

    // The chain passes stereo from node to node; a plug-in that refuses a
    // stereo main bus keeps its own layout and is wired as far as it goes.
    instance->enableAllBuses();
    // The main buses are switched to stereo only when the bus counts still match and the plug-in
    // accepts the layout. For example, a mono-in, mono-out plug-in that refuses stereo keeps mono
    // on both buses.
    auto layout = instance->getBusesLayout();
    bool changed = false;
    if (! layout.inputBuses.isEmpty() && layout.inputBuses.getReference (0) != juce::AudioChannelSet::stereo())
    {
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        changed = true;
    }
    if (! layout.outputBuses.isEmpty() && layout.outputBuses.getReference (0) != juce::AudioChannelSet::stereo())
    {
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        changed = true;
    }
    if (changed
        && layout.inputBuses.size() == instance->getBusCount (true)
        && layout.outputBuses.size() == instance->getBusCount (false)
        && instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);

    // The batch opens only after the instance is built, so it covers just the graph change.
    AudioEngine::ScopedGraphBatch batch (*owner);
    auto node = owner->addNodeToGraph (std::move (instance));
    if (node == nullptr)
    {
        error = juce::String::fromUTF8 ("グラフへのノード追加に失敗しました");
        return false;
    }

    pluginNodes.add (node->nodeID);
    // The flags may be shorter than the chain. Padding with false covers the new index: with 2
    // nodes and 1 flag, adding a third node pads the flags to 3.
    while (pluginBypassed.size() < pluginNodes.size())
        pluginBypassed.add (false);
    // The others keep their state: only the new one takes the channel's.
    applyBypassAt (pluginNodes.size() - 1);
    owner->requestConnectionRebuild();
    owner->scheduleSave();
    return true;
}

void MixerChannel::removePlugin (int pluginIndex)
{
    if (! juce::isPositiveAndBelow (pluginIndex, pluginNodes.size()))
        return;

    const auto node = pluginNodes[pluginIndex];
    // This is called before the mappings and the node are removed, while the node is still in the
    // graph.
    owner->notifyWillDelete ({}, { node });

    AudioEngine::ScopedGraphBatch batch (*owner);
    owner->midiLearn.removeMappingsForNode (node);
    pluginNodes.remove (pluginIndex);
    // The flag goes with its plug-in, so the later plug-ins keep theirs.
    if (pluginIndex < pluginBypassed.size())
        pluginBypassed.remove (pluginIndex);
    // A kept plug-in records its place in the chain, and those after the removed index move down
    // one. A kept entry at position 3 becomes 2 when index 1 goes, and one at position 1 stays.
    for (auto& kept : unavailablePlugins)
        if (kept.chainPosition > pluginIndex)
            --kept.chainPosition;
    owner->removeNodeFromGraph (node);
    owner->requestConnectionRebuild();
    owner->scheduleSave();
}

void MixerChannel::movePlugin (int from, int to)
{
    if (from == to || ! juce::isPositiveAndBelow (from, pluginNodes.size()))
        return;

    // The target is clamped: with 4 plug-ins, move (1, 9) moves to index 3.
    to = juce::jlimit (0, pluginNodes.size() - 1, to);
    pluginNodes.move (from, to);
    // A flag moves only if the source has one, and its target is clamped to the flag array's
    // length.
    if (from < pluginBypassed.size())
        pluginBypassed.move (from, juce::jmin (to, pluginBypassed.size() - 1));

    AudioEngine::ScopedGraphBatch batch (*owner);
    owner->requestConnectionRebuild();
    owner->scheduleSave();
}

void MixerChannel::setPluginBypassed (int pluginIndex, bool bypassed)
{
    if (! juce::isPositiveAndBelow (pluginIndex, pluginNodes.size()))
        return;

    while (pluginBypassed.size() <= pluginIndex)
        pluginBypassed.add (false);
    // changed is read before the set, so the chain is reconnected, and the published graph
    // awaited, only when the flag really flips.
    const bool changed = pluginBypassed[pluginIndex] != bypassed;
    pluginBypassed.set (pluginIndex, bypassed);

    // The plug-in's own bypass follows the wiring so that the channel never
    // hears it bypassed in place: it leaves the chain before it is bypassed,
    // and is active again before it comes back.
    if (! bypassed)
        applyBypassAt (pluginIndex);
    if (changed)
        owner->reconnectChannelChain (this);
    if (bypassed)
    {
        // A block may still be rendering with the plug-in in the chain: it
        // would hear the plug-in bypassed in place.
        if (changed)
            owner->waitForPublishedGraph();
        applyBypassAt (pluginIndex);
    }
}

void MixerChannel::keepUnavailablePlugin (const juce::XmlElement& pluginElement, const juce::String& pluginName,
                                          const juce::String& reason)
{
    UnavailablePlugin kept;
    kept.element = std::make_unique<juce::XmlElement> (pluginElement);
    kept.name = pluginName;
    kept.reason = reason;
    // The position is the number of loaded plug-ins at this moment, so the kept entry sits after
    // them.
    kept.chainPosition = pluginNodes.size();
    unavailablePlugins.push_back (std::move (kept));
}

juce::AudioPluginInstance* MixerChannel::getPluginInstance (int pluginIndex) const
{
    if (! juce::isPositiveAndBelow (pluginIndex, pluginNodes.size()))
        return nullptr;
    if (auto* node = findNode (pluginNodes[pluginIndex]))
        return dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());
    return nullptr;
}

juce::String MixerChannel::getPluginName (int pluginIndex) const
{
    if (auto* instance = getPluginInstance (pluginIndex))
        return instance->getName();
    return {};
}

bool MixerChannel::isPluginBypassed (int pluginIndex) const
{
    // An index with no flag counts as not bypassed.
    return juce::isPositiveAndBelow (pluginIndex, pluginBypassed.size()) && pluginBypassed[pluginIndex];
}

bool MixerChannel::isNodeBypassed (NodeID node) const
{
    const int i = pluginNodes.indexOf (node);
    return i >= 0 && isPluginBypassed (i);
}

//==============================================================================
void MixerChannel::updateMuteState()
{
    // If any channel is soloed, every channel that is not soloed is silenced: with A soloed, B is
    // muted even when its own mute is off.
    effectiveMute = mute || (owner->isAnyChannelSoloed() && ! solo);

    // The send channel's strip stays silent whatever happens: what the send
    // plug-in passes on belongs to SYNCROOM, not to the master.
    if (strip != nullptr && ! isBridgeSend)
        strip->mute.store (effectiveMute);

    // The plug-ins of an effectively muted channel are bypassed as well, through applyBypassAt.
    applyBypass();
}

void MixerChannel::setMute (bool shouldMute)
{
    mute = shouldMute;
    updateMuteState();
}

void MixerChannel::setSolo (bool shouldSolo)
{
    solo = shouldSolo;
    // Unlike setMute, this does not call updateMuteState itself; it leaves that to the owner's
    // updateSoloStates.
    owner->updateSoloStates();
}

void MixerChannel::applyBypass()
{
    for (int i = 0; i < pluginNodes.size(); ++i)
        applyBypassAt (i);
}

void MixerChannel::applyBypassAt (int pluginIndex)
{
    auto* node = findNode (pluginNodes[pluginIndex]);
    if (node == nullptr)
        return;

    // A plug-in is bypassed when its own flag is set or the channel is effectively muted. Its
    // bypass parameter, if it has one, and the node's bypass are set together.
    const bool bypass = isPluginBypassed (pluginIndex) || effectiveMute;
    if (auto* parameter = node->getProcessor()->getBypassParameter())
        parameter->setValueNotifyingHost (bypass ? 1.0f : 0.0f);
    node->setBypassed (bypass);
}

// Names, chains, kept plug-ins and flags change places, but each channel keeps its own strip, tap,
// node ids and index. Gain, pan and delay are copied across the two strips, with pan clamped to
// -1..1 and delay to ±2000 ms. If either strip is null, these values stay put.
void MixerChannel::swapWith (MixerChannel& other)
{
    std::swap (name, other.name);
    std::swap (arm, other.arm);

    if (strip != nullptr && other.strip != nullptr)
    {
        const float gainA = strip->gain.load(), gainB = other.strip->gain.load();
        strip->gain.store (gainB);
        other.strip->gain.store (gainA);

        const float panA = strip->pan.load(), panB = other.strip->pan.load();
        strip->pan.store (juce::jlimit (-1.0f, 1.0f, panB));
        other.strip->pan.store (juce::jlimit (-1.0f, 1.0f, panA));

        const double delayA = strip->playbackDelayMs.load(), delayB = other.strip->playbackDelayMs.load();
        strip->playbackDelayMs.store (juce::jlimit (-2000.0, 2000.0, delayB));
        other.strip->playbackDelayMs.store (juce::jlimit (-2000.0, 2000.0, delayA));
    }

    std::swap (pluginNodes, other.pluginNodes);
    std::swap (pluginBypassed, other.pluginBypassed);
    std::swap (bypassDelayNodes, other.bypassDelayNodes);
    std::swap (unavailablePlugins, other.unavailablePlugins);
    std::swap (mute, other.mute);
    std::swap (solo, other.solo);

    // Both sides are recomputed, because mute, solo and the plug-in chains have all changed hands.
    updateMuteState();
    other.updateMuteState();
}

void MixerChannel::setName (const juce::String& newName)
{
    name = newName;
}

void MixerChannel::releaseNodes()
{
    AudioEngine::ScopedGraphBatch batch (*owner);

    for (auto node : pluginNodes)
    {
        // A plug-in's learn mappings go before its node, the same order removePlugin uses.
        owner->midiLearn.removeMappingsForNode (node);
        owner->removeNodeFromGraph (node);
    }
    pluginNodes.clear();
    pluginBypassed.clear();
    for (auto& entry : bypassDelayNodes)
        owner->removeNodeFromGraph (entry.second);
    bypassDelayNodes.clear();

    // Ids are reset below, so a second call finds nothing left to remove.
    if (stripNode.uid != 0)
        owner->removeNodeFromGraph (stripNode);
    if (inputTapNode.uid != 0)
        owner->removeNodeFromGraph (inputTapNode);

    strip = nullptr;
    inputTap = nullptr;
    stripNode = {};
    inputTapNode = {};
}

bool MixerChannel::canAddPlugin() const
{
    // Kept plug-ins count toward the per-channel limit just as loaded ones do.
    return pluginNodes.size() + (int) unavailablePlugins.size() < sessiondoc::maxPluginsPerChannel;
}
