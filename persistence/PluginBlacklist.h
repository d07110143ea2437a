#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The blacklist of the known plug-in list as the program applies it: a
// plug-in whose file crashed a scan is never offered, inserted or restored,
// even where the list still holds a type of it (saved before the crash, or
// read from an older "plugins.xml").

// Whether the type's file is on the list's blacklist.
bool isBlacklistedType (const juce::KnownPluginList& list, const juce::PluginDescription& type);

// The known types whose files are not blacklisted, in the list's order; what
// the user may choose from.
juce::Array<juce::PluginDescription> loadableTypes (const juce::KnownPluginList& list);

// Removes from the list the types of blacklisted files, so that the saved
// list keeps no type of a plug-in that crashed a scan.
void dropBlacklistedTypes (juce::KnownPluginList& list);
