#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's tool dialogs (audio and MIDI settings, VST-folder set-up,
// MIDI-learn list, stream output): launched asynchronously and modal, centred
// on the screen, with the native title bar, background 0xff555555, closed by
// the Escape key and without a corner resizer. The dialog owns `content`,
// sized by it, and deletes it when it closes. Each call opens a new dialog.
inline void launchToolDialog (juce::Component* content, const juce::String& title, bool resizable)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (0xff555555);
    options.content.setOwned (content);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
}
