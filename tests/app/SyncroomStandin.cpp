// A stand-in for the SYNCROOM client: one plain top-level X window with a title,
// its process id and a frame the window manager draws, nothing else. The tests
// start it under a name that contains "syncroom".
//
// Usage: syncroom_standin x y width height [title]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
    volatile std::sig_atomic_t stop = 0;
    void onSignal (int) { stop = 1; }
}

int main (int argc, char** argv)
{
    if (argc < 5)
        return 2;

    const int x = std::atoi (argv[1]), y = std::atoi (argv[2]);
    const unsigned width = (unsigned) std::atoi (argv[3]), height = (unsigned) std::atoi (argv[4]);
    const char* title = argc > 5 ? argv[5] : "SYNCROOM";

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 3;

    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);

    const int screen = DefaultScreen (display);
    const Window window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, width, height, 0,
                                               BlackPixel (display, screen), WhitePixel (display, screen));

    XStoreName (display, window, title);
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False),
                     XInternAtom (display, "UTF8_STRING", False), 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (title), (int) std::strlen (title));
    const long pid = (long) getpid();
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*> (&pid), 1);

    // Ask for the given place, so that the window manager does not choose one.
    XSizeHints hints {};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = (int) width;
    hints.height = (int) height;
    XSetWMNormalHints (display, window, &hints);

    XWMHints wmHints {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints (display, window, &wmHints);

    XClassHint classHint { const_cast<char*> ("syncroom"), const_cast<char*> ("Syncroom") };
    XSetClassHint (display, window, &classHint);

    XSelectInput (display, window, StructureNotifyMask);
    XMapWindow (display, window);
    XFlush (display);

    while (! stop)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
        usleep (20000);
    }

    XDestroyWindow (display, window);
    XCloseDisplay (display);
    return 0;
}
