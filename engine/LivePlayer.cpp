#include "engine/LivePlayer.h"

#include <algorithm>

namespace
{
    // Room enough for a burst of playing between two blocks; more only grows
    // the queue on the MIDI side.
    constexpr int queueBytes = 8192;
    constexpr size_t queueMessages = 2048;

    // Bytes a message holds without storage of its own.
    constexpr int inlineBytes = 8;
}

LivePlayer::LivePlayer()
{
    for (auto* buffer : { &queued, &handing })
        buffer->ensureSize (queueBytes);
    queuedTimes.reserve (queueMessages);
    handingTimes.reserve (queueMessages);
}

void LivePlayer::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (message.getRawDataSize() > inlineBytes)
    {
        juce::AudioProcessorPlayer::handleIncomingMidiMessage (source, message);
        return;
    }
    const juce::SpinLock::ScopedLockType held (queueLock);
    queued.addEvent (message, 0);
    queuedTimes.push_back (message.getTimeStamp());
}

void LivePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate.store (device != nullptr ? device->getCurrentSampleRate() : 0.0);
    {
        // No block runs now. What was played before the device (re)starts is
        // dropped, as the framework drops its own queue here.
        const juce::SpinLock::ScopedLockType held (queueLock);
        queued.clear();
        queuedTimes.clear();
    }
    juce::AudioProcessorPlayer::audioDeviceAboutToStart (device);
    // The framework's queue grows on the thread that adds to it, and that is
    // now the audio thread: give it more room than our own queue holds.
    getMidiMessageCollector().ensureStorageAllocated (2 * queueBytes);
}

void LivePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                   float* const* outputs, int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext& context)
{
    if (numSamples > 0)
        handOnQueuedMidi (numSamples);
    juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs,
                                                                  numSamples, context);
}

void LivePlayer::handOnQueuedMidi (int numSamples)
{
    {
        const juce::GenericScopedTryLock<juce::SpinLock> held (queueLock);
        if (! held.isLocked() || queued.isEmpty())
            return;
        queued.swapWith (handing);
        std::swap (queuedTimes, handingTimes);
    }

    // The block about to render keeps the last 32 blocks' worth of time; half of
    // that leaves room for the moment between here and its own reading of the
    // clock.
    const auto rate = sampleRate.load();
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const double oldestKept = rate > 0.0 ? now - 16.0 * numSamples / rate : now;

    auto& collector = getMidiMessageCollector();
    size_t i = 0;
    for (const auto meta : handing)
    {
        const double time = i < handingTimes.size() ? handingTimes[i] : now;
        ++i;
        collector.addMessageToQueue (juce::MidiMessage (meta.data, meta.numBytes, std::max (time, oldestKept)));
    }
    handing.clear();
    handingTimes.clear();
}
