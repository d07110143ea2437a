// The stage view's paint at 1920 x 1080: 16 discs carrying icons, depth on,
// the picture background, every disc glowing and some clipping, as while a
// band plays. Each frame runs the view's 33 ms snapshot with new levels and
// then paints into a 1920 x 1080 ARGB image with the software renderer (what
// the view's repaint does on Linux). Prints mean, p99 and worst time per
// frame for the view's own paint and for the whole view with its controls,
// and the share of a core at the view's 33 ms timer.
#include "dsp/ChannelStripProcessor.h"
#include "engine/AudioEngine.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "stage/StageViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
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

        juce::Image target (juce::Image::ARGB, width, height, true);
        juce::Random random (3);
        std::vector<double> own, whole;

        for (int frame = 0; frame < warmUpFrames + measuredFrames; ++frame)
        {
            for (int i = 0; i < discs; ++i)
            {
                // Levels that move every frame; every fifth disc clips now and then.
                const float peak = (i % 5 == 0 && frame % 7 == 0) ? 1.0f : 0.05f + 0.6f * random.nextFloat();
                engine.channels[i]->strip->peakL.store (peak);
            }
            view.timerCallback();

            auto start = std::chrono::steady_clock::now();
            {
                juce::Graphics g (target);
                view.paint (g);
            }
            auto end = std::chrono::steady_clock::now();
            const double ownMs = std::chrono::duration<double, std::milli> (end - start).count();

            start = std::chrono::steady_clock::now();
            {
                juce::Graphics g (target);
                view.paintEntireComponent (g, true);
            }
            end = std::chrono::steady_clock::now();
            const double wholeMs = std::chrono::duration<double, std::milli> (end - start).count();

            if (frame >= warmUpFrames)
            {
                own.push_back (ownMs);
                whole.push_back (wholeMs);
            }
        }

        std::printf ("Stage paint at %d x %d, %d discs with icons, depth on, picture background, glow and clip rings;\n"
                     "software renderer into an ARGB image, %d frames measured after %d warm-up frames\n",
                     width, height, discs, measuredFrames, warmUpFrames);
        for (const auto& [label, times] : { std::pair { "view paint", &own }, std::pair { "view + controls", &whole } })
        {
            const auto s = summarise (*times);
            std::printf ("  %-16s mean %6.2f ms  p99 %6.2f ms  worst %6.2f ms  -> %5.1f %% of a core at one frame per %.0f ms\n",
                         label, s.meanMs, s.p99Ms, s.worstMs, 100.0 * s.meanMs / timerMs, timerMs);
        }
        std::printf ("  target: mean under 4 ms, worst under 10 ms\n");
    }
    profile.deleteRecursively();
    return 0;
}
