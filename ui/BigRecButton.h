#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The session panel's large record button: a ring and a dot that turn red
// while recording, with the elapsed time beside them. The panel sets the
// fields and repaints; drawn at 0.45 alpha while disabled.
class BigRecButton : public juce::Button
{
public:
    BigRecButton();

    bool recording = false;
    juce::String timeText;   // shown while recording

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigRecButton)
};
