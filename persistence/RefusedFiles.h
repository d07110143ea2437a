#pragma once

#include <juce_core/juce_core.h>

// A session, band or settings file that the program will not read (too big,
// damaged, holding more than the program keeps) must not be replaced by the
// next save: the user's work is in it. It is moved aside, next to itself,
// under a name that says what happened, and the user is told that name.
namespace refusedfile
{
    // The name a refused file gets: "<name>.refused-<date and time><extension>",
    // e.g. "session.refused-2026-12-14_16-40-00.xml", with "-2", "-3" ... added
    // to the date when that name is taken.
    juce::File nameFor (const juce::File& file, juce::Time when);

    // Renames the file to nameFor (file, now); returns where it went, or an
    // empty File when it could not be moved (a read-only folder: then no save
    // can replace it either).
    juce::File moveAside (const juce::File& file);

    // What the user is told after `reason`: where the file went, or that it
    // stayed where it was.
    juce::String describe (const juce::File& original, const juce::File& keptAs, const juce::String& reason);

    // Settings files have no dialog of their own: what became of each one
    // refused since the start is kept here for the main window's notice.
    // Moves the file aside and notes "<file name>: <reason>" with where it went.
    void refuseSettingsFile (const juce::File& file, const juce::String& reason);
    juce::StringArray settingsNotes();
}
