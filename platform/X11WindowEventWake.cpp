// The framework's X11 declarations (its display connection and lock) come
// with its module header when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowEventWake.h"

namespace juce
{
    // The framework's hidden window for its own messages; it drops every event
    // sent to it but a selection request.
    extern ::Window juce_messageWindowHandle;
}

bool platform::WindowEventWake::wakeIfEventsWait()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return false;
    auto* display = windowSystem->getDisplay();
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only what is already queued: this asks the server nothing.
    if (XEventsQueued (display, QueuedAlready) == 0)
        return false;

    // An event the server sends back makes the socket readable; the loop then
    // handles everything queued before it, and the framework drops this one.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.message_type = XA_INTEGER;
    wake.xclient.format = 32;
    XSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    XFlush (display);
    return true;
}
