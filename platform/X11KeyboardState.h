#pragma once

#include "platform/KeyboardState.h"

#include <memory>

namespace platform
{
    // The keyboard of an X11 display, read through a display connection of its
    // own (apart from the framework's): the key map of the server for the key
    // codes, and the server's key vector for the keys held down.
    class X11KeyboardState final : public KeyboardState
    {
    public:
        // Opens the display named by DISPLAY.
        X11KeyboardState();
        ~X11KeyboardState() override;

        bool hasDisplay() const noexcept;

        KeyCode keyCodeFor (juce::juce_wchar character) override;
        Snapshot readKeys() override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
