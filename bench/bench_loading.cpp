// Loading inside the limits: the time per item must not grow with the count.
//
// 1. Plug-ins: a session whose added audio inputs hold 64 "Test Gain" each
//    (the last one fewer), 1,000 and 4,000 plug-ins in all, is built again from
//    its kept document by configureMultiout, as after a band load or a scan:
//    every channel and plug-in of the previous build goes, the session's are
//    made, restored and wired, and the graph is handed to the audio side. The
//    graph is prepared at 48 kHz with 256-sample blocks, as with a device open.
// 2. "plugins.xml": a list of 5,000 and 20,000 distinct entries is read into
//    the known list (loadPluginList).
//
// Prints the time in all and per item. Counts may be given as arguments:
// "plugins N..." and/or "list N...".
//
// The fixture plug-ins come from MORVADE_FIXTURE_DIR, else from
// "fixture-vst3" next to this program's folder (the build tree's layout).
#include "engine/AudioEngine.h"
#include "persistence/AppDataPaths.h"
#include "persistence/PluginLibrary.h"
#include "persistence/TextFiles.h"

#include "BenchPlugins.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace benchsupport;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int pluginsPerChannel = 64;

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Returns the seconds configureMultiout took, or a negative number on failure.
    double loadPlugins (int count)
    {
        getAppDataFolder().deleteRecursively();
        AudioEngine engine;
        engine.deviceManager.closeAudioDevice();
        engine.graph.setPlayConfigDetails (4, 2, sampleRate, blockSize);
        engine.graph.prepareToPlay (sampleRate, blockSize);

        ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", "8", 1);
        juce::PluginDescription gain;
        if (! know (engine, "Test Bridge Send") || ! know (engine, "Test Bridge Multiout") || ! know (engine, "Test Gain", &gain))
            return -1.0;

        juce::String status;
        if (! engine.configureMultiout (status))
            return -1.0;

        // The session to load, made in one step (not measured).
        {
            AudioEngine::ScopedGraphBatch batch (engine);
            juce::String error;
            for (int made = 0; made < count;)
            {
                auto* channel = engine.addAudioInputChannel();
                if (channel == nullptr)
                {
                    std::fprintf (stderr, "the channel limit leaves room for %d plug-ins, not %d\n", made, count);
                    return -1.0;
                }
                for (int i = 0; i < pluginsPerChannel && made < count; ++i, ++made)
                    if (! channel->addPlugin (gain, error))
                        return -1.0;
            }
        }
        engine.replaceKeptSession (engine.createSessionXml (false));

        const auto start = std::chrono::steady_clock::now();
        const bool built = engine.configureMultiout (status);
        const double seconds = secondsSince (start);

        int loaded = 0;
        for (auto* c : engine.channels)
            loaded += c->isBridgeSend ? 0 : c->pluginNodes.size();
        if (! built || loaded != count)
        {
            std::fprintf (stderr, "loaded %d plug-ins of %d\n", loaded, count);
            return -1.0;
        }
        engine.graph.releaseResources();
        return seconds;
    }

    // Returns the seconds loadPluginList took, or a negative number on failure.
    double loadList (int count)
    {
        getAppDataFolder().deleteRecursively();
        getAppDataFolder().createDirectory();

        juce::XmlElement xml ("KNOWNPLUGINS");
        for (int i = 0; i < count; ++i)
        {
            juce::PluginDescription d;
            d.name = "Plug-in " + juce::String (i);
            d.descriptiveName = d.name;
            d.pluginFormatName = "VST3";
            d.category = "Fx";
            d.manufacturerName = "Maker " + juce::String (i % 97);
            d.version = "1.0.0";
            d.fileOrIdentifier = "/home/player/.vst3/Collection/Maker " + juce::String (i % 97) + "/Plug-in "
                                 + juce::String (i) + ".vst3";
            d.lastFileModTime = juce::Time (1700000000000LL);
            d.lastInfoUpdateTime = d.lastFileModTime;
            d.uniqueId = 0x10000 + i;
            d.deprecatedUid = d.uniqueId;
            d.numInputChannels = d.numOutputChannels = 2;
            xml.addChildElement (d.createXml().release());
        }
        if (! xml.writeTo (getPluginListFile()))
            return -1.0;

        PluginLibrary library { juce::FileSearchPath() };
        const auto start = std::chrono::steady_clock::now();
        library.loadPluginList();
        const double seconds = secondsSince (start);

        if (library.knownPlugins.getNumTypes() != count)
        {
            std::fprintf (stderr, "read %d entries of %d\n", library.knownPlugins.getNumTypes(), count);
            return -1.0;
        }
        return seconds;
    }
}

int main (int argc, char** argv)
{
    std::vector<int> pluginCounts, listCounts;
    std::vector<int>* target = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "plugins") == 0)
            target = &pluginCounts;
        else if (std::strcmp (argv[i], "list") == 0)
            target = &listCounts;
        else if (target != nullptr && std::atoi (argv[i]) > 0)
            target->push_back (std::atoi (argv[i]));
    }
    if (pluginCounts.empty() && listCounts.empty())
    {
        pluginCounts = { 1000, 4000 };
        listCounts = { 5000, 20000 };
    }

    const auto profile = juce::File::createTempFile ("morvade-bench");
    profile.createDirectory();
    ::setenv ("MORVADE_PROFILE_DIR", profile.getFullPathName().toRawUTF8(), 1);

    int exitCode = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        if (! pluginCounts.empty())
        {
            std::printf ("Session load (configureMultiout from the kept document): Test Gain x %d per added audio input,\n"
                         "graph prepared at %d Hz, %d-sample blocks; the previous build's channels and plug-ins go first\n",
                         pluginsPerChannel, (int) sampleRate, blockSize);
            std::printf ("%10s %12s %16s\n", "plug-ins", "seconds", "ms per plug-in");
            for (int count : pluginCounts)
            {
                const double s = loadPlugins (count);
                if (s < 0)
                {
                    std::fprintf (stderr, "fixture plug-ins not found in %s, or the load failed\n",
                                  fixtureDir().getFullPathName().toRawUTF8());
                    exitCode = 1;
                    break;
                }
                std::printf ("%10d %12.3f %16.3f\n", count, s, 1000.0 * s / count);
                std::fflush (stdout);
            }
        }

        if (! listCounts.empty() && exitCode == 0)
        {
            std::printf ("\n\"plugins.xml\" read into the known list (distinct VST3 entries)\n");
            std::printf ("%10s %12s %16s\n", "entries", "seconds", "us per entry");
            for (int count : listCounts)
            {
                const double s = loadList (count);
                if (s < 0)
                {
                    exitCode = 1;
                    break;
                }
                std::printf ("%10d %12.3f %16.3f\n", count, s, 1.0e6 * s / count);
                std::fflush (stdout);
            }
        }
        juce::DeletedAtShutdown::deleteAll();
    }
    profile.deleteRecursively();
    return exitCode;
}
