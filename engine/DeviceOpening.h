#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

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
    // `midiInputs` are the inputs that the system lists; `enableMidiInput`
    // enables one of them (by default in the manager).
    using EnableMidiInput = std::function<void (const juce::String& identifier)>;
    void openAtStart (juce::AudioDeviceManager& manager, const juce::XmlElement* savedState,
                      const juce::Array<juce::MidiDeviceInfo>& midiInputs = juce::MidiInput::getAvailableDevices(),
                      const EnableMidiInput& enableMidiInput = {});

    // The set-up of the open device with every input and output channel on and
    // the default channel choice off. Null device: the manager's set-up.
    juce::AudioDeviceManager::AudioDeviceSetup allChannelsSetup (juce::AudioDeviceManager& manager);

    // One line for the console that names the open device: its type, name,
    // sample rate and block size ("no audio device is open" without one).
    juce::String describeOpenDevice (juce::AudioDeviceManager& manager);

    // True when every input and output channel that the device lists is active.
    bool allChannelsOn (juce::AudioIODevice& device);
}
