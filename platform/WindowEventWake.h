#pragma once

#include <juce_events/juce_events.h>

// The framework's Linux message loop hands X events to its windows only when
// the X connection's socket becomes readable. Any request that waits for the
// server's answer (the framework's own, when it destroys a window, or one made
// during heavy work on the message thread) reads every event that arrived
// meanwhile into the client library's queue, and the socket then stays quiet:
// the exposures that follow the removal of an overlay or a box wait there,
// their area showing what covered it, until some later event (the mouse
// passing by) happens to wake the loop. This looks for such waiting events on
// a short timer and, when there are some, wakes the loop so that they are
// handled at once. On Windows the system's message queue holds every message
// until it is handled, and this does nothing.
//
// Message thread only.
namespace platform
{
    class WindowEventWake : private juce::Timer
    {
    public:
        WindowEventWake() { startTimer (tickMs); }
        ~WindowEventWake() override { stopTimer(); }

        // Looks once: true when received events were waiting unhandled and the
        // message loop has been woken to handle them.
        static bool wakeIfEventsWait();

        // Milliseconds between two looks.
        static constexpr int tickMs = 10;

    private:
        void timerCallback() override { wakeIfEventsWait(); }

        JUCE_DECLARE_NON_COPYABLE (WindowEventWake)
    };
}
