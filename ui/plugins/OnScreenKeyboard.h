#pragma once

#include "engine/AudioEngine.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen MIDI keyboard: notes played on it with the mouse or the
// computer keys enter the session as a MIDI input device's notes do, to the
// engine's processor player (every plug-in that accepts MIDI) and to the
// MIDI-learn map. Each keyboard has its own note state. Message thread only.
class OnScreenKeyboard : public juce::Component,
                         public juce::MidiKeyboardState::Listener
{
public:
    explicit OnScreenKeyboard (AudioEngine& engine);
    // Releases the notes still held, so that none hangs in an instrument.
    ~OnScreenKeyboard() override;

    void resized() override;
    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

    static constexpr int lowestNote = 21;
    static constexpr int highestNote = 108;
    static constexpr int whiteKeys = 52;   // from lowestNote to highestNote

    AudioEngine* engine;
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard { keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard };

private:
    void send (const juce::MidiMessage& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnScreenKeyboard)
};
