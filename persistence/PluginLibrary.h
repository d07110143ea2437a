#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The engine's side of the VST3 plug-ins: the format manager, the list of known
// plug-in types with its blacklist (saved as "plugins.xml"), the user's extra VST
// folders ("vst_folders.txt") and the plug-in scan, cut into one-file steps so
// that the message thread can run it between other work. Message thread only.
//
// A scan records the file it is about to load in "scan_crash.tmp" and removes it
// afterwards; a file still named there when the next scan starts crashed the
// program and goes on the blacklist, so that scan gets past it.
class PluginLibrary
{
public:
    // Searches the VST3 format's own default folders before the user's folders.
    PluginLibrary();
    // Searches `defaultLocations` in place of the format's default folders
    // (tests use this to keep the machine's installed plug-ins out of a scan).
    explicit PluginLibrary (const juce::FileSearchPath& defaultLocations);
    ~PluginLibrary();

    // Settings file "vst_folders.txt": one absolute folder path a line.
    // Reading drops empty lines, relative paths and duplicates; whether the
    // folders exist is not checked here.
    void loadVstFolders();
    // Returns whether the file was written (a failed write keeps the old file).
    bool saveVstFolders();
    // Adds an existing folder (unless listed) and saves the list; returns false
    // and writes nothing when the path is not an existing folder.
    bool addVstFolder (const juce::String& path);
    // Removes one entry and saves the list; an index out of range changes
    // nothing and returns false.
    bool removeVstFolder (int index);

    // The default folders, then every listed folder that exists, each once.
    juce::FileSearchPath getPluginSearchPath() const;
    // Where the user is told to put plug-ins; it need not exist.
    juce::File getDefaultVst3Folder() const;

    // Writes "plugins.xml" (types in list order, then the blacklist). Returns
    // false, keeping the previous file, when the write fails or the
    // application-data folder is unknown.
    bool savePluginList();
    // Rebuilds the list from "plugins.xml"; a missing file leaves the list as
    // it is, and so does one that is refused (moved aside and noted, see
    // refusedfile::refuseSettingsFile).
    void loadPluginList();

    // Starts a scan. rescanAll clears the types and the blacklist, so every
    // file gets another try (the crash marker still applies); otherwise the
    // saved list is loaded and only files it does not hold up to date are
    // scanned. False when there is no VST3 format.
    bool startPluginScan (bool rescanAll);
    // Scans the next file; true while files remain. progress is 0...1.
    // The list is saved after every fourth file when it changed since it was
    // last saved or loaded (stepping over known files changes nothing, and
    // writing the same list again would give the same file).
    bool scanNextPlugin (juce::String& nameBeingScanned, float& progress);
    // Ends the scan and saves the list; returns whether the save succeeded.
    bool finishPluginScan();
    // What the last scan could not do, for the user: the files it did not load
    // because the crash marker could not be written (read-only application
    // data). Empty when nothing was left out.
    juce::String getScanStatus() const;

    // Far above real use; a longer "vst_folders.txt" is read up to here and
    // moved aside whole, so that saving the shorter list loses nothing.
    static constexpr int maxVstFolders = 1024;
    static constexpr size_t maxPluginListBytes = 64u << 20;
    static constexpr int maxCrashMarkerLines = 64;

    juce::AudioPluginFormatManager formatManager;   // the VST3 format only
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<juce::PluginDirectoryScanner> scanner;   // null when no scan runs
    int scannedFileCount = 0;
    bool skipKnownFiles = true;
    juce::StringArray vstFolders;   // normalised absolute paths, in the order added
    // Two folder paths name the same folder as the file system compares names:
    // ignoring case on Windows ("C:\VST" and "c:\vst" are one folder), exactly
    // on Linux. Tests set it to check the other system's rule.
    bool folderNamesIgnoreCase = ! juce::File::areFileNamesCaseSensitive();

private:
    // Notes every change of the known list. The list announces its changes
    // asynchronously; listChangedSinceSave delivers a pending one first.
    struct ChangeWatcher : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { changed = true; }
        bool changed = true;   // nothing saved yet
    };

    bool listChangedSinceSave();
    void markListSaved();

    // Puts the files named by "scan_crash.tmp" on the blacklist and removes
    // the marker, reading it safely (see the .cpp).
    void takeOverCrashMarker (const juce::File& crashFile);

    juce::AudioPluginFormat* findVst3Format() const;
    juce::StringArray listPluginFiles (juce::AudioPluginFormat& format) const;

    juce::FileSearchPath defaultLocations;
    ChangeWatcher listWatcher;
    bool crashMarkerWritable = true;
    juce::StringArray filesToScan;          // the scanner's list, scanned from the back
    int nextFileIndex = 0;
    juce::StringArray skippedForNoMarker;

    JUCE_DECLARE_NON_COPYABLE (PluginLibrary)
};

// One tick of a running scan: calls scanNextFile until it returns false or
// budgetMs have passed since the tick began (checked after each file, so at
// least one file is scanned and a slow file ends the tick). Returns the last
// call's result: true while files remain.
bool runPluginScanTick (const std::function<bool()>& scanNextFile, double budgetMs = 50.0);
