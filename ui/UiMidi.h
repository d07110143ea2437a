#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// MIDI that the user interface makes (the on-screen keyboard, the MIDI switch)
// enters the engine beside the device inputs, so it carries the same kind of
// time stamp as the framework's own MIDI sources: seconds on the
// high-resolution millisecond counter. A stamp of 0 would place the event far
// in the past of the player's collector, which then drops it after a gap.
namespace uimidi
{
    inline juce::MidiMessage stamped (juce::MidiMessage message)
    {
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        return message;
    }
}
