// The program at rest: started as the program starts (the application object,
// in a process of its own, in a profile like the demo profile: the two stand-in
// bridges, the test effect and instrument), left alone with nothing playing on
// the session page. Over 10 s the benchmark reads, for every thread of the
// program, how often it woke (voluntary and involuntary context switches) and
// how much processor time it took (the scheduler's own count), and prints them
// by thread name. Two runs: without an audio device (no sound server reachable)
// and with one open (a PulseAudio server reachable through PULSE_SERVER, as
// scripts/with-services.sh provides; that run is left out without one).
// Targets: without a device, the program's threads wake under 300 times a
// second in all; with a device, the threads outside the device's own (the
// framework's ALSA thread and the sound server's client threads) take under
// 1 % of one core. Needs an X display (e.g. under xvfb-run) and the fixture
// plug-ins built with the tests.
#include "app/MVVSTHostApplication.h"
#include "engine/DeviceOpening.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "ui/MainComponent.h"
#include "BenchSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace benchsupport;

namespace
{
    constexpr int settleMs = 3000;
    constexpr int measureMs = 10000;

    // The child: the program, until it is told to quit. It reports on stdout
    // once its channels are built and its device is settled.
    int runChild()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new MVVSTHostApplication(); };
        juce::ScopedJuceInitialiser_GUI juce;
        auto app = std::make_unique<MVVSTHostApplication>();
        app->initialise ({});
        if (app->mainWindow == nullptr || app->mainWindow->content == nullptr)
            return 1;

        // The loop the program itself runs: it sleeps until a message comes.
        // (runDispatchLoopUntil looks for messages every millisecond, which
        // would be all that is measured.) A look every 50 ms until the program
        // is ready, and none after.
        struct ReadyReport final : juce::Timer
        {
            explicit ReadyReport (MainComponent& m) : main (m) { startTimer (50); }
            void timerCallback() override
            {
                if (main.scanOverlay != nullptr || main.engine.channels.isEmpty() || main.engine.isDeviceOpening())
                    return;
                stopTimer();
                std::printf ("ready %d %s\n", main.engine.channels.size(),
                             deviceopening::describeOpenDevice (main.engine.deviceManager).toRawUTF8());
                std::fflush (stdout);
            }
            MainComponent& main;
        };
        {
            ReadyReport report (*app->mainWindow->content);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        app->shutdown();
        app = nullptr;
        return 0;
    }

    struct ThreadSample
    {
        juce::String name;
        juce::int64 switches = 0;     // voluntary + involuntary context switches
        juce::int64 cpuNs = 0;        // time on a processor
    };

    std::map<int, ThreadSample> sampleThreads (pid_t pid)
    {
        std::map<int, ThreadSample> result;
        const juce::File tasks ("/proc/" + juce::String (pid) + "/task");
        for (auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
        {
            ThreadSample s;
            s.name = task.getChildFile ("comm").loadFileAsString().trim();
            for (auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                    s.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            s.cpuNs = task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
            result[task.getFileName().getIntValue()] = s;
        }
        return result;
    }

    // Threads of the audio device itself: the framework's device thread and
    // the sound server's client threads (PulseAudio's main loop, JACK's).
    bool isDeviceThread (const juce::String& name)
    {
        return name.startsWith ("JUCE ALSA") || name.startsWith ("JUCE JACK") || name == "threaded-ml"
            || name.startsWith ("pulse") || name.startsWith ("jack");
    }

    bool runOnce (const char* self, bool withDevice)
    {
        // Without a device: no sound server to reach, no JACK server either.
        if (withDevice)
            unsetenv ("JACK_DEFAULT_SERVER");
        else
        {
            unsetenv ("PULSE_SERVER");
            setenv ("PULSE_SERVER", "unix:/nonexistent/morvade-bench-no-server", 1);
            setenv ("JACK_DEFAULT_SERVER", "morvade-bench-no-server", 1);
            setenv ("JACK_NO_START_SERVER", "1", 1);
        }

        pid_t pid = 0;
        int childOut = -1;
        if (! benchsupport::spawnChild (self, pid, childOut))
            return false;

        // Until the child is ready (or ends); it prints its device line first.
        juce::String line;
        for (bool more = true; more && ! line.startsWith ("ready ");)
        {
            line.clear();
            char c = 0;
            while ((more = read (childOut, &c, 1) == 1) && c != '\n')
                line << c;
        }
        const bool ready = line.startsWith ("ready ");
        if (ready)
        {
            std::printf ("\n%s: %s channels; %s\n", withDevice ? "With an audio device" : "Without an audio device",
                         line.fromFirstOccurrenceOf ("ready ", false, false).upToFirstOccurrenceOf (" ", false, false).toRawUTF8(),
                         line.fromFirstOccurrenceOf ("ready ", false, false).fromFirstOccurrenceOf (" ", false, false).toRawUTF8());
            juce::Thread::sleep (settleMs);
            const auto before = sampleThreads (pid);
            const auto start = nowMs();
            juce::Thread::sleep (measureMs);
            const auto after = sampleThreads (pid);
            const double seconds = (nowMs() - start) / 1000.0;

            // By thread name; threads of one name (the pools) together.
            struct Row { int threads = 0; double wakesPerSecond = 0, cpuPercent = 0; bool device = false; };
            std::map<juce::String, Row> rows;
            double wakes = 0, cpu = 0, wakesOutsideDevice = 0, cpuOutsideDevice = 0;
            for (auto& [tid, a] : after)
            {
                const auto b = before.find (tid);
                const auto switches = a.switches - (b != before.end() ? b->second.switches : 0);
                const auto ns = a.cpuNs - (b != before.end() ? b->second.cpuNs : 0);
                const auto name = a.name.isEmpty() ? juce::String ("(unnamed)") : a.name;
                auto& row = rows[tid == pid ? name + " (message thread)" : name];
                row.threads++;
                row.wakesPerSecond += (double) switches / seconds;
                row.cpuPercent += 100.0 * (double) ns / 1.0e9 / seconds;
                row.device = isDeviceThread (a.name);
                wakes += (double) switches / seconds;
                cpu += 100.0 * (double) ns / 1.0e9 / seconds;
                if (! row.device)
                {
                    wakesOutsideDevice += (double) switches / seconds;
                    cpuOutsideDevice += 100.0 * (double) ns / 1.0e9 / seconds;
                }
            }
            std::printf ("  %-34s %7s %9s %8s\n", "thread", "threads", "wakes/s", "CPU %");
            for (auto& [name, row] : rows)
                std::printf ("  %-34s %7d %9.1f %8.3f%s\n", name.toRawUTF8(), row.threads, row.wakesPerSecond,
                             row.cpuPercent, row.device ? "  (device)" : "");
            std::printf ("  all %d threads: %.1f wakes/s, %.3f %% of one core\n", (int) after.size(), wakes, cpu);
            if (withDevice)
                std::printf ("  outside the device's threads: %.1f wakes/s, %.3f %% of one core (target < 1 %%: %s)\n",
                             wakesOutsideDevice, cpuOutsideDevice, cpuOutsideDevice < 1.0 ? "within" : "OVER");
            else
                std::printf ("  target: under 300 wakes/s in all: %s\n", wakes < 300 ? "within" : "OVER");
        }
        else
        {
            std::printf ("the program did not get ready (%s)\n", line.toRawUTF8());
        }

        ::kill (pid, SIGTERM);
        for (char c; read (childOut, &c, 1) == 1;) {}
        close (childOut);
        int status = 0;
        waitpid (pid, &status, 0);
        return ready;
    }
}

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "--child")
        return runChild();

    const auto freshProfile = benchsupport::enterFreshProfile ("bench_idle");
    if (! freshProfile)
        return 1;
    const juce::File profile = *freshProfile;
    const juce::String pulseServer (std::getenv ("PULSE_SERVER") != nullptr ? std::getenv ("PULSE_SERVER") : "");

    // The demo profile's plug-ins.
    const auto vst = profile.getChildFile ("vst3");
    vst.createDirectory();
    for (auto name : { "Test Bridge Send", "Test Bridge Multiout", "Test Gain", "Test Synth" })
        fixtureFolder().getChildFile (juce::String (name) + ".vst3")
            .createSymbolicLink (vst.getChildFile (juce::String (name) + ".vst3"), true);
    profile.getChildFile ("appdata/MORVADE").createDirectory();
    profile.getChildFile ("appdata/MORVADE/vst_folders.txt").replaceWithText (vst.getFullPathName());

    std::printf ("The program at rest on its session page, nothing playing: wake-ups and processor time of its threads "
                 "over %d s, after %d s of rest.\n", measureMs / 1000, settleMs / 1000);

    int result = 0;
    if (! runOnce (argv[0], false))
        result = 1;
    if (pulseServer.isNotEmpty())
    {
        setenv ("PULSE_SERVER", pulseServer.toRawUTF8(), 1);
        // The kept session names the device of the first run (none): start afresh.
        profile.getChildFile ("appdata/MORVADE/session.xml").deleteFile();
        if (! runOnce (argv[0], true))
            result = 1;
    }
    else
    {
        std::printf ("\nWith an audio device: left out, no PulseAudio server (set PULSE_SERVER, e.g. run under "
                     "scripts/with-services.sh)\n");
    }

    profile.deleteRecursively();
    return result;
}
