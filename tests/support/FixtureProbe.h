#pragma once

// Reading what the fixture plug-ins "Test Bridge Send" and "Test Synth" report
// about the audio and MIDI they received. They report through their state,
// which the host hands out wrapped: the VST3 host's XML holds the plug-in's
// component state in base64, and that state is the fixture's own XML text
// followed by the plug-in wrapper's private data (which begins with NUL bytes).

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{
    // The fixture's report (<SendProbe .../> or <SynthProbe .../>), or null.
    // Message thread only, as every state call of a hosted plug-in.
    inline std::unique_ptr<juce::XmlElement> readFixtureProbe (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::MemoryBlock own;
        if (auto head = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        {
            auto* component = head->getChildByName ("IComponent");
            if (component == nullptr || ! own.fromBase64Encoding (component->getAllSubText().trim()))
                return nullptr;
        }
        else
        {
            own = state;   // not wrapped by a host
        }

        const auto* text = static_cast<const char*> (own.getData());
        const auto length = (size_t) (std::find (text, text + own.getSize(), 0) - text);
        return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
    }

    // Clears the fixture's counters (any state set on these fixtures does).
    inline void resetFixtureProbe (juce::AudioPluginInstance& instance)
    {
        juce::XmlElement head ("VST3PluginState");
        juce::MemoryBlock any ("reset", 5);
        head.createNewChildElement ("IComponent")->addTextElement (any.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (head, wrapped);
        instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }
}
