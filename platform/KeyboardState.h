#pragma once

#include <juce_core/juce_core.h>

#include <bitset>

// The computer keyboard as the system sees it, whichever window has the focus:
// which physical key types a character in the current layout, and which keys
// are held down now. Key events only tell a program about keys that reach its
// own windows; this reads the state behind them.
//
// Message thread only.
namespace platform
{
    class KeyboardState
    {
    public:
        // A key code of the system (an X key code on Linux, 8 to 255; a
        // virtual-key code on Windows, 1 to 254); 0 means none.
        using KeyCode = int;

        // Every key held down at one moment.
        struct Snapshot
        {
            std::bitset<256> down;

            bool isDown (KeyCode key) const noexcept
            {
                return key > 0 && key < (KeyCode) down.size() && down[(size_t) key];
            }
        };

        virtual ~KeyboardState() = default;

        // The key that types `character` (a letter in either case, a digit or
        // other printable ASCII) in the layout in use now, or 0 when no key does.
        virtual KeyCode keyCodeFor (juce::juce_wchar character) = 0;

        // One reading of the whole keyboard; a caller that asks about several
        // keys reads once and asks the snapshot.
        virtual Snapshot readKeys() = 0;

        // The keyboard of this desktop; one object per process. Without a
        // reachable display no key has a code and none is down.
        static KeyboardState& getNative();
    };
}
