#pragma once

// Reading a window's properties as the X server holds them, for the tests that
// watch the real program's windows.

#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xprops
{
    // One 32-bit value of the property, or -1 when it is not set as one.
    inline long cardinal (Display* display, Window w, Atom property, Atom type = XA_CARDINAL)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty (display, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success
            && data != nullptr)
        {
            if (count == 1 && format == 32)
                value = (long) *reinterpret_cast<unsigned long*> (data);
            XFree (data);
        }
        return value;
    }

    // WM_NAME as the program set it (the framework writes it as UTF-8).
    inline juce::String name (Display* display, Window w)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String result;
        if (XGetWindowProperty (display, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &actual, &format, &count,
                                &after, &data) == Success && data != nullptr)
        {
            if (format == 8)
                result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
            XFree (data);
        }
        return result;
    }
}
