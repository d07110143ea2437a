#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The program's call-out boxes (a channel's plug-in chain and settings).
//
// The framework's own asynchronous call-out closes itself whenever the process
// stops looking like the foreground one; on X11 that happens for a moment each
// time the focus moves between the program's own windows (a menu opening or
// closing, a drag image, the box itself), so picks in the box's menus closed the
// box under the user. This one closes only when the user closes it: a click
// elsewhere in the program's windows, Escape, or another program really taking
// the focus.
//
// Content taller than the display's user area scrolls inside a box that fits
// it; the box follows the content's size as the content changes it.
//
// Message thread only.
namespace callout
{
    // Opens a modal call-out box owning `content`, pointing at `area` (screen
    // coordinates) and placed inside the user area of that area's display. The
    // box deletes itself and the content when it is dismissed.
    juce::CallOutBox& launch (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area);

    // The content a call-out box shows: what launch() was given, or, for any
    // other box, its first child.
    juce::Component* contentOf (juce::CallOutBox& box);

    // True when the window system reports an active window and it belongs to
    // none of this program's windows.
    bool anotherProgramHasTheFocus();
}
