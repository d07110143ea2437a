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

namespace
{
    const juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Stops the graph from rendering while several strips change their takes, so
    // that all of them start (or move) on the same audio block. The audio thread
    // does not wait meanwhile: the player skips the graph's blocks.
    struct ScopedGraphPause
    {
        explicit ScopedGraphPause (juce::AudioProcessorGraph& g) : graph (g), wasSuspended (g.isSuspended())
        {
            graph.suspendProcessing (true);
        }
        ~ScopedGraphPause() { graph.suspendProcessing (wasSuspended); }

        juce::AudioProcessorGraph& graph;
        const bool wasSuspended;
    };
}

//==============================================================================
void AudioEngine::DeviceCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                    float* const* outputs, int numOutputs,
                                                                    int numSamples,
                                                                    const juce::AudioIODeviceCallbackContext& context)
{
    // Before any recorder of this block is fed: a take armed since the last
    // block starts here on every track at once.
    engine.recordStartGate.audioBlockStarting();
    engine.player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}

void AudioEngine::DeviceCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    engine.player.audioDeviceAboutToStart (device);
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
    const auto folder = takefiles::createTakeFolder (getRecordingsRoot(), juce::Time::getCurrentTime());
    if (folder == juce::File())
    {
        transportStatus = u8 ("録音フォルダを作成できません。");
        sendChangeMessage();
        return false;
    }

    const double rate = getSampleRate();
    juce::StringArray failed;
    auto start = [&] (TakeRecorder& recorder, const juce::File& file, const juce::String& label)
    {
        if (! recorder.startRecording (file, rate, &recordStartGate))
            failed.add (label);
    };

    // Every file is opened first; the gate then lets all recorders begin with the
    // same audio block, so the take's tracks stay sample-aligned.
    recordStartGate.reset();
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
    recordStartGate.requestStart();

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

    juce::StringArray failed;
    auto stop = [&] (TakeRecorder& recorder, const juce::String& label)
    {
        const bool wasRecording = recorder.isRecording();
        recorder.stop();
        if (wasRecording && recorder.hasWriteFailed())
            failed.add (label);
    };

    for (auto* c : channels)
    {
        if (c->strip != nullptr)
            stop (c->strip->recorder, c->name);
        if (c->inputTap != nullptr)
            stop (c->inputTap->recorder, c->name + " (DRY)");
    }
    if (masterStrip != nullptr)
        stop (masterStrip->recorder, "master");

    recording = false;
    if (! failed.isEmpty())
        transportStatus = u8 ("録音ファイルの書き込みに失敗しました: ") + failed.joinIntoString (", ");
    sendChangeMessage();
    return failed.isEmpty();
}

//==============================================================================
bool AudioEngine::startPlayback (const juce::File& takeFolder)
{
    if (! takeFolder.isDirectory())
        return false;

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

    {
        const ScopedGraphPause pause (graph);
        for (auto* strip : loaded)
            strip->startTakePlayback();
        playing = true;
        rebuildConnections();
    }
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
    // Every playing strip moves on the same audio block.
    const ScopedGraphPause pause (graph);
    for (auto* c : channels)
        if (c->strip != nullptr && c->strip->playing.load())
            c->strip->setTakePosition (seconds);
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

void AudioEngine::addInputChannels (const juce::StringArray& names)
{
    for (auto& name : names)
    {
        // A name already in use keys another channel's take files and icon:
        // the new channel gets a number after it.
        juce::String unique = name;
        for (int n = 2; std::any_of (channels.begin(), channels.end(), [&] (auto* c) { return c->name == unique; }); ++n)
            unique = name + " " + juce::String (n);
        if (auto* channel = addAudioInputChannel())
            channel->name = unique;
    }
    scheduleSave();
    sendChangeMessage();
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
