#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The session panel's desktop-send button: a screen with two sound waves,
// filled in the accent colour while desktop sound is sent, with a red dot
// while sending is on but the capture does not run. The panel sets the
// fields and repaints.
class LoopbackButton : public juce::Button
{
public:
    LoopbackButton();

    bool sending = false;
    bool captureActive = false;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackButton)
};
