// The engine's watch over what can end a take or the audio without the user: a
// recorder whose file can no longer be written (a full disk), and an audio device
// that vanishes (its server killed, the interface unplugged). Both end a running
// take as a normal stop does, with a message, and a lost device is opened again as
// soon as it is back.
#include "engine/AudioEngine.h"

#include "dsp/ChannelStripProcessor.h"
#include "dsp/InputTapProcessor.h"
#include "platform/ThreadNames.h"

namespace
{
    const juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr juce::uint32 reopenIntervalMs = 1000;
}

void AudioEngine::TransportWatch::timerCallback()
{
    engine.checkTransport();
}

bool AudioEngine::isDeviceRunning() const
{
    auto* device = currentDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

void AudioEngine::checkTransport()
{
    // Plug-ins prepared for a new device may report another latency: the
    // channel outputs are lined up again, and the graph handed over only when
    // that changed anything.
    if (outputsNeedAligning.exchange (false) && alignChannelOutputs())
    {
        ScopedGraphBatch batch (*this);
        graphEdited = true;
    }

    // A failed write ends the take for every track on one block.
    if (recording)
    {
        bool failed = false;
        for (auto* c : channels)
            failed = failed || (c->strip != nullptr && c->strip->recorder.hasWriteFailed())
                            || (c->inputTap != nullptr && c->inputTap->recorder.hasWriteFailed());
        failed = failed || (masterStrip != nullptr && masterStrip->recorder.hasWriteFailed());
        if (failed)
            stopRecording();
    }

    const auto now = juce::Time::getMillisecondCounter();
    auto* device = deviceManager.getCurrentAudioDevice();
    if (! deviceLost)
    {
        // A device the manager holds that closed or stopped by itself is gone (a
        // JACK server that dies closes its client's device); no device at all was
        // never opened, or was closed by the user.
        if (device == nullptr || (device->isOpen() && device->isPlaying()))
            return;

        deviceLost = true;
        lostDeviceName = device->getName();
        // Kept here: the manager forgets the device's names when an attempt to
        // open it again fails, and could then no longer be asked to retry.
        lostDeviceType = deviceManager.getCurrentAudioDeviceType();
        lostDeviceSetup = deviceManager.getAudioDeviceSetup();
        deviceStatus = u8 ("オーディオデバイスが失われました: ") + lostDeviceName;
        if (recording)
        {
            endedEarlyBecause = u8 ("オーディオデバイスが失われました");
            stopRecording();
        }
        // Closed now, so that a returning device is opened afresh.
        deviceManager.closeAudioDevice();
        transportWatch.lastReopenMs = now;
        sendChangeMessage();
        return;
    }

    if (now - transportWatch.lastReopenMs < reopenIntervalMs)
        return;
    transportWatch.lastReopenMs = now;

    if (! isDeviceRunning() && ! reopenLostDevice())
        return;

    deviceLost = false;
    deviceStatus = u8 ("オーディオデバイスを開き直しました: ") + deviceManager.getCurrentAudioDevice()->getName();
    sendChangeMessage();
}

bool AudioEngine::reopenLostDevice()
{
    // The user chose another type meanwhile (the audio settings): that choice
    // holds, and a device opened there ends the loss.
    if (deviceManager.getCurrentAudioDeviceType() != lostDeviceType)
        return false;
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return false;

    // Every attempt starts from the set-up the device had and is made only once
    // the device is listed again: an attempt that fails (a sound server that is
    // still starting, or too slow to answer on a loaded machine) must not keep
    // the next ones from finding it.
    const platform::ScopedThreadName libraryThreads (deviceThreadsName);
    type->scanForDevices();
    for (const auto isInput : { false, true })
    {
        const auto& name = isInput ? lostDeviceSetup.inputDeviceName : lostDeviceSetup.outputDeviceName;
        if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
            return false;
    }

    auto setup = lostDeviceSetup;
    deviceManager.setAudioDeviceSetup (setup, false);
    if (isDeviceRunning())
        return true;
    deviceManager.closeAudioDevice();
    return false;
}
