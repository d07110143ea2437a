// The stage view's paint at 1920 x 1080: 16 discs carrying icons, depth on,
// the picture background, every disc glowing and some clipping, as while a
// band plays. Each frame runs the view's 33 ms snapshot with new levels and
// then paints, with the software renderer into a 1920 x 1080 ARGB image,
// what the view asked to repaint (as the window does: only the invalidated
// areas). Prints mean, p99 and worst time per frame for the view's own
// paint, for the whole view with its controls, for the view's paint on the
// black background instead of the picture, and for a full frame (what a
// resize or a change of the shown channels costs once), and the share of a
// core at the view's 33 ms timer. The figures depend on the machine's load:
// run it on a quiet machine.
#include "dsp/ChannelStripProcessor.h"
#include "engine/AudioEngine.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "stage/StageViewComponent.h"
#include "tests/support/RepaintRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <time.h>
#include <vector>

namespace
{
    constexpr int width = 1920, height = 1080;
    constexpr int discs = 16;
    constexpr int warmUpFrames = 20;
    constexpr int measuredFrames = 400;
    constexpr double timerMs = 33.0;

    struct Stats
    {
        double meanMs, p99Ms, worstMs;
    };

    Stats summarise (std::vector<double> times)
    {
        std::sort (times.begin(), times.end());
        return { std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size(),
                 times[(size_t) (0.99 * (double) (times.size() - 1))], times.back() };
    }

    juce::Image picture (int w, int h, juce::Colour a, juce::Colour b)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (a, 0, 0, b, (float) w, (float) h, false));
        g.fillAll();
        return image;
    }
}

int main()
{
    const auto profile = juce::File::createTempFile ("morvade-bench");
    profile.createDirectory();
    ::setenv ("MORVADE_PROFILE_DIR", profile.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AudioEngine engine;
        engine.deviceManager.closeAudioDevice();

        for (int i = 0; i < discs; ++i)
        {
            auto* channel = engine.addAudioInputChannel();
            channel->name = juce::String::fromUTF8 ("メンバー ") + juce::String (i + 1);
            channel->strip->pan.store (-1.0f + 2.0f * (float) i / (float) (discs - 1));
            // Pictures as the store keeps them: at most 160 x 160.
            IconStore::setIcon (channel->name, picture (160, 160, juce::Colour::fromHSV ((float) i / discs, 0.6f, 0.9f, 1.0f),
                                                        juce::Colours::black));
        }

        StageViewComponent view (engine);
        view.depthEnabled = true;
        view.backgroundMode = StageViewComponent::image;
        view.backgroundImage = picture (width, height, juce::Colour (0xff402060), juce::Colour (0xff205050));
        view.setSize (width, height);
        for (int i = 0; i < discs; ++i)
            view.positions[engine.channels[i]->name] = (float) ((i * 7) % discs) / (float) discs;

        // What the view and its children ask to repaint, as the window collects it.
        juce::RectangleList<int> invalid;
        view.setVisible (true);
        view.setCachedComponentImage (new testsupport::RepaintRecorder (invalid));

        juce::Image target (juce::Image::ARGB, width, height, true);
        juce::Random random (3);
        double repaintedShare = 0.0;

        // Wall time, and this thread's CPU time, which a busy machine inflates less.
        struct Series
        {
            const char* label;
            std::vector<double> wall, cpu;
        };
        Series own { "view paint" }, whole { "view + controls" }, black { "black stage" }, full { "full frame" };
        const auto timed = [&target, &invalid] (Series& series, bool record, bool clipped, const std::function<void (juce::Graphics&)>& paint)
        {
            timespec cpu0 {}, cpu1 {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu0);
            const auto start = std::chrono::steady_clock::now();
            {
                juce::Graphics g (target);
                if (clipped)
                    g.reduceClipRegion (invalid);
                if (! g.isClipEmpty())
                    paint (g);
            }
            const auto end = std::chrono::steady_clock::now();
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu1);
            if (record)
            {
                series.wall.push_back (std::chrono::duration<double, std::milli> (end - start).count());
                series.cpu.push_back ((double) (cpu1.tv_sec - cpu0.tv_sec) * 1.0e3 + (double) (cpu1.tv_nsec - cpu0.tv_nsec) * 1.0e-6);
            }
        };

        for (int frame = 0; frame < warmUpFrames + measuredFrames; ++frame)
        {
            for (int i = 0; i < discs; ++i)
            {
                // Levels that move every frame; every fifth disc clips now and then.
                const float peak = (i % 5 == 0 && frame % 7 == 0) ? 1.0f : 0.05f + 0.6f * random.nextFloat();
                engine.channels[i]->strip->peakL.store (peak);
            }
            invalid.clear();
            view.timerCallback();
            invalid.clipTo (juce::Rectangle<int> (0, 0, width, height));

            const bool record = frame >= warmUpFrames;
            if (record)
            {
                juce::int64 pixels = 0;
                for (const auto& r : invalid)
                    pixels += (juce::int64) r.getWidth() * r.getHeight();
                repaintedShare += (double) pixels / ((double) width * height) / measuredFrames;
            }
            timed (own, record, true, [&view] (juce::Graphics& g) { view.paint (g); });
            timed (whole, record, true, [&view] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
            // The same frame on the black background: what the picture costs.
            view.backgroundMode = StageViewComponent::black;
            timed (black, record, true, [&view] (juce::Graphics& g) { view.paint (g); });
            view.backgroundMode = StageViewComponent::image;
            timed (full, record, false, [&view] (juce::Graphics& g) { view.paint (g); });
        }

        std::printf ("Stage paint at %d x %d, %d discs with icons, depth on, picture background, glow and clip rings;\n"
                     "software renderer into an ARGB image, %d frames measured after %d warm-up frames\n",
                     width, height, discs, measuredFrames, warmUpFrames);
        std::printf ("  repainted per frame: %.1f %% of the view\n", 100.0 * repaintedShare);
        for (auto* series : { &own, &whole, &black, &full })
            for (auto [kind, times] : { std::pair { "wall", &series->wall }, std::pair { "cpu ", &series->cpu } })
            {
                const auto s = summarise (*times);
                std::printf ("  %-16s %s mean %6.2f ms  p99 %6.2f ms  worst %6.2f ms  -> %5.1f %% of a core at one frame per %.0f ms\n",
                             series->label, kind, s.meanMs, s.p99Ms, s.worstMs, 100.0 * s.meanMs / timerMs, timerMs);
            }
        std::printf ("  target: mean under 4 ms, worst under 10 ms\n");
    }
    profile.deleteRecursively();
    return 0;
}
