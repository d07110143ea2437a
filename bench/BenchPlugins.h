// What the benchmarks that build the engine in their own process share: the
// fixture plug-ins and making them known to the engine.
#pragma once

#include "engine/AudioEngine.h"

#include <cstdlib>

namespace benchsupport
{
    // MORVADE_FIXTURE_DIR, else "fixture-vst3" next to this program's folder
    // (the build tree's layout).
    inline juce::File fixtureDir()
    {
        if (auto* env = std::getenv ("MORVADE_FIXTURE_DIR"))
            return juce::File (env);
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
            .getParentDirectory().getParentDirectory().getChildFile ("fixture-vst3");
    }

    // Adds the fixture bundle's plug-in to the engine's known list; gives its
    // description through out where asked.
    inline bool know (AudioEngine& engine, const juce::String& bundle, juce::PluginDescription* out = nullptr)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        for (int i = 0; i < engine.formatManager.getNumFormats(); ++i)
            if (engine.formatManager.getFormat (i)->getName() == "VST3")
                engine.knownPlugins.scanAndAddFile (fixtureDir().getChildFile (bundle + ".vst3").getFullPathName(),
                                                    false, found, *engine.formatManager.getFormat (i));
        if (found.isEmpty())
            return false;
        if (out != nullptr)
            *out = *found.getFirst();
        return true;
    }
}
