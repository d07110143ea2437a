#include "platform/StreamDeviceTypes.h"

namespace platform
{
    bool isStreamOutputDeviceType (const juce::String& typeName)
    {
        // "ALSA HW" opens raw hardware devices, which one program holds exclusively.
        return typeName.contains ("ALSA")
            && ! typeName.contains ("Exclusive")
            && ! typeName.contains ("HW");
    }
}
