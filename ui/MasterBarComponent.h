#pragma once

#include "engine/AudioEngine.h"
#include "ui/LevelMeter.h"
#include "ui/RunWhileShowing.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The master's fader, mute and meter along the bottom of the mix page. It
// follows the master strip: `refresh` (on every engine change message, and
// from its timer while the fader is not held) reads the gain and mute back,
// since loading a band, resetting and rebuilding change them. Message thread only.
class MasterBarComponent : public juce::Component,
                           private juce::Timer
{
public:
    explicit MasterBarComponent (AudioEngine& audioEngine);
    ~MasterBarComponent() override;

    AudioEngine& engine;
    juce::Label titleLabel;
    juce::Slider fader;
    juce::TextButton muteButton { "MUTE" };
    LevelMeter meter;

    // Reads the master's gain and mute into the controls without notification,
    // unless the fader is being dragged or typed into.
    void refresh();

    void onFaderChanged();
    void onMuteToggled();
    static juce::String faderTextFromValue (double db);
    static double faderValueFromText (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    // The 500 ms refresh runs while the bar shows.
    RunWhileShowing ticking { *this, *this, 500, [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterBarComponent)
};
