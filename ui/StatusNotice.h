#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A block of status lines for the user (what the engine could not restore or
// load), wrapped to the component's width. The framework wraps only at spaces,
// which Japanese text hardly has, so the lines are broken here: at a space
// where there is one in reach, else between any two characters.
class StatusNotice : public juce::Component
{
public:
    StatusNotice();

    // Shows the text (hidden while it is empty).
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    // The height that shows every line at this width.
    int getHeightForWidth (int width) const;

    // The lines as drawn at this width.
    juce::StringArray wrapLines (int width) const;

    void paint (juce::Graphics& g) override;

private:
    juce::Font font { 14.0f };
    juce::String text;
    static constexpr int margin = 6;
};
