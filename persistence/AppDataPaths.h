#pragma once

#include <juce_core/juce_core.h>

// The application-data folder "MORVADE" and the fixed path of every settings
// file in it. None of these creates a folder. When the system gives no
// application-data base, every path is an empty File and writes fail.
juce::File getAppDataFolder();
juce::File getAppDataFile (const juce::String& name);

juce::File getSessionFile();
juce::File getVstFoldersFile();
juce::File getStreamGainFile();
juce::File getStreamDeviceFile();
juce::File getPlayRamFile();
juce::File getPluginListFile();
juce::File getScanCrashFile();

// "MORVADE Rec" in the user's documents folder: the root of the take folders.
juce::File getRecordingsRoot();
// "MORVADE Bands" in the user's documents folder.
juce::File getBandsFolder();
