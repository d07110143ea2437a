// Loads session and band files through the engine the way the program does:
// each file as "session.xml" at start (read, then applied when the channels
// are built) and as a band loaded over built channels, then saved again. It
// must end normally for every input; a crash, a hang or an AddressSanitizer
// report is a failure. Run over the corpus of inputs that once crashed the
// program (tests/fuzz/corpus) by CTest, and over new mutations by hand:
//     morvade_session_fuzz <file>...
// "@FIXTURES@" in an input stands for the folder of the fixture plug-ins, and
// "@FIXTURES@/<bundle>.vst3" for the file the plug-in format knows it by.
#include "engine/AudioEngine.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/support/Environment.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    const char* const fixtureBundles[] = { "Test Gain", "Test Bridge Send", "Test Bridge Multiout" };

    // The file the VST3 format knows a fixture by: the bundle on Linux; on
    // Windows the framework takes the module inside the bundle.
    juce::File fixtureFile (const juce::String& bundle)
    {
        const auto dir = juce::File (MORVADE_FIXTURE_DIR).getChildFile (bundle + ".vst3");
       #if JUCE_WINDOWS
        return dir.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (dir.getFileName());
       #else
        return dir;
       #endif
    }

    bool know (AudioEngine& engine, const char* bundle)
    {
        const auto file = fixtureFile (bundle);
        juce::OwnedArray<juce::PluginDescription> found;
        engine.knownPlugins.scanAndAddFile (file.getFullPathName(), false, found, *engine.formatManager.getFormat (0));
        return ! found.isEmpty();
    }

    bool knowFixtures (AudioEngine& engine)
    {
        for (auto* bundle : fixtureBundles)
            if (! know (engine, bundle))
                return false;
        return true;
    }

    // One input through both paths; false when the set-up itself failed.
    bool run (const juce::File& input, const juce::File& profile)
    {
        juce::MemoryBlock bytes;
        if (! input.loadFileAsData (bytes))
            return false;
        // A fixture named by its bundle stands for the file the format knows.
        auto text = bytes.toString();
        for (auto* bundle : fixtureBundles)
            text = text.replace ("@FIXTURES@/" + juce::String (bundle) + ".vst3", fixtureFile (bundle).getFullPathName());
        text = text.replace ("@FIXTURES@", MORVADE_FIXTURE_DIR);

        profile.deleteRecursively();
        const auto band = getBandsFolder().getChildFile ("input.band");
        if (! textfile::writeAtomically (getSessionFile(), text, textfile::LineEnds::lf)
            || ! textfile::writeAtomically (band, text, textfile::LineEnds::lf))
            return false;

        juce::String status;
        {
            AudioEngine engine;   // reads "session.xml"
            if (! knowFixtures (engine))
                return false;
            engine.configureMultiout (status);   // applies it
            engine.saveSession();
        }
        {
            getSessionFile().deleteFile();
            AudioEngine engine;
            if (! knowFixtures (engine) || ! engine.configureMultiout (status))
                return false;
            engine.addAudioInputChannel();
            engine.loadBandFile (band, status);
            engine.saveSession();
            engine.saveBandFile (band);
        }
        return true;
    }
}

int main (int argc, char** argv)
{
    // A profile of its own, and no sound server: the engine opens no device.
    const auto profile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("morvade-fuzz-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    ::setenv ("MORVADE_PROFILE_DIR", profile.getFullPathName().toRawUTF8(), 1);
    ::setenv ("PULSE_SERVER", "unix:/nonexistent/morvade-fuzz-without-pulseaudio", 1);
    ::setenv ("JACK_DEFAULT_SERVER", "morvade-fuzz-without-jack", 1);
    ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", "4", 1);

    juce::ScopedJuceInitialiser_GUI juce;
    int failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File input (juce::String::fromUTF8 (argv[i]));
        const bool ok = run (input, profile);
        std::printf ("%s %s\n", ok ? "ok  " : "SETUP FAILED", input.getFileName().toRawUTF8());
        failures += ok ? 0 : 1;
    }
    profile.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
