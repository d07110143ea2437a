// A Windows program always runs on the desktop of its session; a session
// without one (a service) has no visible window station.
#include "platform/DisplayCheck.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace platform
{
    juce::String describeMissingDisplay()
    {
        if (GetSystemMetrics (SM_CXSCREEN) <= 0 || GetSystemMetrics (SM_CYSCREEN) <= 0)
            return "MORVADE needs a graphical display: this session has no desktop";
        return {};
    }
}
