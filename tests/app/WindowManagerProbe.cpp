// wm_ready_probe [timeout seconds]: waits until a window manager manages
// windows on the X server of DISPLAY, and exits 0 then (1 when the time is up
// or there is no display). A manager that has announced itself may still be
// setting up; one that has framed a window of this probe and set its WM_STATE
// is really up.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
    bool isManaged (Display* display, Window window, Atom wmState)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool hasState = XGetWindowProperty (display, window, wmState, 0, 2, False, wmState, &actual, &format,
                                                  &count, &after, &data) == Success
                              && data != nullptr && count >= 1;
        if (data != nullptr)
            XFree (data);
        return hasState;
    }
}

int main (int argc, char** argv)
{
    const int timeoutSeconds = argc > 1 ? std::atoi (argv[1]) : 120;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);

    Display* display = nullptr;
    while ((display = XOpenDisplay (nullptr)) == nullptr)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            std::fprintf (stderr, "wm_ready_probe: no X display\n");
            return 1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    const Atom wmState = XInternAtom (display, "WM_STATE", False);
    const Window probe = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    XStoreName (display, probe, "wm_ready_probe");

    bool managed = false;
    while (! managed && std::chrono::steady_clock::now() < end)
    {
        // A manager that starts after the map request does not see it as one;
        // it picks up windows that are already mapped when it starts.
        XMapWindow (display, probe);
        XSync (display, False);
        for (int i = 0; i < 10 && ! managed; ++i)
        {
            managed = isManaged (display, probe, wmState);
            if (! managed)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    XDestroyWindow (display, probe);
    XCloseDisplay (display);
    if (! managed)
        std::fprintf (stderr, "wm_ready_probe: no window manager managed a window within %d s\n", timeoutSeconds);
    return managed ? 0 : 1;
}
