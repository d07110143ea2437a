#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The engine's own small settings files in the application-data folder.
// A read gives nothing when the file is missing (or, for numbers, holds no
// finite number), and the caller keeps its default. A write replaces the file
// whole and reports failure; a failed write keeps the previous file.
namespace engineSettings
{
    // "stream_gain.txt": the stream level in dB with two decimals. Read
    // capped at +12 dB, so that no edited file can put an absurd gain on the
    // stream; lower levels stay as read (at or below -100 dB the stream is
    // silent); text that is no number reads as 0.
    std::optional<float> readStreamGainDb();
    bool writeStreamGainDb (float db);

    // Linear gain of a stream level: silence at or below -100 dB.
    float streamGainForDb (float db);

    // "stream_device.txt": the stream output device's name, possibly empty.
    std::optional<juce::String> readStreamDevice();
    bool writeStreamDevice (const juce::String& name);

    // "play_ram.txt": "1" or "0". Anything but exactly "0" reads as on.
    std::optional<bool> readPlayFromRam();
    bool writePlayFromRam (bool on);
}
