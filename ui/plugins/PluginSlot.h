#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One plug-in of a channel's chain drawn as a chip: a power toggle at the left
// (on = active, off = bypassed), the name, and a grip at the right. A click, a
// right-click and a drop of another slot of the same group are reported
// through the callbacks; the slot knows nothing of the engine. Its builder
// fills in the group key, index, name, bypass state and callbacks.
//
// Message thread only.
class PluginSlot : public juce::Component,
                   public juce::DragAndDropTarget,
                   public juce::SettableTooltipClient
{
public:
    // Ids of the slot menus' items (shown in the order 1, 3, 2).
    enum MenuItem
    {
        openEditor = 1,
        remove = 2,
        midiLearn = 3
    };

    // The description of a slot drag; drops are accepted only from slots.
    static constexpr const char* dragDescription = "pluginSlot";

    // A press that moves further than this (whole pixels) starts a drag.
    static constexpr int dragThreshold = 5;

    PluginSlot (const void* groupKey, int slotIndex, const juce::String& name);
    ~PluginSlot() override;

    std::function<void()> onClick;                     // a plain click (and a right-click without onRightClick)
    std::function<void()> onRightClick;                // a popup-menu click
    std::function<void (int from, int to)> onReorder;  // a slot of the same group was dropped here
    std::function<void (bool enabled)> onEnabledChanged;

    const void* owner = nullptr;    // group key: drops only between slots with the same key
    int index = 0;                  // position in the channel's chain
    juce::String pluginName;
    bool dragHover = false;
    bool dragging = false;
    bool bypassed = false;
    bool lightStyle = false;
    juce::ToggleButton powerButton;

    // For the builders: shows the bypass state on the name and the toggle,
    // without calling onEnabledChanged.
    void setBypassedState (bool shouldBeBypassed);

    void onPowerClicked();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlot)
};
