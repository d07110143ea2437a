#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <vector>

// The desktop's top-level windows, including other programs' windows: what the
// dock needs to find a window by its program, measure it, move it, minimise and
// restore it, and keep it next to ours in the stacking order.
//
// All rectangles are in physical screen pixels. A window's frame is what the
// user sees of it: its client area plus the decorations the window manager
// draws around it. Requests (moves, minimising, restacking) are handed to the
// window manager and may take effect some time later; queries report what is
// true now.
namespace platform
{
    // A native top-level window (an X window id on Linux); 0 means none.
    using WindowHandle = std::uint64_t;

    struct TopLevelWindow
    {
        WindowHandle handle = 0;
        bool visible = false;        // shown or minimised, not withdrawn
        bool owned = false;          // a dialog or helper of another window
        bool toolWindow = false;     // utility, toolbar, splash and the like
        juce::String title;
        int processId = 0;           // 0 when the window does not say
        juce::String executableName; // file name of the process image; empty when unreadable
        juce::Rectangle<int> frame;  // with decorations
    };

    class WindowSystem
    {
    public:
        virtual ~WindowSystem() = default;

        // Every managed top-level window, minimised ones included, in no
        // particular order.
        virtual std::vector<TopLevelWindow> listTopLevelWindows() = 0;

        // This process's id, to tell its own windows from others'.
        virtual int currentProcessId() = 0;

        virtual bool isWindow (WindowHandle) = 0;
        // Shown or minimised: a minimised window is still a visible one in this sense.
        virtual bool isVisible (WindowHandle) = 0;
        virtual bool isMinimised (WindowHandle) = 0;
        // Maximised by the window manager (in either direction).
        virtual bool isMaximised (WindowHandle) = 0;

        // The frame rectangle, or nothing when the window is gone or has no
        // place of its own just now: while a window manager animates its
        // minimising or restoring, the frame it draws passes over the screen
        // and tells nothing of where the window is.
        virtual std::optional<juce::Rectangle<int>> getFrameBounds (WindowHandle) = 0;
        // The client area without decorations, or nothing when the window is gone.
        virtual std::optional<juce::Rectangle<int>> getClientBounds (WindowHandle) = 0;

        // Asks for the window's frame to become `frame` (position and size).
        virtual void setFrameBounds (WindowHandle, juce::Rectangle<int> frame) = 0;

        virtual void minimise (WindowHandle) = 0;
        // Un-minimises the window; with `activate` it also comes to the front with
        // the keyboard focus, otherwise the active window stays active.
        virtual void restore (WindowHandle, bool activate) = 0;

        // The top-level owner of the window that has the focus, or 0.
        virtual WindowHandle getActiveRootWindow() = 0;

        // Puts `window` directly below `above` in the stacking order, without
        // moving or activating either. `above` ends at the top of the stack: it
        // is the window the user has just brought to the front.
        virtual void placeBelow (WindowHandle window, WindowHandle above) = 0;

        // The work area (the monitor without panels and docks) of the monitor
        // that holds most of `area`, or the nearest one; nothing when unknown.
        virtual std::optional<juce::Rectangle<int>> getWorkAreaFor (juce::Rectangle<int> area) = 0;

        // The real window system of this desktop; one object per process, used
        // on the message thread only.
        static WindowSystem& getNative();
    };
}
