#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The framework's own dialogs (the audio/MIDI device selector, the file
// chooser that Linux shows, a text box's context menu) take their texts
// through juce::LocalisedStrings. This program speaks Japanese throughout, so
// they get a Japanese set, kept here as a plain table of the texts those
// dialogs show.
namespace frameworktexts
{
    struct Translation
    {
        const char* original;    // the framework's English text, exactly as it asks for it
        const char* japanese;    // UTF-8
    };

    // The table, in no particular order.
    const std::vector<Translation>& table();

    // The table in the framework's translation-file form.
    juce::String asTranslationFile();

    // Makes the table the framework's current translation set. Message thread,
    // before the first window opens.
    void install();
}
