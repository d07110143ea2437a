// Pictures at the size limit and the start: an 8192 x 8192 "stage_bg.png" (the
// stage in picture mode) and an 8192 x 8192 icon for the first input, in a
// profile whose plug-in list holds the two stand-in SYNCROOM bridges, so the
// start-up scan skips them. Each run is a fresh process (the icon cache is the
// process's). Measured from the spawn: main window shown, channels built, the
// first paint of the window done; then the first click on the stage page:
// from the click until the page has painted and the message loop answers
// again; then until the icon is shown; and the process's peak memory. Needs an
// X display (e.g. under xvfb-run) and the fixture plug-ins built with the tests.
#include "app/MVVSTHostApplication.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "persistence/PluginLibrary.h"
#include "persistence/TextFiles.h"
#include "stage/StageViewComponent.h"
#include "ui/MainComponent.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace benchsupport;

namespace
{
    // Each run is a separate child process, and the medians below use only the runs that
    // succeeded; with five runs the median is the third smallest value of each column.
    constexpr int runs = 5;
    constexpr int side = 8192;
    const char* const iconName = "\xe5\x85\xa5\xe5\x8a\x9b 1";   // the first input's name

    // Writes the profile's VST folder list to point at vstFolder, links the two bridge bundles
    // into it and records them as known entries. It fails if the library has no first format, if a
    // bundle yields no type, or if saving the list fails.
    bool prepareProfile (const juce::File& vstFolder)
    {
        vstFolder.createDirectory();
        textfile::writeAtomically (getVstFoldersFile(), vstFolder.getFullPathName());

        PluginLibrary library { juce::FileSearchPath() };
        auto* format = library.formatManager.getFormat (0);
        if (format == nullptr)
            return false;
        for (auto bundle : { "Test Bridge Send", "Test Bridge Multiout" })
        {
            juce::OwnedArray<juce::PluginDescription> found;
            // The description is read from the built fixture bundle itself, so an empty result
            // means the fixtures are not where fixtureFolder looks.
            format->findAllTypesForFile (found, fixtureFolder().getChildFile (juce::String (bundle) + ".vst3").getFullPathName());
            if (found.isEmpty())
                return false;
            auto link = vstFolder.getChildFile (juce::String (bundle) + ".vst3");
            fixtureFolder().getChildFile (juce::String (bundle) + ".vst3").createSymbolicLink (link, true);
            // The copied entry is rewritten to the link's path and the link's modification time,
            // so it describes the file found in vstFolder rather than the fixture's own location.
            auto d = *found[0];
            d.fileOrIdentifier = link.getFullPathName();
            d.lastFileModTime = link.getLastModificationTime();
            d.lastInfoUpdateTime = juce::Time::getCurrentTime();
            library.knownPlugins.addType (d);
        }
        return library.savePluginList();
    }

    // A photo-like picture: smooth colour with fine grain, which compresses
    // to a file well inside the size limit but costs a full decode.
    bool writeLargePicture (const juce::File& file)
    {
        // The image is not cleared because the gradient fill below covers every pixel.
        juce::Image image (juce::Image::RGB, side, side, false);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff203060), 0.0f, 0.0f,
                                                     juce::Colour (0xffe0a040), (float) side, (float) side, false));
            g.fillAll();
        }
        juce::Random random (7);
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
        // XORs the low two bits of the first byte of every third pixel with a random 0 to 3. With
        // x = 0, 3, ... 8190 that is 2731 pixels per row.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; x += 3)
            {
                auto* p = bits.getPixelPointer (x, y);
                p[0] = (juce::uint8) (p[0] ^ (random.nextInt (4)));
            }
        file.getParentDirectory().createDirectory();
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        // The PNG is encoded in memory first, and the file is replaced only if encoding succeeded.
        return format.writeImageToStream (image, png) && file.replaceWithData (png.getData(), png.getDataSize());
    }

    double peakMegabytes()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
        return usage.ru_maxrss / 1024.0;
    }

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Until a call posted now has run.
    void waitForAnswer()
    {
        // There is no timeout: the loop pumps in 1 ms slices until the posted call sets the flag
        // on this frame.
        bool answered = false;
        juce::MessageManager::callAsync ([&answered] { answered = true; });
        while (! answered)
            pump (1);
    }

    // Runs in the child process. It records each milestone as an absolute nowMs value and prints
    // them all on one "child" line for runOnce to parse. It returns 0 only when the final checks
    // pass.
    int runChild()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new MVVSTHostApplication(); };
        juce::ScopedJuceInitialiser_GUI juce;

        auto app = std::make_unique<MVVSTHostApplication>();
        app->initialise ({});
        // If initialise made no window or content, the child exits before printing, so runOnce
        // finds no line and counts the run as failed.
        const auto shown = nowMs();
        if (app->mainWindow == nullptr || app->mainWindow->content == nullptr)
            return 1;
        auto& main = *app->mainWindow->content;

        // One 60 s deadline covers both waits: for the scan overlay to go and channels to exist,
        // and later for the icon.
        const auto deadline = nowMs() + 60000;
        while (nowMs() < deadline && (main.scanOverlay != nullptr || main.engine.channels.isEmpty()))
            pump (1);
        const auto built = nowMs();

        // The first paint of the window as it is after the start.
        if (auto* peer = main.getPeer())
            peer->performAnyPendingRepaintsNow();
        waitForAnswer();
        const auto painted = nowMs();

        // The user's first click on the stage page.
        const auto click = nowMs();
        // The first wait lets the click's queued work run before the repaint is forced. The second
        // shows that the loop answers again after that paint.
        main.stageButton.triggerClick();
        waitForAnswer();
        if (auto* peer = main.getPeer())
            peer->performAnyPendingRepaintsNow();
        waitForAnswer();
        const auto stageAnswered = nowMs();

        // Until the icon (read in the background, if so) is there.
        const auto name = juce::String::fromUTF8 (iconName);
        while (nowMs() < deadline && IconStore::getIcon (name) == nullptr)
            pump (1);
        const bool iconShown = IconStore::getIcon (name) != nullptr;
        const auto iconAt = nowMs();
        // After a timeout the timings are still printed, but ok stays false unless there are
        // channels, a stage view with a valid background, and the icon.
        const bool ok = ! main.engine.channels.isEmpty() && main.stageView != nullptr
                     && main.stageView->backgroundImage.isValid() && iconShown;
        const auto peak = peakMegabytes();

        // Peak memory is read before closing. The loop is pumped until the quit message is sent,
        // then the app is shut down and destroyed before printing.
        app->mainWindow->closeButtonPressed();
        while (! juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            pump (1);
        app->shutdown();
        app = nullptr;

        // Prints nine tokens: tag, ok, shown, built, painted, click, stageAnswered, iconAt and
        // peak. runOnce checks for exactly this layout.
        std::printf ("child %d %.3f %.3f %.3f %.3f %.3f %.3f %.1f\n", ok ? 1 : 0, shown, built, painted, click,
                     stageAnswered, iconAt, peak);
        std::fflush (stdout);
        return ok ? 0 : 1;
    }

    struct Run
    {
        // Every time except stageClick is milliseconds from the spawn. stageClick is a duration,
        // and peak is in MB.
        double shown = 0, built = 0, painted = 0, stageClick = 0, iconShown = 0, peak = 0;
        bool ok = false;
    };

    bool runOnce (const char* self, Run& run)
    {
        pid_t pid = 0;
        int childOut = -1;
        double start = 0;
        if (! spawnChild (self, pid, childOut, &start))
            return false;
        std::string output;
        char buffer[512];
        // The pipe is drained to end of file before waitpid, so the child cannot block on a full
        // pipe while the parent waits for it.
        for (ssize_t got; (got = read (childOut, buffer, sizeof (buffer))) > 0;)
            output.append (buffer, (size_t) got);
        close (childOut);
        int status = 0;
        waitpid (pid, &status, 0);

        // Only lines starting with "child" and having at least nine tokens count, and the last
        // such line wins. For example, start 1000 and shown 1234.5 give run.shown 234.5.
        for (auto& line : juce::StringArray::fromLines (juce::String (output)))
        {
            auto t = juce::StringArray::fromTokens (line, " ", "");
            if (t.size() < 9 || t[0] != "child")
                continue;
            run.ok = t[1] == "1";
            run.shown = t[2].getDoubleValue() - start;
            run.built = t[3].getDoubleValue() - start;
            run.painted = t[4].getDoubleValue() - start;
            // The click time is measured inside the child as stageAnswered minus click, so it does
            // not depend on the spawn time.
            run.stageClick = t[6].getDoubleValue() - t[5].getDoubleValue();
            run.iconShown = t[7].getDoubleValue() - start;
            run.peak = t[8].getDoubleValue();
        }
        // A run needs ok from the printed line and a normal exit with status 0, so a crash during
        // shutdown after printing still fails it.
        return run.ok && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        // The vector is taken by copy so the caller's order is kept. An empty vector gives 0, and
        // an even count takes the upper middle value: for 4 values, index 2.
        return v.empty() ? 0 : v[v.size() / 2];
    }
}

int main (int argc, char** argv)
{
    // The same program is the child when called with "--child", and runOnce spawns it from
    // argv[0].
    if (argc > 1 && juce::String (argv[1]) == "--child")
        return runChild();

    const auto profile = enterFreshProfile ("bench_pictures");
    if (! profile)
        return 1;

    {
        // Preparation has its own JUCE initialiser scope, which ends before any child is spawned.
        juce::ScopedJuceInitialiser_GUI juce;
        const auto started = nowMs();
        // The icon file is a copy of the stage picture, so the icon is just as large.
        const auto icon = IconStore::getIconFile (juce::String::fromUTF8 (iconName));
        const char* failed = nullptr;
        // The steps stop at the first failure, and failed names it for the message.
        if (! prepareProfile (profile->getChildFile ("vst3")))
            failed = "the plug-in list";
        else if (! writeLargePicture (getAppDataFile ("stage_bg.png")))
            failed = "the stage background";
        else if (! icon.getParentDirectory().createDirectory() || ! getAppDataFile ("stage_bg.png").copyFileTo (icon))
            failed = "the icon";
        else if (! textfile::writeAtomically (getAppDataFile ("stage_bg.txt"), "3", textfile::LineEnds::lf))
            failed = "the stage settings";
        if (failed != nullptr)
        {
            std::printf ("bench_pictures: could not prepare %s\n", failed);
            return 1;
        }
        std::printf ("An %d x %d stage background and icon (PNG of %.1f MB each, written in %.0f ms); %d runs, "
                     "each a fresh process.\n", side, side, getAppDataFile ("stage_bg.png").getSize() / 1048576.0,
                     nowMs() - started, runs);
    }

    std::printf ("ms from the spawn: window shown / channels built / first paint done / icon shown;  "
                 "first click on the stage page until answered (ms);  peak memory (MB)\n");
    std::vector<double> shown, built, painted, click, icon, peak;
    int result = 0;
    for (int i = 0; i < runs; ++i)
    {
        Run run;
        if (! runOnce (argv[0], run))
        {
            std::printf ("run %d: failed\n", i + 1);
            result = 1;
            // A failed run is reported and sets the exit code, but the remaining runs still go.
            continue;
        }
        std::printf ("run %d: %7.1f / %7.1f / %7.1f / %7.1f;  %7.1f;  %6.1f\n", i + 1, run.shown, run.built, run.painted,
                     run.iconShown, run.stageClick, run.peak);
        shown.push_back (run.shown);
        built.push_back (run.built);
        painted.push_back (run.painted);
        icon.push_back (run.iconShown);
        click.push_back (run.stageClick);
        peak.push_back (run.peak);
    }
    // built is empty only when every run failed, and then no median is printed.
    if (! built.empty())
        std::printf ("median: window shown %.1f ms, channels built %.1f ms, first paint done %.1f ms, icon shown %.1f ms; "
                     "first stage click answered in %.1f ms; peak memory %.1f MB\n",
                     median (shown), median (built), median (painted), median (icon), median (click), median (peak));
    return result;
}
