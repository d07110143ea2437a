#pragma once

#include "engine/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small panel that a right click on a stage disc opens for its channel:
// name, mute, solo, record arm, volume and pan, and buttons for the channel's
// settings and its icon. Its controls are set once when it opens and then only
// write to the channel; changes made elsewhere show the next time it opens.
//
// The panel holds its channel weakly: the stage view removes it when the
// engine announces the channel's deletion, and until then every handler
// checks that the channel still exists. Its component name is the channel's
// name (the stage view keys panels by it). Message thread only; gain and pan
// are stored atomically because the audio thread reads them.
class StageChannelPanel : public juce::Component
{
public:
    StageChannelPanel (AudioEngine& engine, MixerChannel& channel,
                       std::function<void()> onSettings,
                       std::function<void()> onCaptureIcon,
                       std::function<void()> onRemoveIcon);
    ~StageChannelPanel() override;

    static constexpr int panelWidth = 320;
    static constexpr int panelHeight = 236;

    // Called by the close button; the owner deletes the panel asynchronously.
    std::function<void()> onClose;
    // Called with a trimmed name that is not empty and differs from the channel's.
    std::function<void (const juce::String&)> onRename;

    // The channel, or null once it was deleted.
    MixerChannel* getChannel() const { return channel.get(); }
    // Shows the channel's current name (after a rename), without notification.
    void showChannelName();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The handlers, public so that tests drive them like a click does.
    void onNameChanged();
    void onMuteToggled();
    void onSoloToggled();
    void onRecToggled();
    void onVolumeChanged();
    void onPanChanged();

    juce::Label nameLabel;
    juce::Label volumeCaption;
    juce::Label panCaption;
    juce::TextButton muteButton { "MUTE" };
    juce::TextButton soloButton { "SOLO" };
    juce::TextButton recButton { "REC" };
    juce::TextButton settingsButton;
    juce::TextButton captureIconButton;
    juce::TextButton removeIconButton;
    juce::TextButton closeButton;
    juce::Slider volumeSlider;
    juce::Slider panSlider;

    // The volume slider's reading of a gain, and the gain it stores for a value.
    static double gainToDecibels (float gain);
    static float decibelsToGain (double dB);

private:
    AudioEngine& engine;
    juce::WeakReference<MixerChannel> channel;
    std::function<void()> onSettings;
    std::function<void()> onCaptureIcon;
    std::function<void()> onRemoveIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageChannelPanel)
};
