#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Line breaking for the program's Japanese texts. The framework on Linux breaks
// lines only at spaces, so a Japanese sentence, which has none, stays one
// over-long line and is clipped. These functions break such text between any
// two characters where one of them is Japanese, as well as after spaces, and
// keep closing punctuation off the start of a line and opening brackets off
// its end. Latin words and numbers are never split unless a single one is
// wider than the line. Message thread (fonts are measured).
namespace textwrap
{
    // The lines of `text` no wider than `width` in `font`. Line breaks already
    // in the text are kept; spaces at a break are dropped, spaces that start a
    // paragraph are kept.
    juce::StringArray breakLines (const juce::String& text, const juce::Font& font, float width);

    // The same lines joined with "\n".
    juce::String wrap (const juce::String& text, const juce::Font& font, float width);

    // A message box's text, broken for the look-and-feel's message font at a
    // width that keeps the box a readable size on any screen.
    juce::String forMessageBox (const juce::String& text);

    // The message boxes of the pages and panels: the text is broken as above.
    // `callback` gets the framework's result (1 for the first button, 0 for the
    // second) and may be empty.
    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      juce::Component* associatedComponent = nullptr);
    void showOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                       const juce::String& okText, const juce::String& cancelText,
                       juce::Component* associatedComponent, std::function<void (int)> callback);
}
