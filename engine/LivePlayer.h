#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <vector>

// The player that runs the graph for the audio device, and the way every live
// MIDI message (MIDI inputs, the on-screen keyboard, the MIDI switch) reaches it.
//
// The framework's player places incoming messages by the wall-clock time since
// its last block, and throws away whatever is older than 32 blocks when a block
// finally comes: a device that calls back late (a loaded machine, an xrun) would
// lose the notes played meanwhile, and a lost note-off leaves a note hanging.
// Here a short message waits in a queue of our own until the next block begins;
// there it is handed on, its time moved up to the oldest time that block still
// keeps, so a late block plays every note in the order played.
//
// The MIDI side takes a spin lock for a moment; the audio side only tries it,
// and leaves the queue to the next block when it is taken. Neither allocates on
// the audio thread: the queues swap, messages of up to 8 bytes need no storage
// of their own, and the framework's queue is given its room before the device
// starts. Longer ones (system exclusive) go the framework's way.
class LivePlayer : public juce::AudioProcessorPlayer
{
public:
    LivePlayer();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

private:
    void handOnQueuedMidi (int numSamples);

    juce::SpinLock queueLock;
    juce::MidiBuffer queued;            // under queueLock: in arrival order, all at position 0
    std::vector<double> queuedTimes;    // under queueLock: each message's time stamp, in seconds
    juce::MidiBuffer handing;           // audio thread only
    std::vector<double> handingTimes;   // audio thread only
    std::atomic<double> sampleRate { 0.0 };
};
