// The engine's session and band files: building the document from the live
// state, applying a kept document to the channels, and the band load and save.
// Message thread only.
#include "engine/AudioEngine.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/RefusedFiles.h"
#include "persistence/SessionDocument.h"

#include <limits>

namespace
{
    const juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, juce::StringRef tag)
    {
        return sessiondoc::findChild (parent, tag);
    }

    // Integers and flags are read like atol: leading digits, anything else 0.
    int intAttribute (const juce::XmlElement& e, juce::StringRef name, int fallback)
    {
        return sessiondoc::readInt (e, name, fallback);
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

    juce::String shownName (const juce::PluginDescription& d)
    {
        return d.name.isNotEmpty() ? d.name : d.fileOrIdentifier;
    }
}

//==============================================================================
void AudioEngine::loadSessionFile()
{
    sessionFileMessage.clear();
    documentReadFromSessionFile = nullptr;

    juce::String refused;
    const auto read = sessiondoc::readFile (getSessionFile(), sessionXml, refused);
    // Before the SYNCROOM channels are built only the channels the document
    // adds are known; configureMultiout counts the built ones too.
    if (read == xmlfile::FileRead::refused
        || (sessionXml != nullptr && ! sessiondoc::checkLimits (*sessionXml, refused)))
    {
        sessionXml.reset();
        refuseSessionFile (refused);
    }

    documentReadFromSessionFile = sessionXml.get();
    if (sessionXml != nullptr)
        room = juce::jlimit (2, 8, intAttribute (*sessionXml, "room", 6));
}

void AudioEngine::refuseSessionFile (const juce::String& reason)
{
    const auto file = getSessionFile();
    const auto keptAs = refusedfile::moveAside (file);
    sessionFileMessage = refusedfile::describe (file, keptAs, u8 ("session.xml: ") + reason);
}

int AudioEngine::countWrittenChannels() const
{
    int count = 0;
    for (auto* c : channels)
        if (c->kind != (int) MixerChannel::Kind::bridgeSend)
            ++count;
    return count;
}

int AudioEngine::countBuiltWrittenChannels() const
{
    int count = 0;
    for (auto* c : channels)
        if (! c->added && c->kind != (int) MixerChannel::Kind::bridgeSend)
            ++count;
    return count;
}

int AudioEngine::countKeptLearnEntries() const
{
    int count = 0;
    for (auto* c : channels)
        for (auto& kept : c->unavailablePlugins)
            if (kept.element != nullptr)
                count += sessiondoc::countLearnEntries (*kept.element);
    return count;
}

int AudioEngine::countWrittenLearnEntries() const
{
    const juce::ScopedLock lock (midiLearn.lock);
    return midiLearn.mappings.size() + countKeptLearnEntries();
}

bool AudioEngine::canAddChannel() const
{
    return countWrittenChannels() < sessiondoc::maxChannels;
}

void AudioEngine::replaceKeptSession (std::unique_ptr<juce::XmlElement> document)
{
    sessionXml = std::move (document);
    documentReadFromSessionFile = nullptr;
    liveStateSupersedesKeptDocument = false;
}

bool AudioEngine::saveSession()
{
    auto document = createSessionXml (true);

    // While the channels were never built from the kept document (the scan
    // has not ended, a bridge plug-in is missing), the live state holds none
    // of the user's channels: the kept ones are written back unchanged.
    keepUnbuiltChannels (*document);
    return sessiondoc::writeFile (*document, getSessionFile());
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
    {
        if (isDeviceOpening())
        {
            // The device manager is the opening thread's: the device state of
            // the kept session stays what it was.
            if (sessionXml != nullptr)
                if (auto* kept = firstChildNamed (*sessionXml, "Audio"))
                    root->addChildElement (new juce::XmlElement (*kept));
        }
        else if (auto state = deviceManager.createStateXml())
        {
            root->createNewChildElement ("Audio")->addChildElement (state.release());
        }
    }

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

    // The kept plug-ins go back in their places, exactly as they were read.
    size_t nextKept = 0;
    auto writeKeptUpTo = [&] (int position)
    {
        for (; nextKept < channel.unavailablePlugins.size()
               && channel.unavailablePlugins[nextKept].chainPosition <= position; ++nextKept)
            if (auto& kept = channel.unavailablePlugins[nextKept]; kept.element != nullptr)
                plugins->addChildElement (new juce::XmlElement (*kept.element));
    };

    for (int i = 0; i < channel.pluginNodes.size(); ++i)
    {
        writeKeptUpTo (i);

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
    writeKeptUpTo (std::numeric_limits<int>::max());
}

void AudioEngine::restoreChannelPlugins (MixerChannel& channel, const juce::XmlElement& channelElement)
{
    auto* plugins = firstChildNamed (channelElement, "Plugins");
    if (plugins == nullptr)
        return;

    // A session restore looks every plug-in up in one index of the known list.
    std::optional<sessiondoc::KnownPluginIndex> ownIndex;
    const auto& index = restoreIndex != nullptr ? *restoreIndex : ownIndex.emplace (knownPlugins);

    auto keep = [&] (const juce::XmlElement& e, const juce::String& pluginName, const juce::String& reason)
    {
        channel.keepUnavailablePlugin (e, pluginName, reason);
        restoreMessages.add (channel.name + " / " + pluginName + ": " + reason);
    };

    for (auto* e : plugins->getChildIterator())
    {
        // A band built aside that cannot be complete is not built further.
        if (buildingAside && asideFailure.isNotEmpty())
            return;

        juce::PluginDescription named;
        if (auto* d = e->getFirstChildElement())
        {
            if (! named.loadFromXml (*d))
            {
                keep (*e, u8 ("(不明)"), u8 ("プラグインの記述を読めません"));
                continue;
            }
        }

        // Only a plug-in the user scanned is loaded, as the scan listed it: a file
        // must not make the program run a binary it names, nor bring back a
        // plug-in that crashed a scan.
        juce::PluginDescription description;
        const auto check = index.check (named, description);
        if (check != sessiondoc::PluginCheck::known)
        {
            keep (*e, shownName (named), check == sessiondoc::PluginCheck::blacklisted
                                             ? u8 ("除外リストにあるため読み込んでいません（保持しています）")
                                             : u8 ("この環境でスキャンされていないため読み込んでいません（保持しています）"));
            continue;
        }

        juce::String error;
        if (! channel.addPlugin (description, error))
        {
            // A plug-in this machine scanned that does not come up now (its file
            // went, it refuses to start) must not cost the user the session that
            // plays: a band load is refused as a whole.
            if (buildingAside)
            {
                asideFailure = u8 ("「") + channel.name + u8 ("」のプラグイン「") + shownName (named)
                             + u8 ("」を起動できません") + (error.isNotEmpty() ? u8 ("（") + error + u8 ("）") : juce::String());
                return;
            }
            keep (*e, shownName (named), u8 ("読み込みに失敗しました（保持しています）: ") + error);
            continue;
        }

        const int last = channel.pluginNodes.size() - 1;
        if (auto* instance = channel.getPluginInstance (last))
        {
            const auto text = e->getStringAttribute ("state");
            juce::MemoryBlock state;
            const bool decoded = sessiondoc::decodeState (text, state);
            const bool readable = decoded && (instance->getPluginDescription().pluginFormatName != "VST3"
                                              || state.isEmpty() || sessiondoc::isReadableVst3State (state));
            if (readable)
                instance->setStateInformation (state.getData(), (int) state.getSize());
            else if (text.isNotEmpty())
                restoreMessages.add (channel.name + " / " + shownName (named) + ": "
                                     + u8 ("保存された状態が壊れているため、初期状態で開始しました"));
        }
        channel.setPluginBypassed (last, intAttribute (*e, "bypassed", 0) != 0);

        for (auto* cc : e->getChildIterator())
            if (cc->getTagName().equalsIgnoreCase ("Cc"))
                midiLearn.assignMapping (intAttribute (*cc, "cc", 0), channel.pluginNodes[last],
                                         intAttribute (*cc, "p", 0));
    }
}

void AudioEngine::applyMasterFromSession()
{
    if (sessionXml == nullptr || masterStrip == nullptr)
        return;
    if (auto* master = firstChildNamed (*sessionXml, "Master"))
    {
        masterStrip->gain.store (sessiondoc::readGain (*master, "gain"));
        masterStrip->mute.store (intAttribute (*master, "mute", 0) != 0);
    }
}

void AudioEngine::restoreChannelsFromSession()
{
    restoreMessages.clear();
    if (sessionXml == nullptr)
        return;

    const sessiondoc::KnownPluginIndex index (knownPlugins);
    restoreIndex = &index;
    const juce::ScopeGuard forgetIndex { [this] { restoreIndex = nullptr; } };

    // A band built aside takes the master at the switch, not while the live
    // channels still play through it.
    if (! buildingAside)
        applyMasterFromSession();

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

            const auto name = sessiondoc::readName (*e, "name");
            if (name.isNotEmpty())
                channel->name = name;
            applyChannelSettingsFromXml (*channel, *e);
            restoreChannelPlugins (*channel, *e);
            channel->arm = intAttribute (*e, "arm", 1) != 0;
            channel->col = intAttribute (*e, "col", 0) != 0;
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

juce::String AudioEngine::getUnavailablePluginsStatus() const
{
    juce::StringArray lines;
    for (auto* c : channels)
        for (auto& kept : c->unavailablePlugins)
            lines.add (c->name + " / " + kept.name + ": " + kept.reason);
    if (lines.isEmpty())
        return {};
    return u8 ("読み込めないプラグインがあります:\n") + lines.joinIntoString ("\n");
}

bool AudioEngine::removeUnavailablePlugin (MixerChannel& channel, int entryIndex)
{
    if (! channels.contains (&channel) || ! juce::isPositiveAndBelow (entryIndex, (int) channel.unavailablePlugins.size()))
        return false;
    channel.unavailablePlugins.erase (channel.unavailablePlugins.begin() + entryIndex);
    scheduleSave();
    sendChangeMessage();
    return true;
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
    // A band the program will not read is moved aside: saving the band under
    // the name it was loaded from must not replace what the user had in it.
    auto refuse = [&] (const juce::String& reason)
    {
        status = refusedfile::describe (file, refusedfile::moveAside (file), reason);
        return false;
    };

    std::unique_ptr<juce::XmlElement> document;
    juce::String reason;
    const auto read = sessiondoc::readFile (file, document, reason);
    // Another kind of document (its top element is not a session's) is
    // refused as a damaged band is.
    if (read == xmlfile::FileRead::refused)
        return refuse (reason);
    if (document == nullptr)
    {
        status = u8 ("バンドファイルを読み込めません。");
        return false;
    }
    // Counted as the band will stand: its channels beside the SYNCROOM
    // channels built now, so that what a save writes back is read again.
    if (! sessiondoc::checkLimits (*document, reason, channelsBuilt ? countBuiltWrittenChannels() : 0))
        return refuse (reason);

    const auto bridges = findBridgeTypes (knownPlugins.getTypes(), knownPlugins.getBlacklistedFiles());
    if (! bridges.send || ! bridges.multiout)
    {
        status = missingBridgesText();
        return false;
    }

    // The band's channels are built beside the live ones, which play on
    // untouched; they replace them only once every one of them exists.
    ChannelSet incoming;
    juce::String failure;
    bool beyondLimits = false;
    {
        ScopedGraphBatch batch (*this);
        const ScopedSaveSuppression noSave (*this);
        const auto liveMessages = restoreMessages;

        swapChannelSet (incoming);
        std::swap (sessionXml, document);
        {
            // The band is wired as it plays after the switch, where no take plays.
            const juce::ScopedValueSetter<bool> noTakeThere (playing, false);
            const juce::ScopedValueSetter<bool> aside (buildingAside, true);
            asideFailure.clear();

            juce::String sendError, multioutError;
            if (! createBridgeChannels (bridges, sendError, multioutError))
                failure = u8 ("SYNCROOM のマルチアウトプラグインを起動できません")
                        + (multioutError.isNotEmpty() ? u8 ("（") + multioutError + u8 ("）") : juce::String());
            else if (sendTargetNode.uid == 0)
                failure = u8 ("SYNCROOM の送信プラグインを起動できません")
                        + (sendError.isNotEmpty() ? u8 ("（") + sendError + u8 ("）") : juce::String());
            else if (! sessiondoc::checkLimits (*sessionXml, failure, countBuiltWrittenChannels()))
                beyondLimits = true; // counted exactly, with the SYNCROOM channels this band really got
            else
            {
                restoreChannelsFromSession();
                failure = asideFailure;
            }

            if (failure.isEmpty())
            {
                for (auto* c : channels)
                {
                    connectChannelChain (c);
                    connectPair (c->stripNode, 0, outputDestinationFor (*c));
                }
            }
            asideFailure.clear();
        }
        std::swap (sessionXml, document);
        swapChannelSet (incoming);

        if (failure.isNotEmpty())
        {
            restoreMessages = liveMessages;
            discardChannelSet (incoming);
        }
    }

    if (beyondLimits)
        return refuse (failure);
    if (failure.isNotEmpty())
    {
        status = u8 ("バンドを読み込めませんでした。今のセッションはそのまま続いています。\n") + failure;
        return false;
    }

    // The switch: a running take ends first, then the two line-ups cross on one
    // audio block, and the live one goes once it is silent.
    const auto takeNote = endTakeForBandSwitch();
    crossfadeTo (incoming);
    {
        ScopedGraphBatch batch (*this);
        const ScopedSaveSuppression noSave (*this);
        stopPlayback();
        notifyAllChannelsGoing (true);
        deleteAllChannels();
        if (multioutNode != nullptr)
        {
            removeNodeFromGraph (multioutNode->nodeID);
            multioutNode = nullptr;
        }
        swapChannelSet (incoming);

        replaceKeptSession (std::move (document));
        applyMasterFromSession();
        channelsBuilt = true;
        appliedSessionDocument = sessionXml.get();
        liveStateSupersedesKeptDocument = true;
        rebuildConnections();
    }
    sendChangeMessage();

    if (auto* stage = sessiondoc::findChild (*sessionXml, sessiondoc::stageTag))
        for (auto& value : sessiondoc::stageValues)
            writeAttributeToTextFile (*stage, value.attribute, value.fileName);

    room = juce::jlimit (2, 8, sessiondoc::readInt (*sessionXml, "room", 8));
    scheduleSave();

    int pairs = 0;
    for (auto* c : channels)
        pairs += c->usesDeviceInput ? 0 : 1;
    status = u8 ("マルチアウトを構成しました（") + juce::String (pairs) + u8 (" 系統 ＋ 送信1）。");
    if (! restoreMessages.isEmpty())
        status << "\n" << restoreMessages.joinIntoString ("\n");
    if (takeNote.isNotEmpty())
        status << "\n" << takeNote;
    return true;
}
