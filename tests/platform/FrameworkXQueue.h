#pragma once

// The framework's own X connection, seen from a test: what its client-side
// queue holds and a request that waits for the server's answer. Xlib's headers
// stay in the .cpp: their macros clash with GoogleTest's. Message thread only.
namespace frameworkx
{
    // Events read off the connection that nobody has handled yet.
    int eventsWaitingUnhandled();

    // Asks the server something and waits for the answer, reading every event
    // that arrives before it into the queue, as any such request of the
    // program does.
    void roundTrip();
}
