#pragma once

#include "platform/KeyboardState.h"

#include <map>

// A keyboard in memory: a layout (character -> key code) and the keys a test
// holds down. Counts its readings, so a test can tell whether keys were read.
class FakeKeyboardState final : public platform::KeyboardState
{
public:
    // A layout where every printable ASCII character has a key of its own
    // (letters share one key for both cases).
    FakeKeyboardState()
    {
        for (juce::juce_wchar c = 0x20; c <= 0x7e; ++c)
            layout[juce::CharacterFunctions::toLowerCase (c)] = 8 + (int) juce::CharacterFunctions::toLowerCase (c) % 240;
    }

    KeyCode keyCodeFor (juce::juce_wchar character) override
    {
        const auto found = layout.find (juce::CharacterFunctions::toLowerCase (character));
        return found != layout.end() ? found->second : 0;
    }

    Snapshot readKeys() override
    {
        ++reads;
        return held;
    }

    void hold (char character, bool down = true)
    {
        const auto key = keyCodeFor ((juce::juce_wchar) character);
        if (key > 0)
            held.down[(size_t) key] = down;
    }

    void release (char character) { hold (character, false); }

    std::map<juce::juce_wchar, KeyCode> layout;
    Snapshot held;
    int reads = 0;
};
