/*
 * Forwards the notes of an on-screen keyboard to the engine as MIDI. The keyboard's state notifies
 * this listener, and each note-on and note-off is built into a `MidiMessage`, stamped and sent to
 * both the processor player and MIDI-learn.
 */
#include "ui/plugins/OnScreenKeyboard.h"

#include "ui/UiMidi.h"

OnScreenKeyboard::OnScreenKeyboard (AudioEngine& audioEngine)
    : engine (&audioEngine)
{
    keyboard.setAvailableRange (lowestNote, highestNote);
    // Names middle C as C4 on the keys.
    keyboard.setOctaveForMiddleC (4);
    addAndMakeVisible (keyboard);
    keyboardState.addListener (this);
    setSize (1180, 132);
}

OnScreenKeyboard::~OnScreenKeyboard()
{
    // Channel 0: every channel's held notes get their note-off, through this
    // listener, while the engine is still there.
    keyboardState.allNotesOff (0);
    keyboardState.removeListener (this);
}

void OnScreenKeyboard::resized()
{
    keyboard.setBounds (getLocalBounds().reduced (6));
    // The 52 white keys share the width minus 12 px of margin. For example, 1180 px gives 1168 /
    // 52 ≈ 22.5 px per key, and the width never drops below 8 px.
    keyboard.setKeyWidth (juce::jmax (8.0f, (float) (getWidth() - 12) / (float) whiteKeys));
}

void OnScreenKeyboard::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    send (juce::MidiMessage::noteOn (midiChannel, midiNoteNumber, velocity));
}

void OnScreenKeyboard::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    send (juce::MidiMessage::noteOff (midiChannel, midiNoteNumber, velocity));
}

void OnScreenKeyboard::send (const juce::MidiMessage& message)
{
    // Both receivers get the same stamped message.
    const auto stamped = uimidi::stamped (message);
    engine->player.handleIncomingMidiMessage (nullptr, stamped);
    engine->midiLearn.handleIncomingMidiMessage (nullptr, stamped);
}
