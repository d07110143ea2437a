/*
 * Drives a separate Xlib connection of its own, opened in the constructor, which keeps display,
 * screen, root and default visual in Impl. paintRoot and show convert colours to the visual's
 * pixel values through pixelFor and end with XSync, so the server has acted on them before the
 * call returns. show also waits for the window to become viewable before painting its background.
 * The two error-handler functions swap Xlib's process-wide handler, independent of any instance.
 */
#include "tests/platform/PlainXWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace
{
    // Swallows every X error so that Xlib's default handler, which exits the process, is never
    // reached while this one is installed.
    int ignoreErrors (Display*, XErrorEvent*) { return 0; }
}

struct PlainXWindow::Impl
{
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    Window window = 0;

    // The visual's pixel for a colour, each channel scaled to its mask's width.
    unsigned long pixelFor (juce::Colour colour) const
    {
        auto channel = [] (juce::uint8 value, unsigned long mask)
        {
            int shift = 0;
            // Finds the mask's lowest set bit, which requires a non-zero mask.
            while (((mask >> shift) & 1ul) == 0)
                ++shift;
            const unsigned long maximum = mask >> shift;
            // Scales 0..255 to the field and rounds to nearest. For mask 0xf800 (shift 11, maximum
            // 31), a value of 200 gives (6200+127)/255 = 24; for an 8-bit mask the value comes
            // back unchanged.
            return ((value * maximum + 127) / 255) << shift;
        };
        return channel (colour.getRed(), visual->red_mask)
             | channel (colour.getGreen(), visual->green_mask)
             | channel (colour.getBlue(), visual->blue_mask);
    }
};

PlainXWindow::PlainXWindow() : impl (std::make_unique<Impl>())
{
    impl->display = XOpenDisplay (nullptr);
    if (impl->display == nullptr)
        throw std::runtime_error ("no X display");
    impl->screen = DefaultScreen (impl->display);
    impl->root = RootWindow (impl->display, impl->screen);
    impl->visual = DefaultVisual (impl->display, impl->screen);
}

PlainXWindow::~PlainXWindow()
{
    if (impl->window != 0)
        XDestroyWindow (impl->display, impl->window);
    // The display is non-null here because the constructor throws before construction completes
    // otherwise, so no destructor runs.
    XCloseDisplay (impl->display);
}

int PlainXWindow::depth() const
{
    return DefaultDepth (impl->display, impl->screen);
}

juce::Point<int> PlainXWindow::screenSize() const
{
    return { DisplayWidth (impl->display, impl->screen), DisplayHeight (impl->display, impl->screen) };
}

void PlainXWindow::paintRoot (juce::Colour colour)
{
    XSetWindowBackground (impl->display, impl->root, impl->pixelFor (colour));
    XClearWindow (impl->display, impl->root);
    XSync (impl->display, False);
}

void PlainXWindow::show (juce::Rectangle<int> area, juce::Colour colour)
{
    XSetWindowAttributes attributes {};
    attributes.background_pixel = impl->pixelFor (colour);
    attributes.override_redirect = True;
    impl->window = XCreateWindow (impl->display, impl->root, area.getX(), area.getY(),
                                  (unsigned) area.getWidth(), (unsigned) area.getHeight(), 0,
                                  CopyFromParent, InputOutput, nullptr /* the parent's visual */,
                                  CWBackPixel | CWOverrideRedirect, &attributes);
    // XMapRaised is used so the window goes on top of the stack, where a grab sees it unobscured.
    XMapRaised (impl->display, impl->window);
    XSync (impl->display, False);
    // Polls up to 200 times at 10 ms, about two seconds, until the map state is viewable. If it
    // never is, the method carries on regardless.
    for (int i = 0; i < 200; ++i)
    {
        XWindowAttributes state {};
        XGetWindowAttributes (impl->display, impl->window, &state);
        if (state.map_state == IsViewable)
            break;
        juce::Thread::sleep (10);
    }
    // Clears once mapped so the background is painted, then syncs so the pixels are on the server
    // before a grab.
    XClearWindow (impl->display, impl->window);
    XSync (impl->display, False);
}

std::pair<juce::Colour, juce::Colour> PlainXWindow::rootAndWindowColours() const
{
    if (depth() >= 24)
        return { juce::Colour (0xff20c040), juce::Colour (0xff3c8de1) };
    return { juce::Colour (0xff00ffff), juce::Colour (0xffffff00) };
}

void* PlainXWindow::installIgnoringErrorHandler()
{
    return reinterpret_cast<void*> (XSetErrorHandler (ignoreErrors));
}

bool PlainXWindow::restoreErrorHandler (void* previous)
{
    // XSetErrorHandler returns the handler it replaced, so comparing that with ignoreErrors tells
    // whether anything replaced ours in between.
    return XSetErrorHandler (reinterpret_cast<XErrorHandler> (previous)) == ignoreErrors;
}
