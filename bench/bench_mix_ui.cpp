// The user interface's cost: the program's main window on the mix page, with
// the session panel, 24 channels whose meters move, for 10 s. Prints the
// message thread's CPU time as a share of one core and the slowest paint of
// the window. The meters are driven by a thread that writes the strips' peaks
// as a playing take does, so no audio device is needed. Needs an X display
// (e.g. under xvfb-run).
#include "dsp/ChannelStripProcessor.h"
#include "ui/MainComponent.h"
#include "ui/MorvadeLookAndFeel.h"

#include <X11/Xlib.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace
{
    // As the program does: protocol errors of a bare X server (no window
    // manager) are not fatal.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    constexpr int channelCount = 24;
    constexpr double seconds = 10.0;

    // This thread's CPU time: in the program (user) and in the kernel on its
    // behalf (system: the X connection, the timers' wake-ups).
    struct CpuMs
    {
        double user = 0.0, system = 0.0;
    };

    CpuMs threadCpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
        return { ms (usage.ru_utime), ms (usage.ru_stime) };
    }

    // The window's content: times every paint pass, from the first drawing
    // to the last (over its children). The first drawing is that of a
    // transparent marker behind everything: the parents' own paint is skipped
    // where opaque children cover the repainted area, a child's is not.
    struct TimedHolder : juce::Component
    {
        struct StartMarker : juce::Component
        {
            explicit StartMarker (double& startTime) : started (startTime) { setInterceptsMouseClicks (false, false); }
            void paint (juce::Graphics&) override { started = juce::Time::getMillisecondCounterHiRes(); }
            double& started;
        };

        TimedHolder() { addAndMakeVisible (marker); }
        void paintOverChildren (juce::Graphics&) override
        {
            const double took = juce::Time::getMillisecondCounterHiRes() - started;
            slowest = std::max (slowest, took);
            total += took;
            ++paints;
        }
        void resized() override
        {
            for (auto* child : getChildren())
                child->setBounds (getLocalBounds());
        }
        double started = 0.0, slowest = 0.0, total = 0.0;
        int paints = 0;
        StartMarker marker { started };
    };

    // Writes peaks that move like music into every strip, at the rate of
    // 256-frame blocks at 48 kHz.
    struct MeterDriver : juce::Thread
    {
        explicit MeterDriver (juce::Array<ChannelStripProcessor*> s) : juce::Thread ("meters"), strips (s) {}
        void run() override
        {
            double t = 0.0;
            while (! threadShouldExit())
            {
                t += 256.0 / 48000.0;
                for (int i = 0; i < strips.size(); ++i)
                {
                    const auto level = (float) (0.5 + 0.45 * std::sin (t * (1.0 + 0.3 * i)));
                    strips[i]->peakL.store (level);
                    strips[i]->peakR.store (level * 0.8f);
                }
                sleep (5);
            }
        }
        juce::Array<ChannelStripProcessor*> strips;
    };
}

int main()
{
    // A profile of its own, so that no session or band of the user is touched;
    // it goes when the benchmark ends (the engine writes its session, plug-in
    // list and scan marker there).
    char profile[] = "/tmp/morvade-bench-XXXXXX";
    const bool ownProfile = mkdtemp (profile) != nullptr;
    if (ownProfile)
        setenv ("MORVADE_PROFILE_DIR", profile, 1);
    XSetErrorHandler (ignoreXErrors);
    juce::ScopedJuceInitialiser_GUI gui;
    MorvadeLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    double cpuShare = 0.0, systemShare = 0.0, slowest = 0.0, meanPaint = 0.0;
    int paints = 0, strips = 0;
    {
        auto main = std::make_unique<MainComponent>();
        for (int i = main->engine.channels.size(); i < channelCount; ++i)
            main->engine.addAudioInputChannel();
        main->engine.dispatchPendingMessages();

        TimedHolder holder;
        holder.addAndMakeVisible (*main);
        main->showPage (MainComponent::mix);
        holder.setSize (1820, 1000);
        holder.addToDesktop (0);
        holder.setVisible (true);

        juce::Array<ChannelStripProcessor*> processors;
        for (auto* c : main->engine.channels)
            if (c->strip != nullptr)
                processors.add (c->strip);
        if (main->engine.masterStrip != nullptr)
            processors.add (main->engine.masterStrip);
        strips = main->strips.size();

        // Settle (start-up scan, first paints), then measure.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        MeterDriver driver (processors);
        driver.startThread();
        holder.slowest = holder.total = 0.0;
        holder.paints = 0;
        const auto cpuStart = threadCpuMs();
        const double wallStart = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
        const auto cpuEnd = threadCpuMs();
        const double cpu = cpuEnd.user + cpuEnd.system - cpuStart.user - cpuStart.system;
        systemShare = 100.0 * (cpuEnd.system - cpuStart.system) / (cpuEnd.user + cpuEnd.system - cpuStart.user - cpuStart.system);
        const double wall = juce::Time::getMillisecondCounterHiRes() - wallStart;
        driver.stopThread (1000);

        cpuShare = 100.0 * cpu / wall;
        slowest = holder.slowest;
        paints = holder.paints;
        meanPaint = paints > 0 ? holder.total / paints : 0.0;
        holder.removeFromDesktop();
        holder.removeAllChildren();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    if (ownProfile)
        juce::File (profile).deleteRecursively();

    std::printf ("mix page, %d strips with moving meters, %.0f s\n", strips, seconds);
    std::printf ("message thread CPU: %.2f %% of one core (target < 5 %%), %.0f %% of it in the kernel\n", cpuShare, systemShare);
    std::printf ("paints: %d, mean %.2f ms, slowest: %.2f ms (target <= 8 ms)\n", paints, meanPaint, slowest);
    return 0;
}
