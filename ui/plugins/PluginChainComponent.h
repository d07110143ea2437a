#pragma once

#include "engine/AudioEngine.h"
#include "ui/plugins/PluginSlot.h"
#include "ui/plugins/UnavailablePluginEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ChannelStripProcessor;
class MainComponent;

// The per-channel panel of a call-out box, 320 px wide. In settings mode it
// shows the channel's device input (audio-input channels only), the strip's
// built-in effect amounts and the plug-in chain with the insert button; in
// VST-only mode only the chain and the insert button. The call-out box owns
// the panel. The plug-ins that the channel keeps but cannot load here stand in
// their places in the chain as unavailable entries, which the user can only
// remove.
//
// The channel is held weakly: the engine may delete it while the box is open,
// and every handler, menu result and posted call then does nothing.
//
// Message thread only.
class PluginChainComponent : public juce::Component,
                             public juce::DragAndDropContainer
{
public:
    static constexpr int panelWidth = 320;

    PluginChainComponent (MainComponent& mainComponent, AudioEngine& audioEngine,
                          MixerChannel& shownChannel, bool vstOnlyMode);
    ~PluginChainComponent() override;

    // Deletes and rebuilds the slots and the unavailable entries from the
    // channel's chain, then sizes the panel (the call-out box follows its
    // content's size).
    void rebuildSlots();

    // The height of the chain's rows: 32 for each slot, an entry's height + 4
    // for each unavailable entry, at least 32.
    int getChainHeight() const;

    void resized() override;

    // Handlers, public so that the owners' tests can drive them.
    void onInputChanged();
    void onGateChanged();
    void onReverbAmountChanged();
    void onReverbSizeChanged();
    void onVocalChanged();
    void onCompChanged();
    void onInsertClicked();
    void onSlotEnabledChanged (int slotIndex, bool enabled);
    void onSlotMoved (int from, int to);
    void onSlotClicked (int slotIndex);
    void onSlotMenuResult (int slotIndex, int result);
    void onPluginChosen (int itemId, const juce::Array<juce::PluginDescription>& choices);
    // An unavailable entry's menu offers only its removal; `kept` is the
    // entry's identity (UnavailablePluginEntry::kept).
    void onUnavailableClicked (const void* kept);
    void onUnavailableMenuResult (const void* kept, int result);

    // Fills `combo` with the device inputs: "In n" (id n, mono input n - 1)
    // for each input, then "In a+b" (id 1000 + p) for each complete pair.
    static void fillInputList (juce::ComboBox& combo, int numDeviceInputs);

    MainComponent& main;
    AudioEngine& engine;
    juce::WeakReference<MixerChannel> channel;
    const bool vstOnly;

    juce::Label titleLabel;
    juce::Label inputLabel;
    juce::ComboBox inputCombo;
    bool hasInputRow = false;
    juce::TextButton insertButton;
    juce::Label gateLabel, reverbLabel, reverbAmountLabel, reverbSizeLabel, vocalLabel, compLabel;
    juce::Slider gateSlider, reverbAmountSlider, reverbSizeSlider, vocalSlider, compSlider;
    juce::OwnedArray<PluginSlot> slots;
    juce::OwnedArray<UnavailablePluginEntry> unavailableEntries;
    // The slots and the entries in chain order, as laid out from the top.
    juce::Array<juce::Component*> chainRows;

private:
    void storeAmount (std::atomic<float> ChannelStripProcessor::* amount, const juce::Slider& slider);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginChainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginChainComponent)
};
