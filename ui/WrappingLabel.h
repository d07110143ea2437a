#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A label that wraps its text with textwrap::breakLines at its own width and,
// when the lines do not fit its height, draws them in a smaller font (down to
// the minimum horizontal scale times the label's font height, at least 9 px)
// before it clips the last ones.
class WrappingLabel : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics& g) override;

    // The font and lines paint uses at the current size.
    juce::Font getFittedFont (juce::StringArray& lines) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappingLabel)
};
