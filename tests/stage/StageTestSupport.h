#pragma once

#include "engine/AudioEngine.h"
#include "stage/StageChannelPanel.h"
#include "stage/StageViewComponent.h"
#include "ui/MorvadeLookAndFeel.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace stagetest
{
    // Counts the engine's change messages (they arrive asynchronously).
    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    // A mouse event on `component` at `at` with these buttons held.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at,
                              juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    juce::MouseEvent rightClickAt (juce::Component& component, juce::Point<float> at);

    // Writes a stage settings file byte for byte.
    void writeAppDataFile (const juce::String& name, const juce::String& bytes);
    juce::String readAppDataFile (const juce::String& name);

    // A solid picture.
    juce::Image solidImage (int w, int h, juce::Colour colour);

    // An engine without channels and, on demand, a stage view of 1024 x 640 on
    // it, in a fresh profile with the program's look-and-feel.
    class StageTest : public testsupport::ProfileTest
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        StageViewComponent& makeView();
        // Adds an audio-input channel and names it.
        MixerChannel& addChannel (const juce::String& name);
        // One timer tick: the view's snapshot of the channels.
        void tick() { view->timerCallback(); }
        // The panel open for this name, or null.
        StageChannelPanel* panelFor (const juce::String& name) const { return view->findPanel (name); }
        // Index of the disc showing this name in the snapshot, or -1.
        int discIndex (const juce::String& name) const;
        juce::Point<float> discCentre (const juce::String& name) const;
        // The view's own painting (no child controls) into an image.
        juce::Image paintView() const;

        MorvadeLookAndFeel lookAndFeel;
        std::unique_ptr<AudioEngine> engine;
        std::unique_ptr<StageViewComponent> view;
    };
}
