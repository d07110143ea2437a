// The framework's X11 declarations (its display connection and lock) come
// with its module header when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowEventWake.h"

// The message loop's way to run the handler of one of its descriptors.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xproto.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

// The client library's hook for the conversion of received events; declared
// in its internal header, which does not mix with the framework's.
extern "C" Bool (*XESetWireToEvent (Display*, int, Bool (*) (Display*, XEvent*, xEvent*))) (Display*, XEvent*, xEvent*);

namespace
{
    using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

    // The client library's converters of every event type (the core ones and
    // the extensions' own, such as the shared-memory image's completion that
    // the framework waits for before it paints again; GenericEvent's cookies
    // take another path), as they were before ours went in front of them.
    // Written and read under the display's lock: the library calls a
    // converter with the lock held.
    constexpr int firstEventType = 2;   // KeyPress, the first event type after the error and reply codes
    constexpr int endOfEventTypes = 128;
    WireToEvent libraryConverters[endOfEventTypes] {};

    bool isWatched (int type) { return type >= firstEventType && type < endOfEventTypes && type != GenericEvent; }

    // The pipe that wakes the message loop; -1 while no watch exists.
    std::atomic<int> wakeReadFd { -1 };
    std::atomic<int> wakeWriteFd { -1 };
    // Set from the first event taken off the connection until the message
    // loop has looked: one byte in the pipe per burst of events.
    std::atomic<bool> lookPending { false };

    // Runs on whichever thread reads from the connection, inside the client
    // library with the display locked: it only notes the event and writes to
    // the pipe (no allocation, no lock, no call back into the library).
    Bool noteEvent (Display* display, XEvent* event, xEvent* wire)
    {
        const auto type = wire->u.u.type & 0x7f;
        const auto convert = isWatched (type) ? libraryConverters[type] : nullptr;
        const Bool keep = convert != nullptr ? convert (display, event, wire) : False;

        if (! lookPending.exchange (true))
        {
            const int fd = wakeWriteFd.load();
            if (fd >= 0)
            {
                const char byte = 0;
                [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
            }
        }
        return keep;
    }

    // On the message thread, once the loop is free again after events arrived.
    void lookForWaitingEvents (int fd)
    {
        if (fd != wakeReadFd.load())
            return;
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}
        lookPending = false;
        platform::WindowEventWake::handleWaitingEvents();
    }

    Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

struct platform::WindowEventWake::Watch
{
    explicit Watch (Display* d) : display (d)
    {
        if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            pipeFds[0] = pipeFds[1] = -1;
            return;
        }
        wakeReadFd = pipeFds[0];
        wakeWriteFd = pipeFds[1];
        juce::LinuxEventLoop::registerFdCallback (pipeFds[0], lookForWaitingEvents);

        juce::XWindowSystemUtilities::ScopedXLock lock;
        for (int type = firstEventType; type < endOfEventTypes; ++type)
            if (isWatched (type))
                libraryConverters[type] = XESetWireToEvent (display, type, noteEvent);
        hooked = true;
    }

    ~Watch()
    {
        // The connection can be gone already at the very end of the program;
        // its converters then went with it.
        if (hooked && frameworkDisplay() == display)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            for (int type = firstEventType; type < endOfEventTypes; ++type)
                if (isWatched (type))
                    XESetWireToEvent (display, type, libraryConverters[type]);
        }
        if (pipeFds[0] >= 0)
        {
            wakeWriteFd = -1;
            wakeReadFd = -1;
            juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
            ::close (pipeFds[0]);
            ::close (pipeFds[1]);
        }
        lookPending = false;
    }

    Display* display = nullptr;
    int pipeFds[2] { -1, -1 };
    bool hooked = false;
};

platform::WindowEventWake::WindowEventWake()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        if (auto* display = windowSystem->getDisplay())
            watch = std::make_unique<Watch> (display);
}

platform::WindowEventWake::~WindowEventWake() = default;

bool platform::WindowEventWake::handleWaitingEvents()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what is already queued: this asks the server nothing.
        if (XEventsQueued (display, QueuedAlready) == 0)
            return false;
    }

    // The framework's own handler of the connection takes every queued event
    // in turn, as it does when the socket becomes readable. Waking the loop
    // with an event sent through the server instead would not do: any other
    // request that waits for an answer (a timer's, a grab's) takes that event
    // off the connection too, the socket stays quiet again, and on a busy
    // machine, where the server answers late, that happened over and over
    // while the exposures of a closed box waited for seconds.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    return true;
}
