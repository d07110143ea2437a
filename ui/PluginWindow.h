#pragma once

#include "ui/MainComponent.h"

// The window that shows one hosted plug-in's editor. It lives in its owner's
// pluginWindows list; the owner deletes it before the channel or the plug-in
// it shows goes away.
class MainComponent::PluginWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of `content` (the editor with its learn bar), sizes
    // itself to it, centres itself on the screen and shows itself.
    PluginWindow (MainComponent& ownerComponent, MixerChannel& pluginChannel,
                  juce::AudioPluginInstance& shownPlugin, juce::Component* content);
    ~PluginWindow() override;

    MainComponent* owner = nullptr;
    MixerChannel* channel = nullptr;
    juce::AudioPluginInstance* plugin = nullptr;

    // Restarts the engine's save timer (the plug-in's state may have changed
    // in its editor), then removes the window from the owner's list, which
    // deletes it and its content.
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
