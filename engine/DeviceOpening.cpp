#include "engine/DeviceOpening.h"

namespace
{
    // More channels than any device has: the framework opens as many of them
    // as the device offers.
    constexpr int everyChannel = 256;

    juce::AudioDeviceManager::AudioDeviceSetup everyChannelSetup()
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputChannels.setRange (0, everyChannel, true);
        setup.outputChannels.setRange (0, everyChannel, true);
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        return setup;
    }

    juce::BigInteger firstChannels (int count)
    {
        juce::BigInteger bits;
        if (count > 0)
            bits.setRange (0, count, true);
        return bits;
    }

    // The framework keeps a device opened by default as a default choice: it
    // saves no state for it until a set-up is applied as a chosen device, and
    // applying an unchanged set-up saves nothing. Handing it the state it would
    // write for the open device makes that device the chosen one without
    // opening it again (the set-up is unchanged, so the device stays open).
    void chooseOpenDevice (juce::AudioDeviceManager& manager)
    {
        auto* device = manager.getCurrentAudioDevice();
        if (device == nullptr)
            return;

        const auto setup = manager.getAudioDeviceSetup();
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
        state.setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
        state.setAttribute ("audioInputDeviceName", setup.inputDeviceName);
        state.setAttribute ("audioDeviceRate", device->getCurrentSampleRate());
        if (device->getDefaultBufferSize() != device->getCurrentBufferSizeSamples())
            state.setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
        if (! setup.useDefaultInputChannels)
            state.setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));
        if (! setup.useDefaultOutputChannels)
            state.setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));

        manager.initialise (everyChannel, everyChannel, &state, true, {}, &setup);
    }

    void openDefaultDevice (juce::AudioDeviceManager& manager)
    {
        const auto setup = everyChannelSetup();
        manager.initialise (everyChannel, everyChannel, nullptr, true, {}, &setup);
        chooseOpenDevice (manager);
    }
}

namespace deviceopening
{
    void openAtStart (juce::AudioDeviceManager& manager, const juce::XmlElement* savedState,
                      const juce::Array<juce::MidiDeviceInfo>& midiInputs, const EnableMidiInput& enableMidiInput)
    {
        if (savedState != nullptr)
        {
            // A state without channel lists gets every channel (the number of
            // channels needed is what the framework opens by default).
            const juce::XmlElement stateCopy (*savedState);
            manager.initialise (everyChannel, everyChannel, &stateCopy, true);

            // A state written on another system (an "ASIO" state here, a device
            // that is gone) opens the default devices instead of nothing.
            bool typeKnown = false;
            for (auto* type : manager.getAvailableDeviceTypes())
                typeKnown = typeKnown || type->getTypeName() == stateCopy.getStringAttribute ("deviceType");
            const bool namedADevice = stateCopy.getStringAttribute ("audioOutputDeviceName").isNotEmpty()
                                   || stateCopy.getStringAttribute ("audioInputDeviceName").isNotEmpty()
                                   || stateCopy.getStringAttribute ("audioDeviceName").isNotEmpty();
            if (stateCopy.hasTagName ("DEVICESETUP")
                && (! typeKnown || (namedADevice && manager.getCurrentAudioDevice() == nullptr)))
                openDefaultDevice (manager);
            return;
        }

        openDefaultDevice (manager);

        for (auto& info : midiInputs)
        {
            if (enableMidiInput)
                enableMidiInput (info.identifier);
            else
                manager.setMidiInputDeviceEnabled (info.identifier, true);
        }

        for (auto* type : manager.getAvailableDeviceTypes())
        {
            if (type->getTypeName() == "ASIO")
            {
                type->scanForDevices();
                if (! type->getDeviceNames (false).isEmpty())
                    manager.setCurrentAudioDeviceType ("ASIO", true);
                break;
            }
        }
    }

    juce::AudioDeviceManager::AudioDeviceSetup allChannelsSetup (juce::AudioDeviceManager& manager)
    {
        auto setup = manager.getAudioDeviceSetup();
        if (auto* device = manager.getCurrentAudioDevice())
        {
            setup.inputChannels = firstChannels (device->getInputChannelNames().size());
            setup.outputChannels = firstChannels (device->getOutputChannelNames().size());
            setup.useDefaultInputChannels = false;
            setup.useDefaultOutputChannels = false;
        }
        return setup;
    }

    bool allChannelsOn (juce::AudioIODevice& device)
    {
        return device.getActiveInputChannels() == firstChannels (device.getInputChannelNames().size())
            && device.getActiveOutputChannels() == firstChannels (device.getOutputChannelNames().size());
    }

    juce::String describeOpenDevice (juce::AudioDeviceManager& manager)
    {
        auto* device = manager.getCurrentAudioDevice();
        if (device == nullptr)
            return "MORVADE: no audio device is open";
        return "MORVADE: audio device " + manager.getCurrentAudioDeviceType() + " \"" + device->getName() + "\", "
             + juce::String (device->getCurrentSampleRate(), 0) + " Hz, "
             + juce::String (device->getCurrentBufferSizeSamples()) + " samples per block";
    }
}
