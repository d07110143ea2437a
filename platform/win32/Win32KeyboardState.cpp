// The keyboard on Windows: virtual-key codes from the layout of this thread,
// and the asynchronous key state, which follows the keys whichever program
// has the focus.
#include "platform/KeyboardState.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace platform
{
    namespace
    {
        class Win32KeyboardState final : public KeyboardState
        {
        public:
            KeyCode keyCodeFor (juce::juce_wchar character) override
            {
                if (character < 0x20 || character > 0x7e)
                    return 0;

                // The low byte is the virtual key; the high byte the shift
                // state that types the character, which does not matter here.
                const SHORT scan = VkKeyScanW ((WCHAR) character);
                if (scan == -1)
                    return 0;
                return (KeyCode) (scan & 0xff);
            }

            Snapshot readKeys() override
            {
                Snapshot snapshot;
                for (int key = 1; key < 256; ++key)
                    snapshot.down[(size_t) key] = (GetAsyncKeyState (key) & 0x8000) != 0;
                return snapshot;
            }
        };
    }

    KeyboardState& KeyboardState::getNative()
    {
        static Win32KeyboardState instance;
        return instance;
    }
}
