#pragma once

#include "engine/AudioEngine.h"
#include "ui/BarSlider.h"
#include "ui/ChannelIcon.h"
#include "ui/plugins/PluginSlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;

// One of the player's own channels (an audio input or a MIDI instrument) in
// the session panel. Collapsed it is one line: icon, level dot, name, effect
// dots, a thin volume bar and the REC switch; expanded it shows every control
// of the channel, with its plug-in slots.
//
// The channel is held weakly and checked before every use: the engine may
// delete it (a strip's delete, a band load, a reset, a rescan) before the
// panel replaces its rows, and posted calls and menu results may arrive after
// that. The row writes the channel and its strip processor directly.
//
// Message thread only.
class SessionRow : public juce::Component
{
public:
    // Row heights (the panel stacks them 6 pixels apart).
    static constexpr int expandedHeight = 158;
    static constexpr int collapsedHeight = 32;

    SessionRow (MainComponent& mainComponent, AudioEngine& audioEngine, MixerChannel& shownChannel);
    ~SessionRow() override;

    // A click on a collapsed row (the panel selects it).
    std::function<void()> onClick;
    // After the name editor closed, by a change or not.
    std::function<void()> onNameEditEnded;

    MainComponent& mainComponent;
    AudioEngine& engine;
    juce::WeakReference<MixerChannel> channel;

    bool expanded = false;
    ChannelIcon icon;
    int lastIconGeneration = -1;
    juce::Label nameLabel;
    const bool isAudioInput;
    juce::ComboBox inputBox;
    int lastInputCount = -1;
    juce::NormalisableRange<double> volumeRange;
    BarSlider volumeBar, compactVolumeBar;
    juce::TextButton sendButton, muteButton, recButton;
    BarSlider gateBar, vocalBar, compBar, reverbBar, reverbSizeBar;
    juce::TextButton addVstButton;
    juce::OwnedArray<PluginSlot> pluginSlots;
    juce::String slotSignature;
    juce::Rectangle<int> effectDotsArea, levelDotArea;
    float level = 0.0f;
    // What the level and effect dots showed when they were last repainted.
    juce::Colour paintedDotColour;
    int paintedEffects = -1;

    void setExpanded (bool shouldBeExpanded);
    // The 100 ms refresh from the engine's records.
    void update();
    void rebuildPluginSlots();
    void refreshInputChoices();
    // Each plug-in's name and bypass mark ("-" bypassed, "+" active), "|" after each.
    juce::String chainSignature() const;
    bool isEditingName() const;
    // The collapsed row's effect dots that are lit: gate, vocal, compressor,
    // reverb in bits 0..3.
    int activeEffects() const;

    // Volume: bar proportion <-> dB <-> gain.
    double proportionToDb (double proportion) const;
    static float dbToGain (double dB);
    static juce::String volumeText (double dB);
    // The plug-in's place in the channel's chain now; -1 when it or the channel is gone.
    int pluginIndexOf (AudioEngine::NodeID node) const;
    // The input choice id of the channel's current input.
    int currentInputId() const;

    // Handlers, public so that the panel's tests can drive them.
    void onNameChanged();
    void onInputChosen();
    void onVolumeChanged (double proportion);
    void onSendClicked();
    void onMuteClicked();
    void onRecClicked();
    void onAddVstClicked();
    void onSlotMenuResult (AudioEngine::NodeID node, int result);
    void onSlotReordered (int from, int to);
    void onSlotEnabledChanged (AudioEngine::NodeID node, bool enabled);

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void addEffectBar (BarSlider& bar, const char* caption, const char* tooltip, double defaultValue,
                       std::atomic<float> ChannelStripProcessor::* amount);
    void layoutCollapsed (juce::Rectangle<int> area);
    void layoutExpanded (juce::Rectangle<int> area);
    void showSlotMenu (AudioEngine::NodeID node);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionRow)
};
