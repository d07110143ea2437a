#pragma once

#include <juce_core/juce_core.h>

// The folders the operating system gives the program. Every file of the program
// is reached from these; nothing else asks the system for a folder.
//
// The environment variable MORVADE_PROFILE_DIR, read once per process, moves the
// application-data and documents roots into "<dir>/appdata" and "<dir>/documents".
// Tests and the demo profile of the run command use it; users never need it.
namespace platform
{
    // Base of the per-user application-data folders (~/.config on Linux, the
    // roaming application data on Windows).
    // An empty File when the system cannot say.
    juce::File userAppDataBase();

    // The user's documents folder; takes and band files live below it.
    juce::File userDocumentsFolder();

    // The system's program-files folder ("C:\Program Files" on Windows, for a
    // 64-bit program); none on Linux.
    juce::File programFilesFolder();

    // The per-user VST3 folder (~/.vst3 on Linux, "Programs\Common\VST3" in the
    // local application data on Windows), whether or not it exists.
    juce::File userVst3Folder();

    // The profile root set by MORVADE_PROFILE_DIR, or an empty File.
    juce::File profileOverrideRoot();
}
