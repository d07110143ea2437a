#pragma once

#include <memory>

// The framework's Linux message loop hands X events to its windows only when
// the X connection's socket becomes readable. Any request that waits for the
// server's answer (the framework's own, when it destroys a window, or one made
// during heavy work on the message thread) reads every event that arrived
// meanwhile into the client library's queue, and the socket then stays quiet:
// the exposures that follow the removal of an overlay or a box wait there,
// their area showing what covered it, until some later event (the mouse
// passing by) happens to wake the loop. While it exists, this notices each
// event that the client library takes off the connection and, once the
// message loop is free again, hands such events to the framework's handler
// when they still wait unhandled.
// Nothing runs while no event arrives, so an idle program is not woken. On
// Windows the system's message queue holds every message until it is handled,
// and this does nothing.
//
// Message thread only; one at a time.
namespace platform
{
    class WindowEventWake
    {
    public:
        WindowEventWake();
        ~WindowEventWake();

        // Looks once: true when received events were waiting unhandled; they
        // have been handled since.
        static bool handleWaitingEvents();

    private:
        struct Watch;
        std::unique_ptr<Watch> watch;

        WindowEventWake (const WindowEventWake&) = delete;
        WindowEventWake& operator= (const WindowEventWake&) = delete;
    };
}
