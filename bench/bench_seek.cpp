// Seeking a streamed take while the device runs: an 8-track take streamed from
// disk, a live input on the master, and a device that calls back from its own
// thread at the pace of a sound card (48 kHz, 256-sample blocks). During 20
// seeks to random places the benchmark records
//  - the longest audio callback, against the longest before any seek (a callback
//    that waits on the message thread or on the disk shows here),
//  - the blocks in which the master was silent although the live input played
//    (the graph paused or a lock forced silence),
//  - per seek, how long the take stayed silent until every track's data had
//    been read again (the read-ahead refill; the live audio plays meanwhile).
#include "dsp/ChannelStripProcessor.h"
#include "engine/AudioEngine.h"
#include "persistence/AppDataPaths.h"
#include "tests/engine/FakeAudioDevice.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int tracks = 8;
    constexpr int seeks = 20;
    constexpr int takeSeconds = 20;

    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    bool writeTrack (const juce::File& file)
    {
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        juce::AudioBuffer<float> chunk (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (chunk.getWritePointer (ch), 0.1f, chunk.getNumSamples());
        for (int s = 0; s < takeSeconds; ++s)
            if (! writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples()))
                return false;
        return true;
    }
}

int main()
{
    const auto profile = juce::File::createTempFile ("morvade-bench-seek");
    profile.createDirectory();
    ::setenv ("MORVADE_PROFILE_DIR", profile.getFullPathName().toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    int exitCode = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        AudioEngine engine;
        auto* device = openFakeDevice (engine.deviceManager, "Fake 4x2");
        pump (200);
        if (device == nullptr || engine.lastDeviceName != "Fake 4x2")
        {
            std::fprintf (stderr, "the fake device did not open\n");
            return 1;
        }

        // A live input to the master (not recorded) and eight take tracks.
        auto* live = engine.addAudioInputChannel();
        live->name = "Live";
        live->arm = false;
        std::vector<ChannelStripProcessor*> takeStrips;
        const auto folder = getRecordingsRoot().getChildFile ("2026-01-01_00-00-00");
        folder.createDirectory();
        for (int t = 1; t <= tracks; ++t)
        {
            auto* c = engine.addAudioInputChannel();
            c->name = "T" + juce::String (t);
            c->inputCh = 1;
            takeStrips.push_back (c->strip);
            if (! writeTrack (folder.getChildFile ("0" + juce::String (t) + "_T" + juce::String (t) + ".wav")))
            {
                std::fprintf (stderr, "cannot write the take\n");
                return 1;
            }
        }
        engine.rebuildConnections();
        engine.playFromRam = false;

        std::atomic<bool> seeking { false };
        std::atomic<double> longestBeforeUs { 0.0 }, longestDuringUs { 0.0 };
        std::atomic<int> silentMasterBlocks { 0 }, takeSilentBlocks { 0 };
        FakeAudioDevice::RealTimeHooks hooks;
        auto callbackStart = std::chrono::steady_clock::now();
        hooks.inputs = [&] (juce::int64, std::vector<std::vector<float>>& in)
        {
            std::fill (in[0].begin(), in[0].end(), 0.25f);
            callbackStart = std::chrono::steady_clock::now();
        };
        hooks.outputs = [&] (juce::int64, const std::vector<std::vector<float>>& out)
        {
            const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - callbackStart).count();
            auto& longest = seeking.load() ? longestDuringUs : longestBeforeUs;
            if (us > longest.load())
                longest.store (us);
            if (! seeking.load())
                return;
            if (std::all_of (out[0].begin(), out[0].end(), [] (float s) { return s == 0.0f; }))
                ++silentMasterBlocks;
            bool anyTrackSilent = false;
            for (auto* strip : takeStrips)
                anyTrackSilent = anyTrackSilent || strip->peakL.load() == 0.0f;
            if (anyTrackSilent)
                ++takeSilentBlocks;
        };
        device->startRealTime (hooks);
        pump (300);

        if (! engine.startPlayback (folder))
        {
            std::fprintf (stderr, "playback did not start: %s\n", engine.transportStatus.toRawUTF8());
            exitCode = 1;
        }
        else
        {
            pump (300);
            seeking = true;
            juce::Random random (7);
            std::vector<double> refillMs;
            for (int s = 0; s < seeks; ++s)
            {
                const int before = takeSilentBlocks.load();
                engine.setPlaybackPosition (random.nextDouble() * (takeSeconds - 2));
                pump (250);
                refillMs.push_back ((takeSilentBlocks.load() - before) * blockSize * 1000.0 / sampleRate);
            }
            seeking = false;
            device->stopRealTime();
            engine.stopPlayback();

            std::sort (refillMs.begin(), refillMs.end());
            const double budgetUs = 1.0e6 * blockSize / sampleRate;
            std::printf ("Seeking a streamed take of %d tracks while the device runs: %d Hz, %d-sample blocks "
                         "(budget %.1f us), %d seeks\n", tracks, (int) sampleRate, blockSize, budgetUs, seeks);
            std::printf ("longest audio callback before the seeks: %8.1f us (%.1f%% of the budget)\n",
                         longestBeforeUs.load(), 100.0 * longestBeforeUs.load() / budgetUs);
            std::printf ("longest audio callback during the seeks: %8.1f us (%.1f%% of the budget)\n",
                         longestDuringUs.load(), 100.0 * longestDuringUs.load() / budgetUs);
            std::printf ("forced silence of the live audio:        %8.1f ms (%d blocks in which the master was silent)\n",
                         silentMasterBlocks.load() * blockSize * 1000.0 / sampleRate, silentMasterBlocks.load());
            std::printf ("take silent after a seek until read again: median %.1f ms, longest %.1f ms\n",
                         refillMs[refillMs.size() / 2], refillMs.back());
        }
        juce::DeletedAtShutdown::deleteAll();
    }
    profile.deleteRecursively();
    return exitCode;
}
