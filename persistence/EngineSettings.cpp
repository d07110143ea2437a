#include "persistence/EngineSettings.h"

#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"

#include <cmath>
#include <limits>

namespace engineSettings
{
    std::optional<float> readStreamGainDb()
    {
        double value = 0.0;
        if (! textfile::readFiniteNumber (getStreamGainFile(), value))
            return std::nullopt;
        // Capped at +12 dB: a louder stream is unsafe for whoever listens.
        // Below the level control's range the value stays as read: at or
        // below -100 dB it means silence (streamGainForDb); the floor only
        // keeps a huge negative number finite as a float.
        return (float) juce::jlimit ((double) std::numeric_limits<float>::lowest(), 12.0, value);
    }

    bool writeStreamGainDb (float db)
    {
        return textfile::writeAtomically (getStreamGainFile(), juce::String (db, 2));
    }

    float streamGainForDb (float db)
    {
        return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }

    std::optional<juce::String> readStreamDevice()
    {
        juce::String name;
        if (! textfile::readTrimmed (getStreamDeviceFile(), name))
            return std::nullopt;
        return name;
    }

    bool writeStreamDevice (const juce::String& name)
    {
        return textfile::writeAtomically (getStreamDeviceFile(), name);
    }

    std::optional<bool> readPlayFromRam()
    {
        juce::String text;
        if (! textfile::readTrimmed (getPlayRamFile(), text))
            return std::nullopt;
        return text != "0";
    }

    bool writePlayFromRam (bool on)
    {
        return textfile::writeAtomically (getPlayRamFile(), on ? "1" : "0");
    }
}
