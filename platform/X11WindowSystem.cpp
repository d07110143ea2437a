/*
 * Opens a connection of its own to the X server, reads the standard window manager properties of
 * other programs' top-level windows, and asks the manager to move, stack, minimise, restore or
 * activate them. Impl holds the display, root and screen, plus helpers that each make one or more
 * round trips. Each public method first checks that the connection opened, then runs its helpers
 * inside an ErrorTrap so that a window vanishing mid-query costs only an empty answer. getNative
 * hands out the one static instance.
 */
#include "platform/X11WindowSystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <climits>

namespace platform
{
    namespace
    {
        // The ICCCM WM_STATE values for a normal and an iconic window; any other value, or -1 for
        // no property, counts as neither.
        constexpr long wmStateNormal = 1;
        constexpr long wmStateIconic = 3;
        constexpr long sourceIsPager = 2;   // EWMH: the request comes from a pager-like tool

        // Xlib reports errors through one process-wide handler, and a foreign
        // window can vanish between two requests. Every use of the connection runs
        // inside a trap so that such an error is swallowed instead of reaching the
        // framework's handler. Everything runs on the message thread.
        int trappedErrorCode = 0;

        // Keeps only the code of the latest error, overwriting any earlier one, and returns 0,
        // which Xlib ignores.
        int trapErrors (Display*, XErrorEvent* event)
        {
            trappedErrorCode = event->error_code;
            return 0;
        }

        // The first sync delivers errors of earlier requests to the previous handler, not this
        // one. The last sync makes errors of requests made inside the scope arrive while this
        // handler is still installed. The handler that was there before comes back afterwards.
        class ErrorTrap
        {
        public:
            explicit ErrorTrap (Display* d) : display (d)
            {
                XSync (display, False);
                trappedErrorCode = 0;
                previous = XSetErrorHandler (trapErrors);
            }

            ~ErrorTrap()
            {
                XSync (display, False);
                XSetErrorHandler (previous);
            }

        private:
            Display* display;
            XErrorHandler previous = nullptr;
        };

        juce::Rectangle<int> intersection (juce::Rectangle<int> a, juce::Rectangle<int> b)
        {
            return a.getIntersection (b);
        }
    }

    struct X11WindowSystem::Impl
    {
        Display* display = nullptr;
        Window root = 0;
        int screen = 0;

        // With False as the last argument the server creates the atom if it does not exist yet, so
        // the result is never None; each call is a round trip.
        Atom atom (const char* name) const
        {
            return XInternAtom (display, name, False);
        }

        // A property of 32-bit items (CARDINAL, WINDOW, ATOM): the values, or
        // nothing when the window lacks it.
        std::vector<long> longs (Window w, const char* property, Atom type = AnyPropertyType) const
        {
            Atom actualType = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            std::vector<long> result;

            // Offset and length are counted in 32-bit units, so at most 4096 items are read and
            // any rest is dropped. For format 32 Xlib returns each item as a C long, even where
            // long is 64 bits, hence the cast to long.
            if (XGetWindowProperty (display, w, atom (property), 0, 4096, False, type,
                                    &actualType, &format, &count, &remaining, &data) == Success
                && data != nullptr)
            {
                // Properties of 8 or 16 bits give an empty result, but their data is still freed.
                if (format == 32)
                {
                    auto* values = reinterpret_cast<long*> (data);
                    result.assign (values, values + count);
                }
                XFree (data);
            }
            return result;
        }

        // Reads _NET_SUPPORTED afresh on every call, so a manager that changes its list is seen at
        // once.
        bool supports (const char* name) const
        {
            const auto wanted = static_cast<long> (atom (name));
            for (auto a : longs (root, "_NET_SUPPORTED", XA_ATOM))
                if (a == wanted)
                    return true;
            return false;
        }

        // A manager sets _NET_SUPPORTING_WM_CHECK on the root to a child window carrying the same
        // property pointing at itself. A value left by a manager that has exited names a vanished
        // window, or one without the property, so the second read fails and the answer is false.
        bool windowManagerRuns() const
        {
            auto check = longs (root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            if (check.empty() || check[0] == 0)
                return false;
            auto self = longs ((Window) check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            return ! self.empty() && self[0] == check[0];
        }

        // XGetWindowAttributes returns 0 for a vanished window; the BadWindow error it raises goes
        // to the caller's trap.
        bool exists (Window w) const
        {
            if (w == 0)
                return false;
            XWindowAttributes attributes;
            return XGetWindowAttributes (display, w, &attributes) != 0;
        }

        // ICCCM WM_STATE, or -1 when the window manager has not set it.
        long wmState (Window w) const
        {
            auto state = longs (w, "WM_STATE");
            return state.empty() ? -1 : state[0];
        }

        bool hasNetState (Window w, const char* stateName) const
        {
            const auto wanted = static_cast<long> (atom (stateName));
            for (auto a : longs (w, "_NET_WM_STATE", XA_ATOM))
                if (a == wanted)
                    return true;
            return false;
        }

        // Without a manager there is no WM_STATE, so a mapped window counts through its map state.
        // A withdrawn window counts only while viewable, and a window that has vanished is never
        // visible.
        bool visible (Window w) const
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, w, &attributes) == 0)
                return false;
            const auto state = wmState (w);
            // An iconified client is unmapped, yet it is still the user's window.
            return state == wmStateNormal || state == wmStateIconic || attributes.map_state == IsViewable;
        }

        // WM_STATE decides whenever the manager set it; only without it does the EWMH hidden state
        // count.
        bool minimised (Window w) const
        {
            const auto state = wmState (w);
            if (state >= 0)
                return state == wmStateIconic;
            return hasNetState (w, "_NET_WM_STATE_HIDDEN");
        }

        // The translated origin is the client's top-left inside its own border, in root
        // coordinates; width and height exclude that border.
        std::optional<juce::Rectangle<int>> client (Window w) const
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, w, &attributes) == 0)
                return std::nullopt;
            int x = 0, y = 0;
            Window child = 0;
            if (! XTranslateCoordinates (display, w, root, 0, 0, &x, &y, &child))
                return std::nullopt;
            return juce::Rectangle<int> (x, y, attributes.width, attributes.height);
        }

        // _NET_FRAME_EXTENTS: left, right, top, bottom; zero without decorations.
        juce::BorderSize<int> extents (Window w) const
        {
            // BorderSize takes top, left, bottom, right, so the EWMH order is shuffled: {4, 4, 30,
            // 4} becomes top 30, left 4, bottom 4, right 4. Fewer than four items give a zero
            // border.
            auto e = longs (w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            if (e.size() < 4)
                return {};
            return { (int) e[2], (int) e[0], (int) e[3], (int) e[1] };
        }

        std::optional<juce::Rectangle<int>> frame (Window w) const
        {
            // A client at (100, 200, 800, 600) with the extents above gives the frame (96, 170,
            // 808, 634).
            auto c = client (w);
            if (! c)
                return std::nullopt;
            return extents (w).addedTo (*c);
        }

        // The root's child that holds `w`: the manager's frame window, or `w`
        // itself when nothing reparents it.
        Window topLevelAncestor (Window w) const
        {
            // Bounded at 16 levels. A failed query (the window has gone) stops the walk and
            // returns the last window reached. Only the parent is used, so the child list is freed
            // at once.
            for (int depth = 0; depth < 16; ++depth)
            {
                Window rootReturn = 0, parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree (display, w, &rootReturn, &parent, &children, &count) == 0)
                    break;
                if (children != nullptr)
                    XFree (children);
                if (parent == 0 || parent == root)
                    break;
                w = parent;
            }
            return w;
        }

        // The manager draws the window somewhere other than its place: its
        // minimise and restore animations move a frame shrunk to the title bar
        // between the window's place and its icon, while the client keeps its
        // size inside. A frame window too small to hold the client with its
        // decorations is such a passing state (or a shaded window, which stays
        // in its place).
        bool inPassing (Window w, juce::Rectangle<int> placedFrame) const
        {
            const auto top = topLevelAncestor (w);
            // The window was never reparented, so there is no separate frame window whose size
            // could differ.
            if (top == w)
                return false;
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, top, &attributes) == 0)
                return false;
            // With a placed frame of 808x634 and a frame window shrunk to 808x30 mid-animation,
            // the client does not fit, so the frame counts as passing unless the window is shaded.
            const bool holdsTheClient = attributes.width >= placedFrame.getWidth() && attributes.height >= placedFrame.getHeight();
            return ! holdsTheClient && ! hasNetState (w, "_NET_WM_STATE_SHADED");
        }

        juce::String title (Window w) const
        {
            Atom actualType = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            juce::String result;

            // Up to 1024 units, that is 4096 bytes. For format 8 the count is in bytes, which is
            // what fromUTF8 takes.
            if (XGetWindowProperty (display, w, atom ("_NET_WM_NAME"), 0, 1024, False, atom ("UTF8_STRING"),
                                    &actualType, &format, &count, &remaining, &data) == Success
                && data != nullptr)
            {
                if (format == 8)
                    result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
                XFree (data);
            }

            // Falls back to WM_NAME when _NET_WM_NAME is missing, of another type, or empty.
            if (result.isEmpty())
            {
                char* name = nullptr;
                if (XFetchName (display, w, &name) != 0 && name != nullptr)
                {
                    result = juce::String (name);
                    XFree (name);
                }
            }
            return result;
        }

        bool owned (Window w) const
        {
            Window owner = 0;
            // Owned means WM_TRANSIENT_FOR is set and names a window other than None.
            return XGetTransientForHint (display, w, &owner) != 0 && owner != 0;
        }

        bool toolWindow (Window w) const
        {
            static const char* const toolTypes[] = {
                "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
                "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP",
                "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"
            };

            // A window without the property, or whose first type is NORMAL or DIALOG, is not a
            // tool window.
            auto types = longs (w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            if (types.empty())
                return false;
            // The first type is the preferred one.
            for (auto* name : toolTypes)
                if (types[0] == (long) atom (name))
                    return true;
            return false;
        }

        int processId (Window w) const
        {
            auto pid = longs (w, "_NET_WM_PID", XA_CARDINAL);
            // An absent _NET_WM_PID gives 0, for which executableNameOfProcess returns an empty
            // name.
            return pid.empty() ? 0 : (int) pid[0];
        }

        std::vector<Window> clients() const
        {
            std::vector<Window> result;
            for (auto w : longs (root, "_NET_CLIENT_LIST", XA_WINDOW))
                result.push_back ((Window) w);

            // The root's children are read only when the list is empty and no manager passes the
            // check; a running manager with an empty list yields no windows.
            if (result.empty() && ! windowManagerRuns())
            {
                // No window manager: the clients are the root's own children.
                Window rootReturn = 0, parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) != 0)
                {
                    for (unsigned int i = 0; i < count; ++i)
                    {
                        XWindowAttributes attributes;
                        // Skips override-redirect windows (menus, tooltips) and InputOnly windows,
                        // but keeps unmapped children.
                        if (XGetWindowAttributes (display, children[i], &attributes) != 0
                            && ! attributes.override_redirect && attributes.c_class == InputOutput)
                            result.push_back (children[i]);
                    }
                    if (children != nullptr)
                        XFree (children);
                }
            }
            return result;
        }

        // An EWMH client message: the manager selects substructure redirection on the root, so a
        // message sent there with these masks reaches it. The window field names the window the
        // request is about, and the five longs carry the request's arguments.
        void sendToRoot (Window w, const char* messageType, long l0, long l1, long l2, long l3, long l4)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.serial = 0;
            event.xclient.send_event = True;
            event.xclient.display = display;
            event.xclient.window = w;
            event.xclient.message_type = atom (messageType);
            event.xclient.format = 32;
            event.xclient.data.l[0] = l0;
            event.xclient.data.l[1] = l1;
            event.xclient.data.l[2] = l2;
            event.xclient.data.l[3] = l3;
            event.xclient.data.l[4] = l4;
            XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }

        std::vector<juce::Rectangle<int>> monitors() const
        {
            std::vector<juce::Rectangle<int>> result;
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            // XRRGetMonitors needs RandR 1.5 on the server; older versions, or no RandR at all, go
            // straight to the fallback.
            if (XRRQueryExtension (display, &eventBase, &errorBase)
                && XRRQueryVersion (display, &major, &minor)
                && (major > 1 || (major == 1 && minor >= 5)))
            {
                int count = 0;
                if (auto* info = XRRGetMonitors (display, root, True, &count))
                {
                    for (int i = 0; i < count; ++i)
                        result.emplace_back (info[i].x, info[i].y, info[i].width, info[i].height);
                    XRRFreeMonitors (info);
                }
            }

            // The whole screen becomes the only monitor, so the list is never empty;
            // getWorkAreaFor relies on this when it takes front().
            if (result.empty())
                result.emplace_back (0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen));
            return result;
        }
    };

    X11WindowSystem::X11WindowSystem() : impl (std::make_unique<Impl>())
    {
        // A null name means the DISPLAY environment variable. If the connection fails, display
        // stays null and every method returns its empty answer.
        impl->display = XOpenDisplay (nullptr);
        if (impl->display != nullptr)
        {
            impl->screen = DefaultScreen (impl->display);
            impl->root = RootWindow (impl->display, impl->screen);
        }
    }

    X11WindowSystem::~X11WindowSystem()
    {
        if (impl->display != nullptr)
            XCloseDisplay (impl->display);
    }

    bool X11WindowSystem::hasDisplay() const noexcept
    {
        return impl->display != nullptr;
    }

    bool X11WindowSystem::hasWindowManager()
    {
        if (impl->display == nullptr)
            return false;
        ErrorTrap trap (impl->display);
        return impl->windowManagerRuns();
    }

    juce::String X11WindowSystem::executableNameOfProcess (int pid)
    {
        if (pid <= 0)
            return {};

        // readlink does not terminate the path, hence the size less one and the terminator set by
        // hand.
        const juce::String proc = "/proc/" + juce::String (pid);
        char buffer[PATH_MAX];
        const auto length = readlink ((proc + "/exe").toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (length > 0)
        {
            buffer[length] = 0;
            auto path = juce::String::fromUTF8 (buffer, (int) length);
            // A replaced executable reads "<path> (deleted)".
            if (path.endsWith (" (deleted)"))
                path = path.dropLastCharacters (10);
            return path.fromLastOccurrenceOf ("/", false, false);
        }

        // Another user's process: the link is not readable, its short name is.
        return juce::File (proc + "/comm").loadFileAsString().trim();
    }

    std::vector<TopLevelWindow> X11WindowSystem::listTopLevelWindows()
    {
        std::vector<TopLevelWindow> result;
        if (impl->display == nullptr)
            return result;

        // One trap covers the whole loop; each property read inside it is its own round trip.
        ErrorTrap trap (impl->display);
        for (auto w : impl->clients())
        {
            auto frame = impl->frame (w);
            if (! frame)
                continue;   // vanished meanwhile

            TopLevelWindow info;
            info.handle = (WindowHandle) w;
            info.visible = impl->visible (w);
            info.owned = impl->owned (w);
            info.toolWindow = impl->toolWindow (w);
            info.title = impl->title (w);
            info.processId = impl->processId (w);
            info.executableName = executableNameOfProcess (info.processId);
            info.frame = *frame;
            result.push_back (info);
        }
        return result;
    }

    int X11WindowSystem::currentProcessId()
    {
        return (int) getpid();
    }

    bool X11WindowSystem::isWindow (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return false;
        ErrorTrap trap (impl->display);
        return impl->exists ((Window) w);
    }

    bool X11WindowSystem::isVisible (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return false;
        ErrorTrap trap (impl->display);
        return impl->visible ((Window) w);
    }

    bool X11WindowSystem::isMinimised (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return false;
        ErrorTrap trap (impl->display);
        return impl->minimised ((Window) w);
    }

    bool X11WindowSystem::isMaximised (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return false;
        ErrorTrap trap (impl->display);
        // A window maximised in only one direction already counts as maximised.
        return impl->hasNetState ((Window) w, "_NET_WM_STATE_MAXIMIZED_VERT")
            || impl->hasNetState ((Window) w, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    std::optional<juce::Rectangle<int>> X11WindowSystem::getFrameBounds (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return std::nullopt;
        ErrorTrap trap (impl->display);
        // The client's place and the manager's frame window are read as one:
        // between two requests the manager may take a step of an animation,
        // and a place read before it with a frame read after would pass for
        // the window's own.
        XGrabServer (impl->display);
        // While grabbed, the server handles no other client's requests, so the manager cannot
        // change the frame between the reads inside helpers.
        auto frame = impl->frame ((Window) w);
        if (frame && impl->inPassing ((Window) w, *frame))
            frame.reset();
        // The flush sends the ungrab at once; until it reaches the server, every other client
        // stays blocked.
        XUngrabServer (impl->display);
        XFlush (impl->display);
        return frame;
    }

    std::optional<juce::Rectangle<int>> X11WindowSystem::getClientBounds (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return std::nullopt;
        ErrorTrap trap (impl->display);
        return impl->client ((Window) w);
    }

    void X11WindowSystem::setFrameBounds (WindowHandle handle, juce::Rectangle<int> frame)
    {
        if (impl->display == nullptr || handle == 0)
            return;

        ErrorTrap trap (impl->display);
        const auto w = (Window) handle;
        // The frame is turned back into a client area with the current extents: the frame (96,
        // 170, 808, 634) with the extents above gives the client (100, 200, 800, 600).
        const auto insets = impl->extents (w);
        const auto client = insets.subtractedFrom (frame);
        // X rejects a zero width or height with BadValue, so a frame no larger than its
        // decorations still asks for one pixel.
        const int width = juce::jmax (1, client.getWidth());
        const int height = juce::jmax (1, client.getHeight());

        if (impl->supports ("_NET_MOVERESIZE_WINDOW"))
        {
            // Static gravity: x and y are where the client area goes, which is
            // unambiguous whatever gravity the window asked for itself.
            constexpr long allFour = (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11);
            impl->sendToRoot (w, "_NET_MOVERESIZE_WINDOW", StaticGravity | allFour | (sourceIsPager << 12),
                              client.getX(), client.getY(), width, height);
        }
        else
        {
            // A reparenting manager reads the position of a plain request as the
            // frame's corner; without a manager frame and client are the same.
            XMoveResizeWindow (impl->display, w, frame.getX(), frame.getY(), (unsigned) width, (unsigned) height);
        }
        XFlush (impl->display);
    }

    void X11WindowSystem::minimise (WindowHandle w)
    {
        if (impl->display == nullptr || w == 0)
            return;
        ErrorTrap trap (impl->display);
        // XIconifyWindow asks the manager through a WM_CHANGE_STATE message to the root; the flush
        // sends it now, not at the next request.
        XIconifyWindow (impl->display, (Window) w, impl->screen);
        XFlush (impl->display);
    }

    void X11WindowSystem::restore (WindowHandle handle, bool activate)
    {
        if (impl->display == nullptr || handle == 0)
            return;
        ErrorTrap trap (impl->display);
        const auto w = (Window) handle;
        // Activation goes through the manager when it supports _NET_ACTIVE_WINDOW, with no
        // timestamp; otherwise mapping and raising are the closest request a client can make.
        if (activate && impl->supports ("_NET_ACTIVE_WINDOW"))
            impl->sendToRoot (w, "_NET_ACTIVE_WINDOW", sourceIsPager, CurrentTime, 0, 0, 0);
        else if (activate)
            XMapRaised (impl->display, w);
        else
            XMapWindow (impl->display, w);   // iconic to normal, without taking the focus
        XFlush (impl->display);
    }

    WindowHandle X11WindowSystem::getActiveRootWindow()
    {
        if (impl->display == nullptr)
            return 0;
        ErrorTrap trap (impl->display);
        // Reads the manager's idea of the active window; 0 without a manager or when nothing is
        // focused.
        auto active = impl->longs (impl->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        if (active.empty() || active[0] == 0)
            return 0;

        auto w = (Window) active[0];
        // Walk up the owners; a bound guards against a cycle of transient hints.
        for (int depth = 0; depth < 16; ++depth)
        {
            Window owner = 0;
            // The walk stops at a window without an owner, an owner that is the root, or one that
            // has vanished, keeping the last owner found.
            if (XGetTransientForHint (impl->display, w, &owner) == 0 || owner == 0
                || owner == impl->root || ! impl->exists (owner))
                break;
            w = owner;
        }
        // The window reached may itself have gone since the property was read; then 0.
        return impl->exists (w) ? (WindowHandle) w : 0;
    }

    void X11WindowSystem::placeBelow (WindowHandle window, WindowHandle above)
    {
        if (impl->display == nullptr || window == 0 || above == 0)
            return;
        ErrorTrap trap (impl->display);

        // Window managers differ in how they treat a sibling in a restack
        // request (some lower the window to the very bottom), but all raise a
        // window to the top. So the lower one is raised first, then the upper
        // one, which is the window the user has just brought to the front.
        for (auto w : { window, above })
        {
            // Sibling 0 with detail Above asks for the top of the stack. Support is queried again
            // for each of the two windows.
            if (impl->supports ("_NET_RESTACK_WINDOW"))
                impl->sendToRoot ((Window) w, "_NET_RESTACK_WINDOW", sourceIsPager, 0, Above, 0, 0);
            else
                XRaiseWindow (impl->display, (Window) w);
        }
        XFlush (impl->display);
    }

    std::optional<juce::Rectangle<int>> X11WindowSystem::getWorkAreaFor (juce::Rectangle<int> area)
    {
        if (impl->display == nullptr)
            return std::nullopt;
        ErrorTrap trap (impl->display);

        const auto monitors = impl->monitors();
        auto best = monitors.front();
        // Starting at -1 makes the first monitor win at once. Later ones need strictly more
        // overlap, so of equal positive overlaps the earlier one stays. When area lies off every
        // monitor, all overlaps are 0 and the nearest centre wins.
        long bestOverlap = -1;
        double bestDistance = 0;
        for (const auto& m : monitors)
        {
            const auto common = intersection (m, area);
            const long overlap = (long) common.getWidth() * common.getHeight();
            const double distance = m.getCentre().getDistanceFrom (area.getCentre());
            if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance))
            {
                best = m;
                bestOverlap = overlap;
                bestDistance = distance;
            }
        }

        // _NET_WORKAREA spans all monitors of the current desktop, without the
        // panels' struts; the monitor's share of it is its work area.
        auto desktop = impl->longs (impl->root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
        auto areas = impl->longs (impl->root, "_NET_WORKAREA", XA_CARDINAL);
        // Four items per desktop, so desktop 2 reads items 8 to 11; a negative desktop number is
        // taken as 0.
        const size_t index = desktop.empty() ? 0 : (size_t) juce::jmax (0L, desktop[0]) * 4;
        // A missing or too short _NET_WORKAREA, or a share of it that is empty, leaves the whole
        // monitor as the work area.
        if (areas.size() >= index + 4)
        {
            const juce::Rectangle<int> work ((int) areas[index], (int) areas[index + 1],
                                             (int) areas[index + 2], (int) areas[index + 3]);
            const auto share = intersection (best, work);
            if (! share.isEmpty())
                return share;
        }
        return best;
    }

    WindowSystem& WindowSystem::getNative()
    {
        // A function-local static: created on the first call, with its connection closed when the
        // program exits.
        static X11WindowSystem instance;
        return instance;
    }
}
