/*
 * Stands in for an audio device without hardware. FakeAudioDeviceType lists device names and
 * builds devices whose input count is read from the name; openFakeDevice registers that type with
 * an AudioDeviceManager and selects a device. The device never runs by itself: each process call
 * builds one block from the given inputs and passes it to the callback installed by start, under
 * callbackLock so start and stop cannot swap the callback mid-block. startRealTime calls process
 * from its own thread, paced by the sample rate. The most recently opened device sits in a
 * process-wide atomic that current reads and the destructor clears.
 */
#include "FakeAudioDevice.h"

namespace
{
    std::atomic<FakeAudioDevice*> currentDevice { nullptr };
}

FakeAudioDevice::FakeAudioDevice (const juce::String& deviceName, int ins, int outs, const juce::String& deviceTypeName)
    : juce::AudioIODevice (deviceName, deviceTypeName), numInputs (ins), numOutputs (outs)
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    // close stops the real-time thread and the callback first. The compare-exchange clears the
    // pointer only if it still names this device, so destroying an older device leaves a newer one
    // current.
    close();
    FakeAudioDevice* self = this;
    currentDevice.compare_exchange_strong (self, nullptr);
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < numOutputs; ++i)
        names.add ("Out " + juce::String (i + 1));
    return names;
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < numInputs; ++i)
        names.add ("In " + juce::String (i + 1));
    return names;
}

juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double rate, int bufferSizeSamples)
{
    ++opens;
    activeInputs = inputChannels;
    // Bits at or above the device's channel count are cleared up to 256, e.g. asking for 8 inputs
    // on a 4-input device keeps bits 0 to 3.
    activeInputs.setRange (numInputs, 256, false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (numOutputs, 256, false);
    // A rate or buffer size of zero or less falls back to 48000 Hz and 256 samples.
    sampleRate = rate > 0 ? rate : 48000.0;
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : 256;
    opened = true;
    currentDevice = this;
    return {};
}

void FakeAudioDevice::close()
{
    // The real-time thread is stopped before the callback is detached, so it cannot call process
    // after audioDeviceStopped.
    stopRealTime();
    stop();
    opened = false;
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr)
        return;
    // audioDeviceAboutToStart runs before the callback is installed and outside the lock, so a
    // concurrent process never reaches a callback that has not been prepared.
    newCallback->audioDeviceAboutToStart (this);
    const juce::ScopedLock sl (callbackLock);
    callback = newCallback;
}

void FakeAudioDevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        // The swap happens under the lock, and audioDeviceStopped is called after it is released.
        std::swap (old, callback);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

std::vector<std::vector<float>> FakeAudioDevice::process (const std::vector<std::vector<float>>& inputs)
{
    const int n = bufferSize;
    std::vector<std::vector<float>> outputs ((size_t) numOutputs, std::vector<float> ((size_t) n, 0.0f));

    std::vector<std::vector<float>> inCopies;
    std::vector<const float*> inPointers;
    // Only active inputs get a buffer, in channel order, so the callback's input i is the i-th
    // active channel; missing or short inputs are padded with zeros and longer ones are cut to
    // bufferSize.
    for (int ch = 0; ch < numInputs; ++ch)
    {
        if (! activeInputs[ch])
            continue;
        std::vector<float> data ((size_t) n, 0.0f);
        if (ch < (int) inputs.size())
            std::copy_n (inputs[(size_t) ch].begin(), juce::jmin (n, (int) inputs[(size_t) ch].size()), data.begin());
        inCopies.push_back (std::move (data));
    }
    for (auto& v : inCopies)
        inPointers.push_back (v.data());

    std::vector<float*> outPointers;
    // All numOutputs vectors are returned, and inactive channels stay zero.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (activeOutputs[ch])
            outPointers.push_back (outputs[(size_t) ch].data());

    const juce::ScopedLock sl (callbackLock);
    // blockOutputs points at this block's outputs only while the callback runs.
    blockOutputs = &outputs;
    if (callback != nullptr)
        callback->audioDeviceIOCallbackWithContext (inPointers.data(), (int) inPointers.size(),
                                                    outPointers.data(), (int) outPointers.size(), n, {});
    blockOutputs = nullptr;
    return outputs;
}

void FakeAudioDevice::startRealTime (RealTimeHooks hooks, double speed)
{
    stopRealTime();
    realTimeRunning = true;
    realTimeThread = std::thread ([this, hooks = std::move (hooks), speed]
    {
        juce::int64 frame = 0;
        auto next = std::chrono::steady_clock::now();
        std::vector<std::vector<float>> inputs ((size_t) numInputs);
        while (realTimeRunning.load())
        {
            const int n = bufferSize;
            for (auto& in : inputs)
                in.assign ((size_t) n, 0.0f);
            if (hooks.inputs)
                hooks.inputs (frame, inputs);
            const auto outputs = process (inputs);
            if (hooks.outputs)
                hooks.outputs (frame, outputs);
            // frame counts samples, advancing by bufferSize per block, e.g. 256.
            frame += n;
            realTimeBlocks.fetch_add (1);

            // The pace of a sound card: blocks due by the clock, not by the work.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> ((double) n / sampleRate / speed));
            // With 256 samples at 48000 Hz and speed 1, each block is due about 5.33 ms after the
            // last, and speed 2 halves that. Because `next` accumulates, a late block is followed
            // by shorter sleeps.
            std::this_thread::sleep_until (next);
        }
    });
}

void FakeAudioDevice::stopRealTime()
{
    realTimeRunning = false;
    // join waits for the block in progress to finish.
    if (realTimeThread.joinable())
        realTimeThread.join();
}

//==============================================================================
FakeAudioDeviceType::FakeAudioDeviceType() : juce::AudioIODeviceType ("Fake") {}

FakeAudioDeviceType::FakeAudioDeviceType (const juce::String& deviceTypeName, const juce::StringArray& deviceNames)
    : juce::AudioIODeviceType (deviceTypeName), names (deviceNames)
{
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool) const
{
    return names;
}

// The second name is the default whenever the list holds more than one.
int FakeAudioDeviceType::getDefaultDeviceIndex (bool) const { return names.size() > 1 ? 1 : 0; }

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames (false).indexOf (device->getName()) : -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    // The output name wins over the input name; a name not in this type's list gives no device.
    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;
    if (! names.contains (name))
        return nullptr;
    // "Fake <inputs>x2"; a device of another type's list is 2x2.
    const auto inputs = name.startsWith ("Fake ") ? name.fromFirstOccurrenceOf ("Fake ", false, false).upToFirstOccurrenceOf ("x", false, false).getIntValue() : 2;
    return new FakeAudioDevice (name, inputs, 2, getTypeName());
}

FakeAudioDevice* FakeAudioDeviceType::current() { return currentDevice.load(); }

FakeAudioDevice* openFakeDevice (juce::AudioDeviceManager& manager, const juce::String& deviceName)
{
    bool known = false;
    // The type is added only once per manager.
    for (auto* type : manager.getAvailableDeviceTypes())
        known = known || type->getTypeName() == "Fake";
    if (! known)
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType>());

    manager.setCurrentAudioDeviceType ("Fake", true);
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = deviceName;
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    manager.setAudioDeviceSetup (setup, true);
    // Null when the current device is not a FakeAudioDevice, e.g. when no device opened.
    return dynamic_cast<FakeAudioDevice*> (manager.getCurrentAudioDevice());
}
