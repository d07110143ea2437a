#pragma once

#include "engine/AudioEngine.h"
#include "ui/ChannelIcon.h"
#include "ui/LevelMeter.h"
#include "ui/RunWhileShowing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;

// The small grip of a member strip: dragging it starts the member swap.
class StripDragHandle : public juce::Component
{
public:
    StripDragHandle();
    ~StripDragHandle() override;

    std::function<void()> onDrag;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// Two triangles that point out (collapsed) or in (full).
class CollapseButton : public juce::Button
{
public:
    CollapseButton();
    ~CollapseButton() override;

    std::function<bool()> isCollapsed;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// One channel's row on the mix page: name, icon, REC, SOLO, MUTE, send, level,
// pan and playback delay, its settings call-out, the member swap and the
// delete of an added channel. The channel is held weakly: the main component
// removes the strip when the engine tells that the channel goes, and a posted
// answer checks it again. Message thread only.
class ChannelStripComponent : public juce::Component,
                              public juce::DragAndDropTarget,
                              public juce::Timer
{
public:
    ChannelStripComponent (MainComponent& mainComponent, AudioEngine& audioEngine, MixerChannel& mixerChannel);
    ~ChannelStripComponent() override;

    MainComponent& main;
    AudioEngine& engine;
    juce::WeakReference<MixerChannel> channel;
    juce::Colour kindColour;
    juce::Rectangle<int> panSliderArea;

    juce::Label nameLabel, levelLabel, panLabel;
    juce::Slider fader, panSlider;
    juce::TextButton muteButton { "MUTE" };
    juce::TextButton settingsButton;
    juce::TextButton deleteButton;
    juce::TextButton sendButton;
    juce::TextButton recButton { "REC" };
    juce::TextButton soloButton { "SOLO" };
    CollapseButton collapseButton;
    juce::Label delayLabel;
    LevelMeter meter;
    StripDragHandle dragHandle;
    ChannelIcon icon;
    int lastIconGeneration = -1;
    bool dropHighlight = false;
    bool fxActive = false;

    static juce::Colour colourForKind (int kind);

    void paint (juce::Graphics&) override;
    // The FX dot lies on the settings button, so it is drawn over the children.
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void timerCallback() override;

    // The handlers of the controls (public so that the tests drive them).
    void onNameEdited();
    void onRecToggled();
    void onSoloToggled();
    void onCollapseClicked();
    void onDelayEdited();
    void onSendToggled();
    void onLevelEdited();
    void onFaderChanged();
    void onPanEdited();
    void onPanChanged();
    void onMuteToggled();
    void onSettingsClicked();
    void onDeleteClicked();
    void onDragHandleDragged();
    // The answer of the delete question; reaches the channel only when it is
    // still in the engine, and never through a destroyed strip.
    static void onDeleteChannelConfirmed (int result, juce::Component::SafePointer<MainComponent> main,
                                          juce::WeakReference<MixerChannel> channel);

    void updateDelayLabel();
    void updateFxBadge();
    // Reads the toggles, fader, pan and delay from the channel, without
    // notification, for those not being edited now.
    void refreshFromChannel();

private:
    void layoutFull();
    void layoutCollapsed();
    ChannelStripProcessor* stripProcessor() const;

    // The 500 ms refresh runs while the strip shows (not on a hidden mix page).
    RunWhileShowing ticking { *this, *this, 500, [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripComponent)
};
