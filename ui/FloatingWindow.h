#pragma once

#include "ui/MainComponent.h"

// A tool window beside the main window (on-screen keyboard, MIDI switch). It
// owns its content and lives in its owner's floatingWindows list until its
// close button is pressed or the main component goes.
class MainComponent::FloatingWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of `content`, sizes itself to it, centres itself on the
    // screen and shows itself.
    FloatingWindow (MainComponent& ownerComponent, juce::Component* content, const juce::String& title);
    ~FloatingWindow() override;

    MainComponent* owner = nullptr;

    // Removes the window from the owner's list, which deletes it and its content.
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingWindow)
};
