/*
 * Drives a second output device for streaming: the engine's tap writes stereo blocks into a FIFO
 * through writeFromTap, and this object's device callback plays them out. open finds the device
 * among the stream device types, refuses a rate that differs from the requested one, sizes the
 * FIFO and registers the callback; close clears deviceOpen, waits for a tap write in flight and
 * closes the device. Playback begins once the tap has queued a quarter of the FIFO, and after any
 * underrun it plays silence until that much is queued again.
 */
#include "io/StreamOutput.h"

#include "platform/StreamDeviceTypes.h"

#include <thread>

StreamOutput::StreamOutput()
{
    fifoBuffer.clear();
}

StreamOutput::~StreamOutput()
{
    close();
}

int StreamOutput::fifoSizeForRate (double deviceRate, double requestedRate)
{
    // Uses the device's rate when known, else the requested one, and doubles from 4096 until a
    // quarter second fits or maxFifoSize is reached: at 48000 Hz, 12000 frames are needed and
    // 16384 is chosen, unless maxFifoSize stops it earlier.
    const double rate = deviceRate > 0.0 ? deviceRate : requestedRate;
    const int quarterSecond = (int) (0.25 * rate);
    int size = 4096;

    while (size < quarterSecond && size < maxFifoSize)
        size *= 2;

    return size;
}

void StreamOutput::scanStreamDeviceTypes()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (platform::isStreamOutputDeviceType (type->getTypeName()))
            type->scanForDevices();
}

juce::StringArray StreamOutput::getOutputDeviceNames()
{
    juce::StringArray names;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (! platform::isStreamOutputDeviceType (type->getTypeName()))
            continue;

        type->scanForDevices();

        // false asks for output device names; a name listed by two stream types appears once.
        for (auto& name : type->getDeviceNames (false))
            if (! names.contains (name, true))
                names.add (name);
    }

    return names;
}

bool StreamOutput::open (const juce::String& name, double sampleRate)
{
    // Any earlier device is closed and the status cleared first, so a failed open leaves no device
    // running.
    close();
    status = {};

    if (name.isEmpty())
    {
        status = juce::String::fromUTF8 ("配信出力デバイスが選ばれていません。");
        return false;
    }

    // The first stream type that lists the device opens it, under the name as
    // that type spells it.
    juce::String typeName, listedName;
    scanStreamDeviceTypes();

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (! platform::isStreamOutputDeviceType (type->getTypeName()))
            continue;

        const auto names = type->getDeviceNames (false);
        // The match ignores case, and listedName keeps the spelling the type reports.
        const int index = names.indexOf (name, true);

        if (index >= 0)
        {
            typeName = type->getTypeName();
            listedName = names[index];
            break;
        }
    }

    if (typeName.isEmpty())
    {
        status = juce::String::fromUTF8 ("配信出力デバイスが見つかりません: ") + name;
        return false;
    }

    deviceManager.setCurrentAudioDeviceType (typeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = listedName;
    setup.inputDeviceName = {};
    setup.sampleRate = sampleRate;
    setup.bufferSize = 0;
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultOutputChannels = false;

    const auto error = deviceManager.setAudioDeviceSetup (setup, false);

    if (error.isNotEmpty())
    {
        deviceManager.closeAudioDevice();
        status = juce::String::fromUTF8 ("配信出力デバイスを開けません: ") + error;
        return false;
    }

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        status = juce::String::fromUTF8 ("配信出力デバイスを開けません。");
        return false;
    }

    if (device->getActiveOutputChannels().isZero())
    {
        deviceManager.closeAudioDevice();
        status = juce::String::fromUTF8 ("配信出力デバイスに出力チャンネルがありません。");
        return false;
    }

    // Without rate conversion, a device at another rate than the main device would
    // play the mix at the wrong pitch and underrun or overrun all the time.
    const double deviceRate = device->getCurrentSampleRate();

    // Half a hertz of tolerance: 48000 against 48000.2 passes, 44100 against 48000 closes the
    // device; a rate of 0 on either side skips the check.
    if (deviceRate > 0.0 && sampleRate > 0.0 && std::abs (deviceRate - sampleRate) > 0.5)
    {
        deviceManager.closeAudioDevice();
        status = juce::String::fromUTF8 ("配信出力デバイスは ") + juce::String (deviceRate, 0)
                 + juce::String::fromUTF8 (" Hz で動作しています（") + juce::String (sampleRate, 0)
                 + juce::String::fromUTF8 (" Hz が必要です）。");
        return false;
    }

    // The tap is not writing: close() waited for it and deviceOpen is still false.
    const int size = fifoSizeForRate (deviceRate, sampleRate);
    fifoBuffer.clear();
    fifo.setTotalSize (size);
    fifo.reset();
    // With 16384 frames, 4096 must be queued before the callback starts reading.
    prebufferSamples = size / 4;
    started = false;
    deviceName = device->getName();
    // deviceOpen is raised only after the FIFO is sized and reset, so a tap that sees it true
    // writes into the new FIFO.
    deviceOpen = true;
    deviceManager.addAudioCallback (this);
    return true;
}

bool StreamOutput::close()
{
    deviceOpen = false;

    // A block that saw deviceOpen set before it was cleared may still be writing;
    // it takes no longer than one copy. Later blocks see it cleared.
    while (tapWriting.load())
        std::this_thread::yield();

    closeDevice();
    deviceName = {};
    // Reports whether playback had started and leaves started false for the next open.
    return started.exchange (false);
}

void StreamOutput::closeDevice()
{
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void StreamOutput::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                     float* const* outputChannelData,
                                                     int numOutputChannels,
                                                     int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    threadName.callbackRunning();
    // Every channel is cleared first, so channels past the first two, and whole blocks before
    // start or after an underrun, play silence.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    if (! started.load() || numSamples <= 0)
        return;

    // A short read leaves the cleared tail of the block silent.
    const int n = juce::jmin (numSamples, fifo.getNumReady());
    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);

    for (int ch = 0; ch < juce::jmin (2, numOutputChannels); ++ch)
    {
        if (auto* out = outputChannelData[ch])
        {
            auto* src = fifoBuffer.getReadPointer (ch);
            if (size1 > 0) juce::FloatVectorOperations::copy (out, src + start1, size1);
            if (size2 > 0) juce::FloatVectorOperations::copy (out + size1, src + start2, size2);
        }
    }

    fifo.finishedRead (size1 + size2);

    // Underrun: the rest stays silent until the tap has refilled the prebuffer.
    if (n < numSamples)
        started = false;
}

void StreamOutput::writeFromTap (const float* left, const float* right, int numSamples) noexcept
{
    // Raised before deviceOpen is checked, so close either sees the flag and waits, or this block
    // sees deviceOpen false and returns.
    tapWriting = true;

    if (! deviceOpen.load())
    {
        tapWriting = false;
        return;
    }

    const int m = juce::jmin (numSamples, fifo.getFreeSpace());
    int start1, size1, start2, size2;
    fifo.prepareToWrite (m, start1, size1, start2, size2);

    const float g = gain.load();
    const float* sources[2] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* dest = fifoBuffer.getWritePointer (ch);
        auto* src = sources[ch];
        // Each part is destination start, length and offset into the source; the second part reads
        // the source from size1, just after the first.
        const int parts[2][3] = { { start1, size1, 0 }, { start2, size2, size1 } };

        for (auto& part : parts)
        {
            if (part[1] <= 0)
                continue;

            // Gain 1 and 0 take a plain copy or clear; any other gain scales while copying.
            if (g == 1.0f)
                juce::FloatVectorOperations::copy (dest + part[0], src + part[2], part[1]);
            else if (g == 0.0f)
                juce::FloatVectorOperations::clear (dest + part[0], part[1]);
            else
                juce::FloatVectorOperations::copyWithMultiply (dest + part[0], src + part[2], g, part[1]);
        }
    }

    fifo.finishedWrite (size1 + size2);

    if (! started.load() && fifo.getNumReady() >= prebufferSamples.load())
        started = true;

    // Cleared only after finishedWrite and the start check, so the wait in close covers the whole
    // write.
    tapWriting = false;
}
