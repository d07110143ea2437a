#include "persistence/PluginLibrary.h"

#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "platform/PlatformPaths.h"

namespace
{
    // A path as the list keeps it: absolute and without a trailing separator.
    // Relative paths have no meaning for the program and give an empty string.
    juce::String normalisedFolderPath (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! juce::File::isAbsolutePath (trimmed))
            return {};
        return juce::File (trimmed).getFullPathName();
    }

    // Folder names compare exactly: Linux file names are case-sensitive.
    bool holdsFolder (const juce::FileSearchPath& path, const juce::File& folder)
    {
        for (int i = 0; i < path.getNumPaths(); ++i)
            if (path[i] == folder)
                return true;
        return false;
    }

    juce::Array<juce::File> sortedChildren (const juce::File& folder)
    {
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                               juce::File::FollowSymlinks::noCycles);
        std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compare (b.getFileName()) < 0;
        });
        return children;
    }
}

PluginLibrary::PluginLibrary()
    : PluginLibrary (juce::VST3PluginFormat().getDefaultLocationsToSearch())
{
}

PluginLibrary::PluginLibrary (const juce::FileSearchPath& locations)
    : defaultLocations (locations)
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    knownPlugins.addChangeListener (&listWatcher);
}

PluginLibrary::~PluginLibrary()
{
    knownPlugins.removeChangeListener (&listWatcher);
}

bool PluginLibrary::listChangedSinceSave()
{
    knownPlugins.dispatchPendingMessages();
    return listWatcher.changed;
}

void PluginLibrary::markListSaved()
{
    knownPlugins.dispatchPendingMessages();
    listWatcher.changed = false;
}

void PluginLibrary::loadVstFolders()
{
    vstFolders.clear();

    juce::String text;
    if (! textfile::readTrimmed (getVstFoldersFile(), text))
        return;

    for (auto& line : juce::StringArray::fromLines (text))
        if (auto path = normalisedFolderPath (line); path.isNotEmpty())
            vstFolders.addIfNotAlreadyThere (path, false);
}

bool PluginLibrary::saveVstFolders()
{
    return textfile::writeAtomically (getVstFoldersFile(), vstFolders.joinIntoString ("\r\n"));
}

bool PluginLibrary::addVstFolder (const juce::String& path)
{
    const auto normalised = normalisedFolderPath (path);
    if (normalised.isEmpty() || ! juce::File (normalised).isDirectory())
        return false;

    vstFolders.addIfNotAlreadyThere (normalised, false);
    return saveVstFolders();
}

bool PluginLibrary::removeVstFolder (int index)
{
    if (! juce::isPositiveAndBelow (index, vstFolders.size()))
        return false;

    vstFolders.remove (index);
    return saveVstFolders();
}

juce::FileSearchPath PluginLibrary::getPluginSearchPath() const
{
    auto path = defaultLocations;
    for (auto& folder : vstFolders)
    {
        const juce::File dir (folder);
        if (dir.isDirectory() && ! holdsFolder (path, dir))
            path.add (dir);
    }
    return path;
}

juce::File PluginLibrary::getDefaultVst3Folder() const
{
    if (auto programFiles = platform::programFilesFolder(); programFiles != juce::File())
        return programFiles.getChildFile ("Common Files").getChildFile ("VST3");
    if (defaultLocations.getNumPaths() > 0)
        return defaultLocations[0];
    return {};
}

bool PluginLibrary::savePluginList()
{
    const auto file = getPluginListFile();
    const auto folder = getAppDataFolder();
    if (file == juce::File() || folder == juce::File() || ! folder.createDirectory())
        return false;

    // createXml holds the list's lock while it copies the types.
    const auto xml = knownPlugins.createXml();
    if (xml == nullptr || ! xml->writeTo (file))
        return false;
    markListSaved();
    return true;
}

void PluginLibrary::loadPluginList()
{
    const auto file = getPluginListFile();
    if (! file.existsAsFile())
        return;
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return;

    // The list puts each type it is given in front of the others, so hand it
    // the saved types last to first: the list then comes back in the saved
    // order (which decides among several matching plug-ins).
    juce::Array<juce::XmlElement*> types;
    for (auto* e : xml->getChildIterator())
        if (! e->hasTagName ("BLACKLISTED"))
            types.add (e);
    for (auto* e : types)
        xml->removeChildElement (e, false);
    for (int i = types.size(); --i >= 0;)
        xml->addChildElement (types.getUnchecked (i));

    knownPlugins.recreateFromXml (*xml);
    // The list now holds what the file holds.
    markListSaved();
}

juce::AudioPluginFormat* PluginLibrary::findVst3Format() const
{
    for (auto* format : formatManager.getFormats())
        if (format->getName() == "VST3")
            return format;
    return nullptr;
}

juce::StringArray PluginLibrary::listPluginFiles (juce::AudioPluginFormat& format) const
{
    // The same walk as the format's own search, but with each folder's entries
    // in name order, so that the scan (and with it the order of the known list)
    // does not depend on the order in which the file system lists them.
    auto path = getPluginSearchPath();
    path.removeRedundantPaths();

    juce::StringArray files;
    std::function<void (const juce::File&)> walk = [&] (const juce::File& folder)
    {
        for (auto& child : sortedChildren (folder))
        {
            if (format.fileMightContainThisPluginType (child.getFullPathName()))
                files.add (child.getFullPathName());
            else if (child.isDirectory())
                walk (child);
        }
    };
    for (int i = 0; i < path.getNumPaths(); ++i)
        walk (path[i]);
    return files;
}

bool PluginLibrary::startPluginScan (bool rescanAll)
{
    if (rescanAll)
    {
        // The blacklist goes too: otherwise a plug-in that once crashed a scan
        // could never come back. The crash marker below still applies.
        knownPlugins.clear();
        knownPlugins.clearBlacklistedFiles();
    }
    else
    {
        loadPluginList();
    }
    skipKnownFiles = ! rescanAll;

    auto* format = findVst3Format();
    if (format == nullptr)
        return false;

    const auto crashFile = getScanCrashFile();
    if (crashFile != juce::File())
        crashFile.getParentDirectory().createDirectory();

    // The scanner would walk the folders itself when it is made; it gets none,
    // and the one sorted walk below hands it the files. It puts the files
    // named in the crash marker on the blacklist when it is given the list.
    scanner.reset();
    scanner = std::make_unique<juce::PluginDirectoryScanner> (knownPlugins, *format, juce::FileSearchPath(),
                                                              true, crashFile, false);

    // It scans its list from the back; reverse the name order so that files
    // are scanned in it.
    auto files = listPluginFiles (*format);
    std::reverse (files.begin(), files.end());
    scanner->setFilesOrIdentifiersToScan (files);

    scannedFileCount = 0;
    return true;
}

bool PluginLibrary::scanNextPlugin (juce::String& nameBeingScanned, float& progress)
{
    if (scanner == nullptr)
    {
        progress = 1.0f;
        return false;
    }

    const bool more = scanner->scanNextFile (skipKnownFiles, nameBeingScanned);

    // The scanner's own figure divides by the file count, which is 0 for an
    // empty scan.
    const float reported = scanner->getProgress();
    progress = std::isfinite (reported) ? juce::jlimit (0.0f, 1.0f, reported) : 1.0f;

    if (++scannedFileCount % 4 == 0 && listChangedSinceSave())
        savePluginList();

    return more;
}

bool PluginLibrary::finishPluginScan()
{
    scanner.reset();
    return savePluginList();
}

bool runPluginScanTick (const std::function<bool()>& scanNextFile, double budgetMs)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        if (! scanNextFile())
            return false;
        if (juce::Time::getMillisecondCounterHiRes() - start >= budgetMs)
            return true;
    }
}
