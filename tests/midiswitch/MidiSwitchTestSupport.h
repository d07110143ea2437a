#pragma once

#include "midiswitch/MidiSwitchComponent.h"
#include "tests/midiswitch/FakeKeyboardState.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ProgramLookAndFeel.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace midiswitchtest
{
    using Cfg = MidiSwitchComponent::Cfg;

    // "B0 07 7F": the message's bytes in hex.
    inline std::string hexBytes (const juce::MidiMessage& m)
    {
        juce::String s;
        for (int k = 0; k < m.getRawDataSize(); ++k)
            s << (k > 0 ? " " : "") << juce::String::toHexString (m.getRawData()[k]).paddedLeft ('0', 2).toUpperCase();
        return s.toStdString();
    }

    // A component in a fresh profile, on an engine without a device, reading a
    // fake keyboard and recording what it sends.
    class MidiSwitchTest : public testsupport::ProfileTest
    {
    protected:
        void SetUp() override
        {
            ProfileTest::SetUp();
            ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
            engine = std::make_unique<AudioEngine>();
        }

        void TearDown() override
        {
            component.reset();
            // The trigger timers still waiting find the component gone and end.
            testsupport::pumpFor (250);
            engine.reset();
        }

        MidiSwitchComponent& make()
        {
            component = std::make_unique<MidiSwitchComponent> (*engine, keys,
                                                               [this] (const juce::MidiMessage& m) { sent.push_back (m); });
            return *component;
        }

        // What was sent since the last call, messages joined by " | ".
        std::string takeSent()
        {
            std::string s;
            for (auto& m : sent)
                s += (s.empty() ? "" : " | ") + hexBytes (m);
            sent.clear();
            return s;
        }

        // Types into the bank-name editor as the user does (its change
        // message arrives through the message loop).
        void typeBankName (const juce::String& text)
        {
            component->bankNameEditor.setText (text, true);
            testsupport::pumpUntil ([&] { return component->bankNames[component->currentBank] == text; }, 2000);
        }

        // The lamps of the first n pads of a bank, "1" lit and "0" dark.
        std::string lamps (int bank, int n) const
        {
            std::string s;
            for (int i = 0; i < n; ++i)
                s += component->lit[bank][i] ? '1' : '0';
            return s;
        }

        testsupport::ProgramLookAndFeel lookAndFeel;
        std::unique_ptr<AudioEngine> engine;
        FakeKeyboardState keys;
        std::vector<juce::MidiMessage> sent;
        std::unique_ptr<MidiSwitchComponent> component;
    };
}
