/*
 * Works out the program's folders from the system. The profile override, read once from the
 * environment, replaces the application-data and documents roots; the program-files and VST3
 * folders come from the platform alone. An empty File stands for a folder that cannot be named.
 */
#include "platform/PlatformPaths.h"

#include <cstdlib>

namespace platform
{
    // The first call fixes the result for the process, so a later change to the environment has no
    // effect.
    juce::File profileOverrideRoot()
    {
        // Read once: the folders must not move while the program runs.
        static const juce::File root = []
        {
            const char* value = std::getenv ("MORVADE_PROFILE_DIR");
            // An unset, empty or relative value turns the override off, and the function gives an
            // empty File.
            if (value == nullptr || *value == 0 || ! juce::File::isAbsolutePath (value))
                return juce::File();
            return juce::File (juce::String::fromUTF8 (value));
        }();
        return root;
    }

    juce::File userAppDataBase()
    {
        // With an override the result is always "<root>/appdata", whether or not that folder
        // exists.
        if (auto root = profileOverrideRoot(); root != juce::File())
            return root.getChildFile ("appdata");

        auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
        // An empty path or the filesystem root counts as not known, so nothing is ever placed
        // directly under "/".
        if (dir.getFullPathName().isEmpty() || dir == juce::File ("/"))
            return {};
        return dir;
    }

    juce::File userDocumentsFolder()
    {
        if (auto root = profileOverrideRoot(); root != juce::File())
            return root.getChildFile ("documents");

        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    juce::File programFilesFolder()
    {
       #if JUCE_WINDOWS
        return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory);
       #else
        // Callers get an empty File on every non-Windows platform.
        return {};
       #endif
    }

    juce::File userVst3Folder()
    {
       #if JUCE_WINDOWS
        // The per-user folder that VST3 installers use on Windows.
        auto local = juce::File::getSpecialLocation (juce::File::windowsLocalAppData);
        // No local application-data folder gives an empty File rather than a relative
        // "Programs/Common/VST3".
        if (local == juce::File())
            return {};
        return local.getChildFile ("Programs").getChildFile ("Common").getChildFile ("VST3");
       #else
        auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        return home.getChildFile (".vst3");
       #endif
    }
}
