// Start-up time: the program's application object started the way the program
// starts it, in a fresh process each run, with 200 plug-ins in "plugins.xml"
// that are all up to date (198 links to fixture bundles under names of their
// own, plus the two stand-in SYNCROOM bridges), so the start-up scan skips
// every file. Measured from the moment the process is spawned until the
// SYNCROOM channels are built. Then the user closes the window: the time from
// the close request until the process has ended, and the program's thread
// count (the same with 12 and with 64 channels), on the machine as it is and
// with every processor kept busy. Needs an X display (e.g. under xvfb-run) and the
// fixture plug-ins built with the tests.
#include "app/MVVSTHostApplication.h"
#include "persistence/AppDataPaths.h"
#include "persistence/PluginLibrary.h"
#include "persistence/TextFiles.h"
#include "ui/MainComponent.h"
#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace benchsupport;

namespace
{
    constexpr int knownPluginCount = 200;
    constexpr int runs = 5;
    constexpr int closeRuns = 3;

    // The VST folder and its "plugins.xml": every entry carries its file's
    // modification time, so the scan counts each file as known.
    bool prepareProfile (const juce::File& vstFolder)
    {
        vstFolder.createDirectory();
        textfile::writeAtomically (getVstFoldersFile(), vstFolder.getFullPathName());

        PluginLibrary library { juce::FileSearchPath() };
        auto* format = library.formatManager.getFormat (0);
        if (format == nullptr)
            return false;

        auto describe = [&] (const juce::String& bundle) -> std::unique_ptr<juce::PluginDescription>
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, fixtureFolder().getChildFile (bundle + ".vst3").getFullPathName());
            if (found.isEmpty())
                return nullptr;
            return std::make_unique<juce::PluginDescription> (*found[0]);
        };

        const auto gain = describe ("Test Gain");
        const auto synth = describe ("Test Synth");
        if (gain == nullptr || synth == nullptr)
            return false;

        auto addLinked = [&] (const juce::PluginDescription& original, const juce::String& bundle,
                              const juce::String& linkName, const juce::String& shownName)
        {
            auto link = vstFolder.getChildFile (linkName + ".vst3");
            fixtureFolder().getChildFile (bundle + ".vst3").createSymbolicLink (link, true);
            auto d = original;
            d.fileOrIdentifier = link.getFullPathName();
            d.name = d.descriptiveName = shownName;
            d.lastFileModTime = link.getLastModificationTime();
            d.lastInfoUpdateTime = juce::Time::getCurrentTime();
            library.knownPlugins.addType (d);
        };

        for (int i = 0; i < knownPluginCount - 2; ++i)
        {
            const auto number = juce::String (i + 1).paddedLeft ('0', 3);
            if (i % 2 == 0)
                addLinked (*gain, "Test Gain", "Bench Effect " + number, "Bench Effect " + number);
            else
                addLinked (*synth, "Test Synth", "Bench Instrument " + number, "Bench Instrument " + number);
        }

        for (auto bundle : { "Test Bridge Send", "Test Bridge Multiout" })
        {
            const auto bridge = describe (bundle);
            if (bridge == nullptr)
                return false;
            addLinked (*bridge, bundle, bundle, bridge->name);
        }

        return library.knownPlugins.getNumTypes() == knownPluginCount && library.savePluginList();
    }

    // The threads of this process.
    int threadCount()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    // A session whose channels the user added: the SYNCROOM set-up builds ten
    // channels of its own (the first input, the send channel, the monitor, six
    // members, the linked room), so `total` - 10 audio inputs are added.
    void writeSessionWithChannels (int total)
    {
        juce::XmlElement session ("MVVSTHostSession");
        auto* list = session.createNewChildElement ("Channels");
        for (int i = 0; i < total - 10; ++i)
        {
            auto* c = list->createNewChildElement ("Channel");
            c->setAttribute ("name", "Bench In " + juce::String (i + 2));
            c->setAttribute ("kind", 1);
            c->setAttribute ("member", 0);
            c->setAttribute ("added", 1);
            c->setAttribute ("send", 0);
            c->setAttribute ("inputCh", 0);
            c->setAttribute ("mono", 1);
        }
        getSessionFile().getParentDirectory().createDirectory();
        session.writeTo (getSessionFile());
    }

    // One start in this process. Reports on stdout, for the parent, the
    // monotonic clock (shared by every process) at each step, the thread
    // count once the channels are built, and when the close was requested.
    int runChild()
    {
        const auto entered = nowMs();
        // As in the program: the framework sets itself up for a standalone
        // application (e.g. it ignores X protocol errors) when it has a factory.
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new MVVSTHostApplication(); };
        juce::ScopedJuceInitialiser_GUI juce;
        const auto initialised = nowMs();

        auto app = std::make_unique<MVVSTHostApplication>();
        app->initialise ({});
        const auto shown = nowMs();
        if (app->mainWindow == nullptr || app->mainWindow->content == nullptr)
            return 1;

        auto& main = *app->mainWindow->content;
        auto& library = main.engine.library;
        bool scanRan = false;
        double scanEnded = 0;
        const auto deadline = nowMs() + 60000;
        while (nowMs() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            scanRan = scanRan || library.scanner != nullptr;
            if (scanEnded == 0 && scanRan && library.scanner == nullptr)
                scanEnded = nowMs();
            if (main.scanOverlay == nullptr && ! main.engine.channels.isEmpty())
                break;
        }
        const auto built = nowMs();
        // The device opens in the background; the user can work before it has.
        double deviceOpened = main.engine.isDeviceOpening() ? 0 : built;
        while (main.engine.isDeviceOpening() && nowMs() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (! main.engine.isDeviceOpening())
                deviceOpened = nowMs();
        }
        const bool ok = ! main.engine.channels.isEmpty();
        const int files = main.engine.getScannedFileCount();
        const int known = library.knownPlugins.getNumTypes();
        const int channels = main.engine.channels.size();
        const int threads = threadCount();

        // The user's close: the window's close button, then the message loop
        // until the quit message, then the framework's shut-down; the parent
        // takes the time at which the process has ended.
        const auto closeRequested = nowMs();
        app->mainWindow->closeButtonPressed();
        while (! juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        app->shutdown();
        app = nullptr;

        std::printf ("child %d %.3f %.3f %.3f %.3f %.3f %d %d %d %d %.3f %.3f\n", ok ? 1 : 0, entered, initialised, shown,
                     scanEnded, built, files, known, channels, threads, closeRequested, deviceOpened);
        std::fflush (stdout);
        return ok ? 0 : 1;
    }

    struct Run
    {
        // Milliseconds from the spawn.
        double mainEntered = 0, juceInit = 0, windowShown = 0, scanEnded = 0, built = 0, deviceOpened = 0;
        int files = 0, known = 0, channels = 0, threads = 0;
        double closeToExit = 0;   // from the close request until the process had ended
        bool ok = false;
    };

    bool spawnChild (const char* self, Run& run)
    {
        pid_t pid = 0;
        int childOut = -1;
        double start = 0;
        if (! benchsupport::spawnChild (self, pid, childOut, &start))
            return false;

        std::string output;
        char buffer[512];
        for (ssize_t got; (got = read (childOut, buffer, sizeof (buffer))) > 0;)
            output.append (buffer, (size_t) got);
        close (childOut);
        int status = 0;
        waitpid (pid, &status, 0);
        const auto ended = nowMs();

        for (auto& line : juce::StringArray::fromLines (juce::String (output)))
        {
            if (! line.startsWith ("child "))
                continue;
            auto t = juce::StringArray::fromTokens (line, " ", "");
            if (t.size() < 13)
                break;
            auto since = [&] (const juce::String& text) { return text.getDoubleValue() - start; };
            run.ok = t[1] == "1";
            run.mainEntered = since (t[2]);
            run.juceInit = since (t[3]);
            run.windowShown = since (t[4]);
            run.scanEnded = t[5].getDoubleValue() > 0 ? since (t[5]) : -1.0;
            run.built = since (t[6]);
            run.files = t[7].getIntValue();
            run.known = t[8].getIntValue();
            run.channels = t[9].getIntValue();
            run.threads = t[10].getIntValue();
            run.closeToExit = ended - t[11].getDoubleValue();
            run.deviceOpened = t[12].getDoubleValue() > 0 ? since (t[12]) : -1.0;
        }
        return run.ok && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    // Threads that keep every processor busy for as long as this object lives.
    class BusyLoad
    {
    public:
        explicit BusyLoad (int threads)
        {
            for (int i = 0; i < threads; ++i)
                workers.emplace_back ([this]
                {
                    volatile double x = 1.0;
                    while (! stop.load (std::memory_order_relaxed))
                        x = x * 1.0000001 + 1.0e-9;
                });
        }

        ~BusyLoad()
        {
            stop = true;
            for (auto& w : workers)
                w.join();
        }

        int count() const { return (int) workers.size(); }

    private:
        std::atomic<bool> stop { false };
        std::vector<std::thread> workers;
    };

    juce::String describe (const std::vector<double>& times)
    {
        juce::StringArray parts;
        for (auto t : times)
            parts.add (juce::String (juce::roundToInt (t)));
        return parts.joinIntoString (", ");
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
}

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "--child")
        return runChild();

    const auto freshProfile = benchsupport::enterFreshProfile ("bench_startup");
    if (! freshProfile)
        return 1;
    const juce::File profile = *freshProfile;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (! prepareProfile (profile.getChildFile ("vst3")))
        {
            std::printf ("bench_startup: could not prepare the plug-in list\n");
            result = 1;
        }
    }

    if (result == 0)
    {
        std::printf ("Start-up with %d known, up-to-date plug-ins in plugins.xml (198 linked fixtures + the two "
                     "stand-in bridges); each run a fresh process in the same profile.\n", knownPluginCount);
        std::printf ("Audio: %s\n", std::getenv ("PULSE_SERVER") != nullptr ? "a PulseAudio server is reachable (PULSE_SERVER)"
                                                                          : "the system's default device");
        std::printf ("Times in ms from the spawn of the process: main() entered / framework initialised / "
                     "main window shown / scan ended / channels built / audio device open (in the background). "
                     "Targets: main window shown under 500 ms, channels built under 1500 ms.\n");

        std::vector<double> built, shown, closing, opened;
        getSessionFile().deleteFile();
        for (int i = 0; i < runs; ++i)
        {
            Run run;
            if (! spawnChild (argv[0], run))
            {
                std::printf ("run %d: failed (channels %d)\n", i + 1, run.channels);
                result = 1;
                continue;
            }
            std::printf ("run %d: %6.1f / %6.1f / %6.1f / %6.1f / %6.1f / %6.1f   files stepped over: %d, known types after: %d, "
                         "channels: %d, threads: %d, close request to exit: %.1f ms\n",
                         i + 1, run.mainEntered, run.juceInit, run.windowShown, run.scanEnded, run.built, run.deviceOpened,
                         run.files, run.known, run.channels, run.threads, run.closeToExit);
            built.push_back (run.built);
            shown.push_back (run.windowShown);
            opened.push_back (run.deviceOpened);
            closing.push_back (run.closeToExit);
        }
        if (! built.empty())
            std::printf ("median of %d runs: main window shown %.1f ms (%s the 500 ms target), channels built %.1f ms "
                         "(%s the 1500 ms target), audio device open %.1f ms, close request to exit %.1f ms\n",
                         (int) built.size(), median (shown), median (shown) < 500 ? "within" : "OVER",
                         median (built), median (built) < 1500 ? "within" : "OVER", median (opened), median (closing));

        // The program's thread count, which does not grow with its channels
        // (the strips and input taps share small pools of disk threads); the
        // time to quit is taken on this machine as it is and with this
        // benchmark keeping every processor busy as well.
        std::printf ("\nThreads and close request to exit (the window's close button until the process has ended), "
                     "median of %d runs each:\n", closeRuns);
        for (const bool loaded : { false, true })
        {
            std::unique_ptr<BusyLoad> load;
            if (loaded)
                load = std::make_unique<BusyLoad> (2 * (int) std::thread::hardware_concurrency());
            for (const int channels : { 12, 64 })
            {
                std::vector<double> times;
                int threads = 0, builtChannels = 0;
                for (int i = 0; i < closeRuns; ++i)
                {
                    writeSessionWithChannels (channels);
                    Run run;
                    if (! spawnChild (argv[0], run))
                    {
                        result = 1;
                        continue;
                    }
                    times.push_back (run.closeToExit);
                    threads = run.threads;
                    builtChannels = run.channels;
                }
                std::printf ("%2d channels, %s: %4d threads, close request to exit %.1f ms (runs: %s)\n",
                             builtChannels, loaded ? juce::String ("with " + juce::String (load->count()) + " busy threads").toRawUTF8()
                                                   : "machine as it is",
                             threads, median (times), describe (times).toRawUTF8());
            }
        }
    }

    profile.deleteRecursively();
    return result;
}
