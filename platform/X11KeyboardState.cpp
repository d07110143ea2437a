#include "platform/X11KeyboardState.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform
{
    struct X11KeyboardState::Impl
    {
        Display* display = nullptr;

        // Xlib answers key-code questions from a copy of the server's key map
        // that it keeps in the client. When the user switches the layout the
        // server tells every client with a MappingNotify event, which nobody
        // else reads on this connection: it is taken here, before each
        // question, so that the copy follows the layout in use.
        void takeMappingChanges()
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type == MappingNotify)
                    XRefreshKeyboardMapping (&event.xmapping);
            }
        }
    };

    X11KeyboardState::X11KeyboardState()
        : impl (std::make_unique<Impl>())
    {
        impl->display = XOpenDisplay (nullptr);
    }

    X11KeyboardState::~X11KeyboardState()
    {
        if (impl->display != nullptr)
            XCloseDisplay (impl->display);
    }

    bool X11KeyboardState::hasDisplay() const noexcept
    {
        return impl->display != nullptr;
    }

    KeyboardState::KeyCode X11KeyboardState::keyCodeFor (juce::juce_wchar character)
    {
        if (impl->display == nullptr || character < 0x20 || character > 0x7e)
            return 0;

        // The keysyms of printable ASCII are the characters themselves; a
        // letter's key is found by its lower-case keysym (XK_a ... XK_z), the
        // one the layout puts on the key's first level.
        const auto keysym = (KeySym) juce::CharacterFunctions::toLowerCase (character);
        impl->takeMappingChanges();
        return (KeyCode) XKeysymToKeycode (impl->display, keysym);
    }

    KeyboardState::Snapshot X11KeyboardState::readKeys()
    {
        Snapshot snapshot;
        if (impl->display == nullptr)
            return snapshot;

        // One bit per key code, key code k at bit k % 8 of byte k / 8.
        char keys[32] = {};
        XQueryKeymap (impl->display, keys);
        for (size_t code = 0; code < 256; ++code)
            snapshot.down[code] = (keys[code / 8] & (1 << (code % 8))) != 0;
        return snapshot;
    }

    KeyboardState& KeyboardState::getNative()
    {
        static X11KeyboardState instance;
        return instance;
    }
}
