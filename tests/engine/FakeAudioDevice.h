#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// An audio device type "Fake". By default its devices run no thread of their
// own: a test drives the callback block by block through FakeAudioDevice::process,
// so the whole path from the device manager through the processor player into
// the graph runs offline and deterministically. In real-time mode
// (startRealTime) the device calls back from a thread of its own at the pace of
// its sample rate, as a sound card does, while the test's message thread edits.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& name, int numInputs, int numOutputs, const juce::String& deviceTypeName = "Fake");
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs one block: `inputs` holds one buffer per device input channel (all
    // of them, active or not); the device outputs are returned, one buffer per
    // device output channel (inactive ones silent). Thread: whichever thread
    // plays the audio thread in the test.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& inputs);

    // The output buffers of the block in the callback now (null between blocks):
    // what a sound server that reads a late client's outputs would play.
    const std::vector<std::vector<float>>* outputsInCallback() const noexcept { return blockOutputs.load(); }

    // Real-time mode. `inputs` fills each block's inputs (one buffer per device
    // input, block size long; they start silent); `outputs` sees each block's
    // outputs. Both run on the device's thread and are set before the start.
    // `speed` > 1 runs faster than real time. The thread stops in stopRealTime,
    // close() or the destructor.
    struct RealTimeHooks
    {
        std::function<void (juce::int64 firstFrame, std::vector<std::vector<float>>& inputs)> inputs;
        std::function<void (juce::int64 firstFrame, const std::vector<std::vector<float>>& outputs)> outputs;
    };
    void startRealTime (RealTimeHooks hooks, double speed = 1.0);
    void stopRealTime();
    // Blocks the real-time thread has called back.
    juce::int64 getRealTimeBlocks() const noexcept { return realTimeBlocks.load(); }

    int numInputs, numOutputs;

    // Calls of open() on any fake device since the process started.
    static inline std::atomic<int> opens { 0 };

private:
    bool opened = false;
    double sampleRate = 48000.0;
    int bufferSize = 256;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::CriticalSection callbackLock;
    std::thread realTimeThread;
    std::atomic<bool> realTimeRunning { false };
    std::atomic<juce::int64> realTimeBlocks { 0 };
    std::atomic<const std::vector<std::vector<float>>*> blockOutputs { nullptr };
};

// Lists the devices "Fake 2x2" (2 inputs, 2 outputs), "Fake 4x2", "Fake 5x2",
// "Fake 1x2" and "Fake 0x2". A type of another name (e.g. "ASIO") lists the
// devices it is given, each 2x2.
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType();
    FakeAudioDeviceType (const juce::String& deviceTypeName, const juce::StringArray& deviceNames);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    // The device that the manager opened last (owned by the manager).
    static FakeAudioDevice* current();

private:
    juce::StringArray names { "Fake 2x2", "Fake 4x2", "Fake 5x2", "Fake 1x2", "Fake 0x2" };
};

// Adds the fake type to the manager and opens the named device as a chosen
// device; returns it once the manager reports it open.
FakeAudioDevice* openFakeDevice (juce::AudioDeviceManager& manager, const juce::String& deviceName);
