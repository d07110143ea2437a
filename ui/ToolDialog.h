#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Tool dialogs (audio and MIDI settings, the MIDI-learn list, ...) all open the
// same way: modal without blocking, centred on the screen, native title bar,
// background 0xff555555, closed by Escape, resizable without a corner
// resizer. The dialog owns the content, is sized by it and deletes itself
// when closed. Each call opens a new dialog. Message thread only.
namespace tooldialog
{
    void launch (std::unique_ptr<juce::Component> content, const juce::String& title);
}
