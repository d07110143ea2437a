#pragma once

#include "platform/WindowSystem.h"

#include <memory>

namespace platform
{
    // The window system of an X11 desktop, through the window manager's EWMH
    // hints. It keeps a display connection of its own, apart from the
    // framework's. Without a reachable display every window query answers
    // "none" and every request does nothing.
    class X11WindowSystem final : public WindowSystem
    {
    public:
        // Opens the display named by DISPLAY.
        X11WindowSystem();
        ~X11WindowSystem() override;

        bool hasDisplay() const noexcept;

        std::vector<TopLevelWindow> listTopLevelWindows() override;
        int currentProcessId() override;
        bool isWindow (WindowHandle) override;
        bool isVisible (WindowHandle) override;
        bool isMinimised (WindowHandle) override;
        bool isMaximised (WindowHandle) override;
        std::optional<juce::Rectangle<int>> getFrameBounds (WindowHandle) override;
        std::optional<juce::Rectangle<int>> getClientBounds (WindowHandle) override;
        void setFrameBounds (WindowHandle, juce::Rectangle<int> frame) override;
        void minimise (WindowHandle) override;
        void restore (WindowHandle, bool activate) override;
        WindowHandle getActiveRootWindow() override;
        void placeBelow (WindowHandle window, WindowHandle above) override;
        std::optional<juce::Rectangle<int>> getWorkAreaFor (juce::Rectangle<int> area) override;

        // Whether a window manager that follows EWMH runs on the display.
        bool hasWindowManager();

        // The file name of a process's executable ("/proc/<pid>/exe", or the
        // kernel's short name when that link cannot be read); empty when neither is.
        static juce::String executableNameOfProcess (int pid);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
