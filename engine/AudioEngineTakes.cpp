// The engine's take operations: recording, playback and mixdown. They share the
// rule of which channels a take counts (kind other than the send channel, with
// a strip, armed; numbered from 1 in channel order) and the take-file names.
#include "engine/AudioEngine.h"

#include "dsp/ChannelStripProcessor.h"
#include "dsp/InputTapProcessor.h"
#include "io/TakeFiles.h"
#include "io/TakeLoading.h"
#include "io/TakeMixdown.h"
#include "persistence/AppDataPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
    const juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }
}

//==============================================================================
void AudioEngine::DeviceCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                    float* const* outputs, int numOutputs,
                                                                    int numSamples,
                                                                    const juce::AudioIODeviceCallbackContext& context)
{
    // Before any recorder or strip of this block runs: a take's start, move or
    // stop released since the last block happens here on every track at once.
    rendering.store (true);
    blocksBegun.fetch_add (1, std::memory_order_relaxed);
    threadName.callbackRunning();
    engine.transportGate.audioBlockStarting();

    const int room = renderBuffer.getNumSamples();
    if (room <= 0 || numOutputs > renderBuffer.getNumChannels() || numInputs > (int) pieceInputs.size())
    {
        // A device that calls back before it announced its start, or with more
        // channels than it announced: nothing can be rendered without allocating
        // here, and silence is what the device plays.
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        rendering.store (false);
        return;
    }

    for (int start = 0; start < numSamples; start += room)
    {
        const int n = juce::jmin (room, numSamples - start);
        for (int ch = 0; ch < numInputs; ++ch)
            pieceInputs[(size_t) ch] = inputs[ch] != nullptr ? inputs[ch] + start : nullptr;
        for (int ch = 0; ch < numOutputs; ++ch)
            pieceOutputs[(size_t) ch] = renderBuffer.getWritePointer (ch);

        engine.player.audioDeviceIOCallbackWithContext (pieceInputs.data(), numInputs, pieceOutputs.data(), numOutputs,
                                                        n, start == 0 ? context : juce::AudioIODeviceCallbackContext {});

        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::copy (outputs[ch] + start, renderBuffer.getReadPointer (ch), n);
    }
    rendering.store (false);
}

void AudioEngine::DeviceCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    threadName.deviceStarting();

    // The device calls back with its active channels and, normally, blocks of its
    // current size; no block runs meanwhile.
    const int ins = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
    const int outs = device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 0;
    const int blockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    renderBuffer.setSize (juce::jmax (1, outs), blockSize > 0 ? blockSize : 4096);
    renderBuffer.clear();
    pieceInputs.assign ((size_t) ins, nullptr);
    pieceOutputs.assign ((size_t) juce::jmax (1, outs), nullptr);

    engine.player.audioDeviceAboutToStart (device);
    engine.outputsNeedAligning = true;
}

void AudioEngine::DeviceCallback::audioDeviceStopped()
{
    engine.player.audioDeviceStopped();
}

void AudioEngine::DeviceCallback::audioDeviceError (const juce::String& message)
{
    engine.player.audioDeviceError (message);
}

//==============================================================================
void AudioEngine::waitUntilOpen (BlockGate::Ticket ticket) const
{
    // A block that begins from now on opens the ticket before it renders; one that
    // began before it was released must end first. While no block renders, none can
    // reach the old state. A callback stuck for seconds is not waited for.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (! transportGate.isOpen (ticket) && deviceCallback.rendering.load()
           && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
}

void AudioEngine::waitForPublishedGraph()
{
    // Every block that begins after the publish takes the new render sequence
    // at its start (the framework's exchange can only be held by its own timer
    // on this thread), so only a block already rendering can still run the
    // old one.
    if (graphBatchDepth > 0)
        return;
    const auto ticket = transportGate.nextTicket();
    transportGate.release (ticket);
    waitUntilOpen (ticket);
}

void AudioEngine::crossfadeTo (ChannelSet& incoming)
{
    const auto ticket = transportGate.nextTicket();
    for (auto* c : channels)
        if (c->strip != nullptr)
            c->strip->switchFade.rampTo (0.0f, &transportGate, ticket);
    for (auto* c : incoming.channels)
        if (c->strip != nullptr)
            c->strip->switchFade.rampTo (1.0f, &transportGate, ticket);
    transportGate.release (ticket);

    if (! isDeviceRunning())
        return;

    // The outgoing line-up leaves the graph only once it has faded out: cut off
    // earlier, it stops mid-sound, a click on stage. A busy machine can hold the
    // device's blocks back for much longer than the ramp lasts, so the wait goes
    // by the blocks the device plays, not by the clock. Only a device that stops
    // calling back altogether is given up on: it plays nothing of the old
    // line-up again, and its next block starts the new one from silence. Strips
    // that the graph does not render (nothing would be heard of them) are given
    // up on once the device has played the ramp and a few blocks more.
    auto outgoingSilent = [this]
    {
        for (auto* c : channels)
            if (c->strip != nullptr && ! c->strip->switchFade.isSilent())
                return false;
        return true;
    };
    constexpr juce::uint32 stalledMs = 2000;
    auto* device = currentDevice();
    const int blockSize = device != nullptr ? juce::jmax (1, device->getCurrentBufferSizeSamples()) : 1;
    const auto blocksForRamp = (juce::uint32) std::ceil (SwitchFade::rampSeconds * getSampleRate() / blockSize) + 4;

    auto lastBlocks = deviceCallback.blocksBegun.load();
    auto lastBlockAt = juce::Time::getMillisecondCounter();
    std::optional<juce::uint32> blocksAtOpen;
    for (;;)
    {
        const auto blocks = deviceCallback.blocksBegun.load();
        if (transportGate.isOpen (ticket))
        {
            if (outgoingSilent())
                return;
            if (! blocksAtOpen)
                blocksAtOpen = blocks;
            else if (blocks - *blocksAtOpen > blocksForRamp)
                return;
        }
        if (! isDeviceRunning())
            return;
        const auto now = juce::Time::getMillisecondCounter();
        if (blocks != lastBlocks)
        {
            lastBlocks = blocks;
            lastBlockAt = now;
        }
        else if (now - lastBlockAt > stalledMs)
            return;
        juce::Thread::sleep (1);
    }
}

juce::String AudioEngine::endTakeForBandSwitch()
{
    if (recording)
    {
        const auto folder = currentTakeFolder;
        const bool written = stopRecording();
        auto note = u8 ("バンドを読み込むため、録音中のテイクを終了しました。テイクの保存先: ") + folder.getFullPathName();
        if (! written && transportStatus.isNotEmpty())
            note << "\n" << transportStatus;
        transportStatus = note;
        return note;
    }
    if (playing)
    {
        transportStatus = u8 ("バンドを読み込むため、テイクの再生を停止しました。テイクの保存先: ")
                        + playingTakeFolder.getFullPathName();
        return transportStatus;
    }
    return {};
}

std::vector<std::pair<MixerChannel*, int>> AudioEngine::getTakeChannels() const
{
    std::vector<std::pair<MixerChannel*, int>> counted;
    int number = 0;
    for (auto* c : channels)
        if (c->kind != (int) MixerChannel::Kind::bridgeSend && c->strip != nullptr && c->arm)
            counted.push_back ({ c, ++number });
    return counted;
}

std::vector<juce::File> AudioEngine::matchTakeFiles (const juce::File& takeFolder,
                                                     juce::Array<juce::File>* allFiles) const
{
    const auto files = takefiles::listTakeFiles (takeFolder);
    std::vector<takefiles::ChannelKey> keys;
    for (auto [channel, number] : getTakeChannels())
        keys.push_back ({ number, channel->name });

    std::vector<juce::File> result;
    for (auto m : takefiles::matchChannels (files, keys))
        result.push_back (m >= 0 ? files[m] : juce::File());
    if (allFiles != nullptr)
        *allFiles = files;
    return result;
}

//==============================================================================
bool AudioEngine::startRecording()
{
    if (recording)
        return true;

    transportStatus = {};
    if (playing)
    {
        transportStatus = u8 ("再生中は録音できません。");
        return false;
    }
    const auto folder = takefiles::createTakeFolder (getRecordingsRoot(), juce::Time::getCurrentTime());
    if (folder == juce::File())
    {
        transportStatus = u8 ("録音フォルダを作成できません。");
        sendChangeMessage();
        return false;
    }

    const double rate = getSampleRate();
    juce::StringArray failed;
    const auto ticket = transportGate.nextTicket();
    auto start = [&] (TakeRecorder& recorder, const juce::File& file, const juce::String& label)
    {
        if (! recorder.startRecording (file, rate, &transportGate, ticket))
            failed.add (label);
    };

    // Every file is opened first; the gate then lets all recorders begin with the
    // same audio block, so the take's tracks stay sample-aligned.
    for (auto [channel, number] : getTakeChannels())
    {
        const auto name = takefiles::fileName (number, channel->name);
        start (channel->strip->recorder, folder.getChildFile (name), channel->name);

        if (recordDry && channel->inputTap != nullptr && ! channel->pluginNodes.isEmpty())
        {
            auto dry = folder.getChildFile ("DRY");
            dry.createDirectory();
            start (channel->inputTap->recorder, dry.getChildFile (name), channel->name + " (DRY)");
        }
    }
    if (masterStrip != nullptr)
        start (masterStrip->recorder, folder.getChildFile ("00_master.wav"), "master");
    transportGate.release (ticket);

    recording = true;
    recordStartMs = juce::Time::currentTimeMillis();
    currentTakeFolder = folder;
    if (! failed.isEmpty())
        transportStatus = u8 ("録音を開始できないファイルがあります: ") + failed.joinIntoString (", ");
    sendChangeMessage();
    return failed.isEmpty();
}

bool AudioEngine::stopRecording()
{
    if (! recording)
        return true;

    std::vector<std::pair<TakeRecorder*, juce::String>> recorders;
    for (auto* c : channels)
    {
        if (c->strip != nullptr)
            recorders.push_back ({ &c->strip->recorder, c->name });
        if (c->inputTap != nullptr)
            recorders.push_back ({ &c->inputTap->recorder, c->name + " (DRY)" });
    }
    if (masterStrip != nullptr)
        recorders.push_back ({ &masterStrip->recorder, "master" });

    // Every track ends on the same audio block; then the files are completed one
    // after another while audio flows on.
    const auto ticket = transportGate.nextTicket();
    for (auto& [recorder, label] : recorders)
        recorder->stopAtTicket (ticket);
    transportGate.release (ticket);
    waitUntilOpen (ticket);

    juce::StringArray failed;
    std::vector<TakeRecorder*> recorded;
    for (auto& [recorder, label] : recorders)
    {
        const bool wasRecording = recorder->isRecording();
        recorder->stop();
        if (! wasRecording)
            continue;
        recorded.push_back (recorder);
        if (recorder->hasWriteFailed())
            failed.add (label);
    }

    recording = false;
    if (! failed.isEmpty())
    {
        // The take ends where the first track could not be written: every file is cut
        // to the shortest, so the tracks stay aligned and end together.
        auto shortest = std::numeric_limits<std::int64_t>::max();
        for (auto* recorder : recorded)
            shortest = std::min (shortest, recorder->getFramesInFile());
        for (auto* recorder : recorded)
            recorder->cutFileTo (shortest);

        constexpr juce::int64 nearlyFullBytes = 4 * 1024 * 1024;
        const bool diskFull = currentTakeFolder.getBytesFreeOnVolume() < nearlyFullBytes;
        transportStatus = u8 (diskFull ? "録音ファイルの書き込みに失敗しました（ディスクの空きがありません。録音はここで終了しました）: "
                                       : "録音ファイルの書き込みに失敗しました: ")
                        + failed.joinIntoString (", ");
    }
    else if (endedEarlyBecause.isNotEmpty())
    {
        transportStatus = u8 ("録音は途中で終了しました: ") + endedEarlyBecause;
    }
    endedEarlyBecause = {};
    sendChangeMessage();
    return failed.isEmpty();
}

//==============================================================================
bool AudioEngine::startPlayback (const juce::File& takeFolder)
{
    if (! takeFolder.isDirectory())
        return false;

    if (recording)
    {
        transportStatus = u8 ("録音中は再生できません。");
        return false;
    }

    stopPlayback();
    transportStatus = {};

    const auto counted = getTakeChannels();
    const auto files = matchTakeFiles (takeFolder);
    auto budget = takeMemoryBudgetBytes;
    juce::Array<ChannelStripProcessor*> loaded;

    for (size_t i = 0; i < counted.size(); ++i)
    {
        if (files[i] == juce::File())
            continue;

        auto* strip = counted[i].first->strip;
        bool ok = false;
        if (playFromRam)
        {
            juce::AudioBuffer<float> take;
            juce::int64 used = 0;
            const auto result = takeload::loadIntoMemory (files[i], strip->formatManager, strip->sampleRate.load(),
                                                          budget, take, used);
            if (result == takeload::Result::loaded)
            {
                strip->loadTakeIntoMemory (take);
                budget -= used;
                ok = true;
            }
            else if (result == takeload::Result::tooLarge)
            {
                // Too large for memory: it plays from disk instead.
                ok = strip->loadTakeForStreaming (files[i]);
            }
        }
        else
        {
            ok = strip->loadTakeForStreaming (files[i]);
        }

        if (ok)
        {
            strip->playbackMuted.store (false);
            loaded.add (strip);
        }
    }

    if (loaded.isEmpty())
    {
        transportStatus = u8 ("このテイクには再生できるファイルがありません。");
        sendChangeMessage();
        return false;
    }

    // The audio keeps flowing: each strip's take starts under that strip's own
    // lock and then waits for one ticket, which opens for all of them on the same
    // block, after the routing that cuts them from their sources is in place.
    const auto ticket = transportGate.nextTicket();
    for (auto* strip : loaded)
        strip->startTakePlayback (&transportGate, ticket);
    playing = true;
    playingTakeFolder = takeFolder;
    rebuildConnections();
    transportGate.release (ticket);
    sendChangeMessage();
    return true;
}

void AudioEngine::stopPlayback()
{
    if (! playing)
        return;

    for (auto* c : channels)
        if (c->strip != nullptr)
            c->strip->stopTakePlayback();

    playing = false;
    rebuildConnections();
    sendChangeMessage();
}

bool AudioEngine::isPlaybackFinished() const
{
    bool anyPlaying = false;
    for (auto* c : channels)
    {
        auto* strip = c->strip;
        if (strip == nullptr || ! strip->playing.load())
            continue;
        anyPlaying = true;

        // A positive delay plays its tail after the take's own end.
        const double tail = std::max (0.0, strip->playbackDelayMs.load()) / 1000.0;
        if (strip->getTakePosition() < strip->getTakeLength() + tail)
            return false;
    }
    return anyPlaying;
}

double AudioEngine::getPlaybackPosition() const
{
    for (auto* c : channels)
        if (c->strip != nullptr && c->strip->playing.load())
            return c->strip->getTakePosition();
    return 0.0;
}

double AudioEngine::getPlaybackLength() const
{
    double longest = 0.0;
    for (auto* c : channels)
        if (c->strip != nullptr && c->strip->playing.load())
            longest = std::max (longest, c->strip->getTakeLength());
    return longest;
}

void AudioEngine::setPlaybackPosition (double seconds)
{
    // Every playing strip moves on the same audio block, each under its own lock,
    // while the live channels play on.
    const auto ticket = transportGate.nextTicket();
    for (auto* c : channels)
        if (c->strip != nullptr && c->strip->playing.load())
            c->strip->setTakePosition (seconds, &transportGate, ticket);
    transportGate.release (ticket);
}

juce::StringArray AudioEngine::findTakeFiles (const juce::File& takeFolder) const
{
    if (! takeFolder.isDirectory())
        return {};

    juce::Array<juce::File> files;
    const auto matched = matchTakeFiles (takeFolder, &files);
    std::vector<int> matches;
    for (auto& m : matched)
        matches.push_back (m == juce::File() ? -1 : files.indexOf (m));
    return takefiles::unclaimedDisplayNames (files, matches);
}

int AudioEngine::addInputChannels (const juce::StringArray& names)
{
    int added = 0;
    for (auto& name : names)
    {
        if (! canAddChannel())
            break;

        // A name already in use keys another channel's take files and icon:
        // the new channel gets a number after it.
        juce::String unique = name;
        for (int n = 2; std::any_of (channels.begin(), channels.end(), [&] (auto* c) { return c->name == unique; }); ++n)
            unique = name + " " + juce::String (n);
        if (auto* channel = addAudioInputChannel())
        {
            channel->name = unique;
            ++added;
        }
    }
    scheduleSave();
    sendChangeMessage();
    return added;
}

juce::File AudioEngine::mixdownTake (const juce::File& takeFolder, juce::String& error)
{
    std::vector<mixdown::Track> tracks;
    if (takeFolder.isDirectory())
    {
        const auto counted = getTakeChannels();
        const auto files = matchTakeFiles (takeFolder);
        for (size_t i = 0; i < counted.size(); ++i)
        {
            auto* strip = counted[i].first->strip;
            // The effective mute: a channel silenced by another's solo is left out too.
            if (strip->mute.load() || files[i] == juce::File())
                continue;
            tracks.push_back ({ files[i], strip->gain.load(), strip->pan.load(), strip->playbackDelayMs.load() });
        }
    }
    return mixdown::mixTake (takeFolder, tracks, masterStrip != nullptr ? masterStrip->gain.load() : 1.0f, error);
}
