#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "io/CallbackThreadName.h"

#include <atomic>

class StreamTapProcessor;

// Sends a copy of the master mix to a second output device (typically a virtual
// cable that streaming software records). The master strip's tap writes into a
// lock-free FIFO on the main audio thread; this object's device callback plays
// from it on the stream device's thread. The two devices run on independent
// clocks; no rate conversion is made, the FIFO absorbs jitter only.
class StreamOutput : public juce::AudioIODeviceCallback
{
public:
    StreamOutput();
    ~StreamOutput() override;

    // Message thread. Opens the named device at the given rate (the main device's).
    // True when it is open and playing through this object. A device that opens at
    // any other rate is closed again and reported as a failure.
    bool open (const juce::String& name, double sampleRate);

    // Message thread. Closes the device (harmless when nothing is open); returns
    // whether the stream was playing from the FIFO.
    bool close();

    // Message thread. The output devices the stream output can open, in the order
    // the device types list them, each name once (compared without regard to case).
    juce::StringArray getOutputDeviceNames();

    // FIFO size for a device running at `deviceRate` (the requested rate when the
    // device reports 0): the smallest power of two >= max(4096, a quarter second).
    static int fifoSizeForRate (double deviceRate, double requestedRate);

    // The largest FIFO any rate gets; the buffer is allocated once at this size.
    static constexpr int maxFifoSize = 65536;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { threadName.deviceStarting(); }
    void audioDeviceStopped() override {}

    // Only ever opens the stream device. Tests add their own device types to it.
    juce::AudioDeviceManager deviceManager;

    // A stream device is open and this object is its callback; the tap writes only
    // while it is set.
    std::atomic<bool> deviceOpen { false };
    // Linear stream gain applied by the tap (written by the engine).
    std::atomic<float> gain { 1.0f };
    // Name of the open device; empty when closed. Message thread only.
    juce::String deviceName;
    // Why the last open failed; empty after a successful open. Message thread only.
    juce::String status;

    // Read-only views for the panel and tests.
    bool isStarted() const noexcept          { return started.load(); }
    int getFifoSize() const noexcept         { return fifo.getTotalSize(); }
    int getPrebufferSamples() const noexcept { return prebufferSamples.load(); }
    int getNumWaiting() const noexcept       { return fifo.getNumReady(); }

private:
    friend class StreamTapProcessor;

    // Main audio thread (the tap): copies `numSamples` of the mix, times the gain,
    // into the FIFO; what does not fit is dropped.
    void writeFromTap (const float* left, const float* right, int numSamples) noexcept;

    void closeDevice();
    void scanStreamDeviceTypes();

    CallbackThreadName threadName { "stream output" };
    juce::AbstractFifo fifo { 1 };
    // 2 channels of maxFifoSize, allocated once: reopening at another rate only
    // changes the FIFO's size, never the memory the tap may be writing into.
    juce::AudioBuffer<float> fifoBuffer { 2, maxFifoSize };
    // The device callback plays from the FIFO; set by the tap once the FIFO holds
    // prebufferSamples, cleared by an underrun, by open and by close.
    std::atomic<bool> started { false };
    std::atomic<int> prebufferSamples { 0 };
    // Set by the tap for the length of one FIFO write, so that close can wait until
    // no block that passed the deviceOpen test is still writing.
    std::atomic<bool> tapWriting { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamOutput)
};
