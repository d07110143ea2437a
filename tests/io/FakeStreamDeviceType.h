#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <thread>

// The framework's names of the device types that the stream output tells apart
// on this system: the shared type whose devices it opens, a second shared
// variant whose devices it lists too, the exclusive type, the type of devices
// driven directly, and another type it leaves alone.
struct StreamTypeNames { const char* shared; const char* sharedVariant; const char* exclusive; const char* direct; const char* other; };
#if JUCE_WINDOWS
inline constexpr StreamTypeNames streamTypes { "Windows Audio", "Windows Audio (Low Latency Mode)",
                                               "Windows Audio (Exclusive Mode)", "ASIO", "DirectSound" };
#else
inline constexpr StreamTypeNames streamTypes { "ALSA", "ALSA low latency", "ALSA Exclusive", "ALSA HW", "JACK" };
#endif

// A device type for the stream output's own device manager. Its devices open at
// the requested rate when they support it (or at a fixed rate, or report 0), and
// optionally run their callback on a thread of their own, like a real device.
class FakeStreamDeviceType : public juce::AudioIODeviceType
{
public:
    struct Options
    {
        juce::StringArray names;
        juce::Array<double> rates { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
        double reportedRate = -1.0;       // >= 0: the rate the device reports instead
        int numOutputs = 2;
        juce::String openError;           // non-empty: open fails with this text
        bool runThread = false;           // call the callback from a thread of its own
        int blockSize = 256;
        // With runThread: each block is due at the pace of the rate, as on a
        // sound card, and is handed here once the callback has filled it.
        bool paced = false;
        std::function<void (const juce::AudioBuffer<float>&)> onBlock;
    };

    FakeStreamDeviceType (const juce::String& typeNameToUse, Options o)
        : juce::AudioIODeviceType (typeNameToUse), options (std::move (o)) {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : options.names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr || asInput ? -1 : options.names.indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return options.names.contains (outputName) ? new Device (outputName, getTypeName(), options) : nullptr;
    }

    int scans = 0;

    class Device : public juce::AudioIODevice
    {
    public:
        Device (const juce::String& deviceNameToUse, const juce::String& type, const Options& o)
            : juce::AudioIODevice (deviceNameToUse, type), options (o) {}
        ~Device() override { close(); }

        juce::StringArray getOutputChannelNames() override
        {
            juce::StringArray names;
            for (int i = 0; i < options.numOutputs; ++i)
                names.add ("Out " + juce::String (i + 1));
            return names;
        }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return options.rates; }
        juce::Array<int> getAvailableBufferSizes() override { return { options.blockSize }; }
        int getDefaultBufferSize() override { return options.blockSize; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs,
                           double sampleRate, int) override
        {
            if (options.openError.isNotEmpty())
                return options.openError;
            active = outputs;
            active.setRange (options.numOutputs, 256, false);
            rate = options.reportedRate >= 0.0 ? options.reportedRate : sampleRate;
            isOpenFlag = true;
            return {};
        }
        void close() override
        {
            stop();
            isOpenFlag = false;
        }
        bool isOpen() override { return isOpenFlag; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            stop();
            callback = cb;
            if (callback != nullptr)
                callback->audioDeviceAboutToStart (this);
            if (options.runThread)
            {
                keepRunning = true;
                thread = std::thread ([this] { runCallbacks(); });
            }
        }
        void stop() override
        {
            keepRunning = false;
            if (thread.joinable())
                thread.join();
            if (auto* cb = std::exchange (callback, nullptr))
                cb->audioDeviceStopped();
        }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return options.blockSize; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return active; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        void runCallbacks()
        {
            juce::AudioBuffer<float> out (juce::jmax (1, options.numOutputs), options.blockSize);
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> ((double) options.blockSize / (rate > 0.0 ? rate : 48000.0)));
            while (keepRunning)
            {
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(),
                                                            out.getNumChannels(), options.blockSize, {});
                if (options.onBlock)
                    options.onBlock (out);
                if (options.paced)
                    std::this_thread::sleep_until (next += period);
                else
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        }

        Options options;
        juce::BigInteger active;
        double rate = 0.0;
        bool isOpenFlag = false;
        juce::AudioIODeviceCallback* callback = nullptr;
        std::atomic<bool> keepRunning { false };
        std::thread thread;
    };

private:
    Options options;
};
