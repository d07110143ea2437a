/*
 * Builds every fixed settings path under the MORVADE folder in the platform's application-data
 * base, and two folders under the user's documents folder. An empty base is passed on as an empty
 * File at each step, so callers can test the result against juce::File(). Paths are worked out
 * afresh on every call.
 */
#include "persistence/AppDataPaths.h"

#include "platform/PlatformPaths.h"

juce::File getAppDataFolder()
{
    auto base = platform::userAppDataBase();
    if (base == juce::File())
        return {};
    return base.getChildFile ("MORVADE");
}

juce::File getAppDataFile (const juce::String& name)
{
    auto folder = getAppDataFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile (name);
}

juce::File getSessionFile()      { return getAppDataFile ("session.xml"); }
juce::File getVstFoldersFile()   { return getAppDataFile ("vst_folders.txt"); }
juce::File getStreamGainFile()   { return getAppDataFile ("stream_gain.txt"); }
juce::File getStreamDeviceFile() { return getAppDataFile ("stream_device.txt"); }
juce::File getPlayRamFile()      { return getAppDataFile ("play_ram.txt"); }
juce::File getPluginListFile()   { return getAppDataFile ("plugins.xml"); }
juce::File getScanCrashFile()    { return getAppDataFile ("scan_crash.tmp"); }

// The documents folder is used as the platform returns it, without the empty-File check the
// application-data paths make.
juce::File getRecordingsRoot()
{
    return platform::userDocumentsFolder().getChildFile ("MORVADE Rec");
}

juce::File getBandsFolder()
{
    return platform::userDocumentsFolder().getChildFile ("MORVADE Bands");
}
