/*
 * Implements the platform window system with Win32 and DWM calls on opaque WindowHandle values.
 * Every call that acts on a given window first passes its handle through liveWindow, so a closed
 * window's handle is turned away before any other call sees it. Frame bounds come from frameRect,
 * which prefers the DWM extended frame and falls back to the window rectangle; setFrameBounds uses
 * the gap between the two to place a window by its visible frame. Calls that move or show a window
 * of another thread are posted rather than sent, and image names are cached per process while
 * listing windows.
 */
#include "platform/win32/Win32WindowSystem.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <dwmapi.h>

#include <map>

namespace platform
{
    namespace
    {
        // The WindowHandle integer carries the HWND's bits through uintptr_t, so toHwnd (toHandle
        // (h)) gives back h.
        HWND toHwnd (WindowHandle handle)
        {
            return reinterpret_cast<HWND> (static_cast<std::uintptr_t> (handle));
        }

        WindowHandle toHandle (HWND hwnd)
        {
            return static_cast<WindowHandle> (reinterpret_cast<std::uintptr_t> (hwnd));
        }

        // RECT stores right and bottom edges, while the rectangle takes a width and height: {10,
        // 20, 110, 70} becomes (10, 20, 100, 50).
        juce::Rectangle<int> toRectangle (const RECT& r)
        {
            return { (int) r.left, (int) r.top, (int) (r.right - r.left), (int) (r.bottom - r.top) };
        }

        // A live window, or null: a stale handle is never handed to a call that
        // acts on a window.
        HWND liveWindow (WindowHandle handle)
        {
            auto hwnd = toHwnd (handle);
            return hwnd != nullptr && IsWindow (hwnd) ? hwnd : nullptr;
        }

        // Another thread's window answers requests in its own time (or never,
        // when its program hangs): such requests are posted instead of sent.
        bool belongsToThisThread (HWND hwnd)
        {
            return GetWindowThreadProcessId (hwnd, nullptr) == GetCurrentThreadId();
        }

        std::optional<RECT> windowRect (HWND hwnd)
        {
            RECT r {};
            // GetWindowRect returns zero on failure, for example for a window that has just
            // closed.
            if (GetWindowRect (hwnd, &r) == 0)
                return std::nullopt;
            return r;
        }

        std::optional<RECT> frameRect (HWND hwnd)
        {
            RECT r {};
            // The DWM bounds are used only when the call succeeds and the rectangle is not empty;
            // otherwise the window rectangle is used.
            if (SUCCEEDED (DwmGetWindowAttribute (hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof (r)))
                && r.right > r.left && r.bottom > r.top)
                return r;
            return windowRect (hwnd);
        }

        // EnumWindows callback: the LPARAM is the vector passed in listTopLevelWindows, and
        // returning TRUE keeps the enumeration going, so every top-level window is stored.
        BOOL CALLBACK collectWindow (HWND hwnd, LPARAM list)
        {
            reinterpret_cast<std::vector<HWND>*> (list)->push_back (hwnd);
            return TRUE;
        }
    }

    juce::String Win32WindowSystem::executableNameOfProcess (int pid)
    {
        // A pid of zero or below returns an empty name without opening any process.
        if (pid <= 0)
            return {};

        HANDLE process = OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD) pid);
        if (process == nullptr)
            return {};

        wchar_t path[MAX_PATH] {};
        DWORD length = MAX_PATH;
        // length is in and out: the buffer size going in, and the number of characters written
        // (without the terminator) coming out.
        const bool read = QueryFullProcessImageNameW (process, 0, path, &length) != 0;
        // The handle is closed before the result is checked, so it is closed on both the success
        // and the failure path.
        CloseHandle (process);
        if (! read || length == 0)
            return {};

        const juce::String full (path, (size_t) length);
        // Keeps only the text after the last backslash: "C:\Apps\Tool.exe" gives "Tool.exe".
        return full.fromLastOccurrenceOf ("\\", false, false);
    }

    std::vector<TopLevelWindow> Win32WindowSystem::listTopLevelWindows()
    {
        std::vector<HWND> handles;
        // All handles are collected first, so the callback only stores them and every query runs
        // after the enumeration.
        EnumWindows (collectWindow, reinterpret_cast<LPARAM> (&handles));

        // One image-name query per process, however many windows it shows.
        std::map<DWORD, juce::String> names;
        std::vector<TopLevelWindow> result;
        result.reserve (handles.size());

        for (auto hwnd : handles)
        {
            TopLevelWindow w;
            w.handle = toHandle (hwnd);
            w.visible = IsWindowVisible (hwnd) != 0;
            w.owned = GetWindow (hwnd, GW_OWNER) != nullptr;
            w.toolWindow = (GetWindowLongPtrW (hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;

            // Only visible windows are asked for their title: nobody looks at a
            // hidden one's, and for a window of another thread of this process
            // the call waits for that thread to answer.
            if (w.visible)
            {
                wchar_t title[512] {};
                const int length = GetWindowTextW (hwnd, title, (int) std::size (title));
                if (length > 0)
                    w.title = juce::String (title, (size_t) length);
            }

            DWORD pid = 0;
            GetWindowThreadProcessId (hwnd, &pid);
            w.processId = (int) pid;
            // A pid of zero means no process id was found; such a window keeps an empty executable
            // name.
            if (pid != 0)
            {
                auto found = names.find (pid);
                if (found == names.end())
                    found = names.emplace (pid, executableNameOfProcess ((int) pid)).first;
                w.executableName = found->second;
            }

            // When neither rectangle can be read, the frame keeps its default value.
            if (auto r = frameRect (hwnd))
                w.frame = toRectangle (*r);
            result.push_back (std::move (w));
        }
        return result;
    }

    int Win32WindowSystem::currentProcessId()
    {
        return (int) GetCurrentProcessId();
    }

    bool Win32WindowSystem::isWindow (WindowHandle handle)
    {
        return liveWindow (handle) != nullptr;
    }

    bool Win32WindowSystem::isVisible (WindowHandle handle)
    {
        auto hwnd = liveWindow (handle);
        return hwnd != nullptr && IsWindowVisible (hwnd) != 0;
    }

    bool Win32WindowSystem::isMinimised (WindowHandle handle)
    {
        auto hwnd = liveWindow (handle);
        return hwnd != nullptr && IsIconic (hwnd) != 0;
    }

    bool Win32WindowSystem::isMaximised (WindowHandle handle)
    {
        auto hwnd = liveWindow (handle);
        return hwnd != nullptr && IsZoomed (hwnd) != 0;
    }

    std::optional<juce::Rectangle<int>> Win32WindowSystem::getFrameBounds (WindowHandle handle)
    {
        auto hwnd = liveWindow (handle);
        if (hwnd == nullptr)
            return std::nullopt;
        if (auto r = frameRect (hwnd))
            return toRectangle (*r);
        return std::nullopt;
    }

    std::optional<juce::Rectangle<int>> Win32WindowSystem::getClientBounds (WindowHandle handle)
    {
        auto hwnd = liveWindow (handle);
        RECT r {};
        if (hwnd == nullptr || GetClientRect (hwnd, &r) == 0)
            return std::nullopt;

        POINT origin { 0, 0 };
        if (ClientToScreen (hwnd, &origin) == 0)
            return std::nullopt;
        // The client rectangle always starts at 0,0, so its right and bottom are its width and
        // height; only the origin needs converting to screen coordinates.
        return juce::Rectangle<int> ((int) origin.x, (int) origin.y, (int) r.right, (int) r.bottom);
    }

    void Win32WindowSystem::setFrameBounds (WindowHandle handle, juce::Rectangle<int> frame)
    {
        auto hwnd = liveWindow (handle);
        if (hwnd == nullptr)
            return;

        // Example: window rect (100,100)-(920,720) is 820×620, and frame (107,100)-(913,713) is
        // 806×613; asking for frame (0,0,800,600) gives width 814, height 607, x -7, y 0.
        const auto W = windowRect (hwnd);
        const auto F = frameRect (hwnd);
        if (! W || ! F)
            return;

        // The window rectangle holds the invisible borders around the frame:
        // the same borders around the asked-for frame give the rectangle to set.
        const int width  = frame.getWidth()  + (int) ((W->right - W->left) - (F->right - F->left));
        const int height = frame.getHeight() + (int) ((W->bottom - W->top) - (F->bottom - F->top));
        const int x = frame.getX() + (int) (W->left - F->left);
        const int y = frame.getY() + (int) (W->top - F->top);

        // When the window is already at that rectangle, no call is made.
        if (x == W->left && y == W->top && width == W->right - W->left && height == W->bottom - W->top)
            return;

        // Only the position and size change: the Z order, the owner's Z order and activation are
        // left as they are.
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
        if (! belongsToThisThread (hwnd))
            flags |= SWP_ASYNCWINDOWPOS;
        SetWindowPos (hwnd, nullptr, x, y, width, height, flags);
    }

    void Win32WindowSystem::minimise (WindowHandle handle)
    {
        if (auto hwnd = liveWindow (handle))
        {
            if (belongsToThisThread (hwnd))
                ShowWindow (hwnd, SW_MINIMIZE);
            else
                ShowWindowAsync (hwnd, SW_MINIMIZE);
        }
    }

    void Win32WindowSystem::restore (WindowHandle handle, bool activate)
    {
        auto hwnd = liveWindow (handle);
        if (hwnd == nullptr)
            return;

        // SW_RESTORE activates the window, while SW_SHOWNOACTIVATE shows it at its last size and
        // position without activating it.
        const int command = activate ? SW_RESTORE : SW_SHOWNOACTIVATE;
        if (belongsToThisThread (hwnd))
            ShowWindow (hwnd, command);
        else
            ShowWindowAsync (hwnd, command);

        if (activate)
            SetForegroundWindow (hwnd);
    }

    WindowHandle Win32WindowSystem::getActiveRootWindow()
    {
        auto foreground = GetForegroundWindow();
        if (foreground == nullptr)
            return 0;
        // GetAncestor with GA_ROOTOWNER walks up parents and owners, so an owned dialog reports
        // the window that owns it.
        return toHandle (GetAncestor (foreground, GA_ROOTOWNER));
    }

    void Win32WindowSystem::placeBelow (WindowHandle window, WindowHandle above)
    {
        auto lower = liveWindow (window);
        auto upper = liveWindow (above);
        if (lower == nullptr || upper == nullptr || lower == upper)
            return;

        // The window is neither moved nor resized; only its place in the Z order changes.
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
        if (! belongsToThisThread (lower))
            flags |= SWP_ASYNCWINDOWPOS;
        // Passing upper as the insert-after window puts lower directly beneath it in the Z order.
        SetWindowPos (lower, upper, 0, 0, 0, 0, flags);
    }

    std::optional<juce::Rectangle<int>> Win32WindowSystem::getWorkAreaFor (juce::Rectangle<int> area)
    {
        const RECT r { area.getX(), area.getY(), area.getRight(), area.getBottom() };
        // With MONITOR_DEFAULTTONEAREST, an area that lies on no monitor still maps to the closest
        // one.
        auto monitor = MonitorFromRect (&r, MONITOR_DEFAULTTONEAREST);
        if (monitor == nullptr)
            return std::nullopt;

        MONITORINFO info {};
        info.cbSize = sizeof (info);
        if (GetMonitorInfoW (monitor, &info) == 0)
            return std::nullopt;
        // rcWork is the monitor's area without the taskbar and docked bars.
        return toRectangle (info.rcWork);
    }

    WindowSystem& WindowSystem::getNative()
    {
        // A function-local static, so there is a single instance, built on the first call.
        static Win32WindowSystem instance;
        return instance;
    }
}
