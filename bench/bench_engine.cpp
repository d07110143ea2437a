// The whole engine graph, processed offline block by block on this thread:
// the SYNCROOM channels from the multi-output fixture (16 outputs: monitor,
// six members, linked room, all carrying noise), audio inputs fed noise from 4
// device inputs, one "Test Gain" on every channel, every built-in effect on, at
// 48 kHz with 256-sample blocks. Prints mean and p99 time per block and the share of the
// real-time budget for several channel counts, and the time per channel (wall
// clock and this thread's processor time), whose growth shows at a glance
// whether the cost grows faster than the channels. Channel counts may be given
// as arguments.
//
// The fixture plug-ins come from MORVADE_FIXTURE_DIR, else from
// "fixture-vst3" next to this program's folder (the build tree's layout).
#include "dsp/ChannelStripProcessor.h"
#include "engine/AudioEngine.h"
#include "persistence/AppDataPaths.h"

#include "BenchPlugins.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

using namespace benchsupport;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int deviceInputs = 4;
    constexpr int warmUpBlocks = 200;
    // MORVADE_BENCH_BLOCKS shortens the run for an instruction-counting profiler.
    const int measuredBlocks = [] {
        const char* text = std::getenv ("MORVADE_BENCH_BLOCKS");
        const int n = text != nullptr ? std::atoi (text) : 0;
        return n > 0 ? n : 3000;
    }();

    struct Result
    {
        double meanUs, p99Us;
        double cpuMeanUs;   // this thread's processor time: what a busy machine's waiting leaves out
        int channels;       // as built, the send channel left out
    };

    double threadCpuUs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1.0e6 + (double) t.tv_nsec / 1.0e3;
    }

    // Returns false when the fixtures cannot be loaded.
    bool measure (int totalChannels, Result& result)
    {
        // Every engine saves its session when it goes, and the next one would
        // restore that session's added channels on top of its own: each
        // measurement starts from an empty profile.
        getAppDataFolder().deleteRecursively();
        AudioEngine engine;
        engine.deviceManager.closeAudioDevice();

        ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", "8", 1);
        // The SYNCROOM channels carry noise as the inputs do, so that every channel
        // does the same work: on the fixture's constants their gates closed and
        // their filters settled, and the small counts, mostly SYNCROOM channels,
        // measured other work per channel than the large ones, mostly inputs.
        ::setenv ("MORVADE_TEST_MULTIOUT_NOISE", "1", 1);
        juce::PluginDescription gain;
        if (! know (engine, "Test Bridge Send") || ! know (engine, "Test Bridge Multiout") || ! know (engine, "Test Gain", &gain))
            return false;

        juce::String status;
        if (! engine.configureMultiout (status))
        {
            std::fprintf (stderr, "%s\n", status.toRawUTF8());
            return false;
        }

        // Eight channels come from the multi-output plug-in; "入力 1" and the
        // added inputs make up the rest.
        const int inputs = juce::jmax (0, totalChannels - 8);
        for (int i = 1; i < inputs; ++i)
            engine.addAudioInputChannel()->inputCh = i % deviceInputs;

        juce::String error;
        for (auto* c : engine.channels)
        {
            if (c->isBridgeSend)
                continue;
            if (! c->addPlugin (gain, error))
                return false;
            c->strip->gateAmount.store (0.5f);
            c->strip->vocalAmount.store (0.5f);
            c->strip->compAmount.store (0.5f);
            c->strip->reverbAmount.store (0.5f);
        }
        if (inputs == 0)
            engine.removeChannel (0);

        result.channels = 0;
        for (auto* c : engine.channels)
            result.channels += c->isBridgeSend ? 0 : 1;

        engine.graph.setPlayConfigDetails (deviceInputs, 2, sampleRate, blockSize);
        engine.graph.prepareToPlay (sampleRate, blockSize);
        engine.rebuildConnections();

        juce::AudioBuffer<float> buffer (deviceInputs, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (42);
        std::vector<double> times;
        times.reserve ((size_t) measuredBlocks);
        double cpuUs = 0;

        for (int block = 0; block < warmUpBlocks + measuredBlocks; ++block)
        {
            for (int ch = 0; ch < deviceInputs; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

            const auto cpuStart = threadCpuUs();
            const auto start = std::chrono::steady_clock::now();
            engine.graph.processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();
            if (block >= warmUpBlocks)
            {
                times.push_back (std::chrono::duration<double, std::micro> (end - start).count());
                cpuUs += threadCpuUs() - cpuStart;
            }
        }

        std::sort (times.begin(), times.end());
        result.meanUs = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
        result.p99Us = times[(size_t) (0.99 * (double) (times.size() - 1))];
        result.cpuMeanUs = cpuUs / (double) times.size();
        engine.graph.releaseResources();
        return true;
    }
}

int main (int argc, char** argv)
{
    // The channel counts to measure: the arguments, or the standard set.
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        if (const int n = std::atoi (argv[i]); n >= 8)
            counts.push_back (n);
    if (counts.empty())
        counts = { 8, 12, 16, 32, 64 };

    const auto profile = juce::File::createTempFile ("morvade-bench");
    profile.createDirectory();
    ::setenv ("MORVADE_PROFILE_DIR", profile.getFullPathName().toRawUTF8(), 1);

    int exitCode = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const double budgetUs = 1.0e6 * blockSize / sampleRate;

        std::printf ("Engine graph offline: %d Hz, %d-sample blocks (budget %.1f us per block), %d blocks measured\n",
                     (int) sampleRate, blockSize, budgetUs, measuredBlocks);
        std::printf ("monitor, 6 members and linked room from the 16-output multi-output fixture, audio inputs from %d device inputs,\n"
                     "noise on every channel, "
                     "one Test Gain on each channel, gate, vocal, compressor and reverb on every strip\n\n", deviceInputs);
        std::printf ("%9s %8s %12s %12s %12s %12s %14s %14s\n", "channels", "inputs", "mean us", "p99 us", "mean share",
                     "p99 share", "us/channel", "cpu us/channel");

        for (int channels : counts)
        {
            Result r {};
            if (! measure (channels, r))
            {
                std::fprintf (stderr, "fixture plug-ins not found in %s\n", fixtureDir().getFullPathName().toRawUTF8());
                exitCode = 1;
                break;
            }
            if (r.channels != channels)
            {
                std::fprintf (stderr, "built %d channels instead of %d\n", r.channels, channels);
                exitCode = 1;
                break;
            }
            std::printf ("%9d %8d %12.1f %12.1f %11.2f%% %11.2f%% %14.1f %14.1f\n", channels, juce::jmax (0, channels - 8),
                         r.meanUs, r.p99Us, 100.0 * r.meanUs / budgetUs, 100.0 * r.p99Us / budgetUs,
                         r.meanUs / channels, r.cpuMeanUs / channels);
        }
        juce::DeletedAtShutdown::deleteAll();
    }
    profile.deleteRecursively();
    return exitCode;
}
