#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One button of the main component's page rail: a 44 x 44 square with a
// drawn icon. It does not toggle itself; the main component sets its toggle
// state when the page changes.
class RailButton : public juce::Button
{
public:
    explicit RailButton (int iconKind);

    int page = 0;       // the MainComponent::Page this button selects
    int iconKind = 0;   // 0 microphone, 1 folder, 2 gear, 3 person, 4 faders

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RailButton)
};
