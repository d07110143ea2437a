/*
 * Builds a tool window that takes ownership of its content and shows it, and closes it by dropping
 * it from its owner's list.
 */
#include "ui/FloatingWindow.h"

MainComponent::FloatingWindow::FloatingWindow (MainComponent& ownerComponent, juce::Component* content,
                                               const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff555555), juce::DocumentWindow::closeButton, true),
      owner (&ownerComponent)
{
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

MainComponent::FloatingWindow::~FloatingWindow() = default;

void MainComponent::FloatingWindow::closeButtonPressed()
{
    // Nothing may touch this window's members after this line, because the removal deletes it.
    owner->floatingWindows.removeObject (this);
}
