#pragma once

#include "engine/AudioEngine.h"
#include "ui/WrappingLabel.h"

// The stream-output panel: the second output device for streaming software and
// its level. It drives the stream output only through the engine's setters
// and reads the stream output's state when it opens, on "更新" and after a
// device choice (it has no timer). Message thread only.
class StreamOutComponent : public juce::Component
{
public:
    explicit StreamOutComponent (AudioEngine& engine);
    ~StreamOutComponent() override;

    void resized() override;

    void refreshDevices();
    void updateStatus();
    void onDeviceChanged();
    void onRefreshClicked();
    void onLevelChanged();

    // The id of the entry "（オフ）"; device names follow from id 2 in list order.
    static constexpr int offId = 1;

    AudioEngine& engine;
    WrappingLabel descriptionLabel;
    juce::Label deviceLabel;
    juce::Label statusLabel;
    juce::Label levelLabel;
    WrappingLabel hintLabel;
    juce::ComboBox deviceCombo;
    juce::TextButton refreshButton;
    juce::Slider levelSlider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamOutComponent)
};
