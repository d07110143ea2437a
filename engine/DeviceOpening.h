#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// Opening the engine's audio device. Opening a device can cost seconds (a
// sound server's device waits for its first block), so the first open already
// asks for every channel the device has, and a device whose channels are all
// on is never opened a second time just to switch them on.
namespace deviceopening
{
    // Opens the device at start-up: `savedState` (the session's saved device
    // state, or null) is restored when it is the framework's DEVICESETUP
    // element; a state of an unknown type, or one naming a device that did not
    // open, opens the default device instead. Without a state: the default
    // device, every MIDI input enabled, and an "ASIO" type with an output
    // device, when there is one, becomes the current type. Channels that the
    // state does not name are all switched on. Message thread.
    void openAtStart (juce::AudioDeviceManager& manager, const juce::XmlElement* savedState);

    // The set-up of the open device with every input and output channel on and
    // the default channel choice off. Null device: the manager's set-up.
    juce::AudioDeviceManager::AudioDeviceSetup allChannelsSetup (juce::AudioDeviceManager& manager);

    // True when every input and output channel that the device lists is active.
    bool allChannelsOn (juce::AudioIODevice& device);
}
