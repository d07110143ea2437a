#include "platform/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace platform
{
    juce::String describeMissingDisplay()
    {
        const char* name = std::getenv ("DISPLAY");
        if (name == nullptr || *name == 0)
            return "MORVADE needs a graphical display: DISPLAY is not set";

        // The same server the framework connects to; opened and closed again
        // at once, only to see that it answers.
        Display* display = XOpenDisplay (name);
        if (display == nullptr)
            return juce::String ("MORVADE needs a graphical display: the X display \"") + name + "\" cannot be opened";
        XCloseDisplay (display);
        return {};
    }
}
