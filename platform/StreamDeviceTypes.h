#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    // Whether the stream output lists and opens the devices of this device type:
    // the types that share the device with the desktop's other programs (on Linux
    // the "ALSA" PCM devices, whose "default", "pulse" and "pipewire" devices reach
    // the desktop sound server; on Windows the shared-mode "Windows Audio" types),
    // never a type that takes a device exclusively.
    bool isStreamOutputDeviceType (const juce::String& typeName);
}
