#include "platform/StreamDeviceTypes.h"

namespace platform
{
    bool isStreamOutputDeviceType (const juce::String& typeName)
    {
       #if JUCE_WINDOWS
        // The shared-mode WASAPI types ("Windows Audio" and its low-latency
        // variant); the exclusive-mode one would take the device from the desktop.
        return typeName.contains ("Windows Audio")
            && ! typeName.contains ("Exclusive");
       #else
        // "ALSA HW" opens raw hardware devices, which one program holds exclusively.
        return typeName.contains ("ALSA")
            && ! typeName.contains ("Exclusive")
            && ! typeName.contains ("HW");
       #endif
    }
}
