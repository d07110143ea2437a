// Reaches the framework's own X display through its window-system singleton, then, holding the
// framework's X lock, counts the events already queued or makes a blocking round trip; without a
// display both do nothing.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/platform/FrameworkXQueue.h"

namespace
{
    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

int frameworkx::eventsWaitingUnhandled()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready only counts what sits in the client-side queue, without flushing or reading
    // the socket.
    return XEventsQueued (display, QueuedAlready);
}

void frameworkx::roundTrip()
{
    if (auto* display = frameworkDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (display, False);
    }
}
