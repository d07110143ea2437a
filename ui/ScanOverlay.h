#pragma once

#include "ui/MainComponent.h"

// The window that covers the main window while a plug-in scan runs: title,
// percentage, progress bar and the file being scanned. Its 33 ms timer drives
// the engine's scan in slices of about 50 ms so that the program stays
// responsive; when the scan ends it posts onFinished, so that the owner can
// delete the overlay outside the overlay's own timer callback.
class MainComponent::ScanOverlay : public juce::Component,
                                   public juce::Timer
{
public:
    explicit ScanOverlay (AudioEngine& engineToScan);
    ~ScanOverlay() override;

    std::function<void()> onFinished;
    AudioEngine* engine = nullptr;
    float progress = 0.0f;       // 0 to 1
    bool finished = false;
    juce::String currentFile;    // what the scanner last reported it was scanning

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanOverlay)
};
