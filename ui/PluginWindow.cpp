#include "ui/PluginWindow.h"

MainComponent::PluginWindow::PluginWindow (MainComponent& ownerComponent, MixerChannel& pluginChannel,
                                           juce::AudioPluginInstance& shownPlugin, juce::Component* content)
    : juce::DocumentWindow (shownPlugin.getName(), juce::Colour (0xff555555), juce::DocumentWindow::closeButton, true),
      owner (&ownerComponent),
      channel (&pluginChannel),
      plugin (&shownPlugin)
{
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

// The content holds the plug-in's editor, which must go while the plug-in is
// still alive: it is deleted here, before the window's own teardown.
MainComponent::PluginWindow::~PluginWindow()
{
    clearContentComponent();
}

void MainComponent::PluginWindow::closeButtonPressed()
{
    owner->engine.scheduleSave();
    owner->pluginWindows.removeObject (this);
}
