#pragma once

#include "platform/WindowSystem.h"

namespace platform
{
    // The window system of a Windows desktop, through the window manager's own
    // calls. A window's frame is its DWM extended frame bounds (the visible frame
    // without the invisible resize border), or its window rectangle where DWM
    // cannot say. Requests to windows of other threads are posted, so that a
    // hung program never stops the caller. Message thread only.
    class Win32WindowSystem final : public WindowSystem
    {
    public:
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

        // The file name of a process's image ("SYNCROOM.exe"); empty when the
        // process cannot be opened for a limited query or its image not read.
        static juce::String executableNameOfProcess (int pid);
    };
}
