#include "persistence/PluginLibrary.h"

#include "persistence/PluginBlacklist.h"

#include "persistence/AppDataPaths.h"
#include "persistence/RefusedFiles.h"
#include "persistence/TextFiles.h"
#include "persistence/XmlFiles.h"
#include "platform/PlatformPaths.h"

#include <filesystem>
#include <string>
#include <unordered_set>

namespace
{
    // The top element of the framework's list.
    constexpr const char* knownPluginsTag = "KNOWNPLUGINS";

    // A path as the list keeps it: absolute and without a trailing separator.
    // Relative paths have no meaning for the program and give an empty string.
    juce::String normalisedFolderPath (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! juce::File::isAbsolutePath (trimmed))
            return {};
        return juce::File (trimmed).getFullPathName();
    }

    // The form of a normalised path under which equal folders compare equal.
    juce::String folderKey (const juce::String& normalised, bool ignoreCase)
    {
        return ignoreCase ? normalised.toLowerCase() : normalised;
    }

    bool holdsFolder (const juce::FileSearchPath& path, const juce::File& folder, bool ignoreCase)
    {
        const auto key = folderKey (folder.getFullPathName(), ignoreCase);
        for (int i = 0; i < path.getNumPaths(); ++i)
            if (folderKey (path[i].getFullPathName(), ignoreCase) == key)
                return true;
        return false;
    }

    // The folder's path with every link resolved, as UTF-8; empty when it
    // cannot be resolved (gone, or a link that leads nowhere).
    std::string realFolderPath (const juce::File& folder)
    {
        const auto* utf8 = folder.getFullPathName().toRawUTF8();
        std::error_code error;
        const auto real = std::filesystem::canonical (std::filesystem::path (std::u8string (reinterpret_cast<const char8_t*> (utf8))),
                                                      error);
        if (error)
            return {};
        const auto text = real.generic_u8string();
        return std::string (text.begin(), text.end());
    }

    // Folders whose entries are the system's own objects, not files: /proc
    // alone holds a link to the root for every process, and reading some
    // entries of /sys and /dev blocks. No plug-in lives there.
    bool isSystemObjectFolder (const std::string& realPath)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (realPath);
        return false;
       #else
        for (const std::string root : { "/proc", "/sys", "/dev" })
            if (realPath == root || realPath.rfind (root + "/", 0) == 0)
                return true;
        return false;
       #endif
    }

    // A file path as the scanner writes it into its marker is at most this long.
    constexpr int crashMarkerProbeBytes = 4096;

    // Whether the scanner's marker can really be written there now.
    bool canWriteCrashMarker (const juce::File& crashFile)
    {
        if (crashFile == juce::File())
            return false;

        // An empty file needs no room on the disk, so writing one proves nothing:
        // a full disk takes it, and the scanner's real marker (a file path) then
        // fails unseen. The check writes a whole block of text, more than any path
        // the scanner writes, and reads it back. It is removed before the scanner
        // is made, which would otherwise take its lines for crashed files.
        const auto probe = juce::String::repeatedString ("scan marker check ", crashMarkerProbeBytes / 18 + 1)
                               .substring (0, crashMarkerProbeBytes);
        juce::MemoryBlock back;
        const bool ok = textfile::writeAtomically (crashFile, probe, textfile::LineEnds::lf)
                        && textfile::readBytes (crashFile, back)
                        && back == juce::MemoryBlock (probe.toRawUTF8(), probe.getNumBytesAsUTF8());
        crashFile.deleteFile();
        return ok && ! crashFile.exists();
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

    // Linear in the file: duplicates are found through a set, not by a search
    // of the list for every line.
    std::unordered_set<std::string> seen;
    for (auto& line : juce::StringArray::fromLines (text))
    {
        if (auto path = normalisedFolderPath (line); path.isNotEmpty())
        {
            if (! seen.insert (folderKey (path, folderNamesIgnoreCase).toStdString()).second)
                continue;
            // More than the list keeps: the next save would drop the rest, so
            // the whole file is kept aside.
            if (vstFolders.size() >= maxVstFolders)
            {
                refusedfile::refuseSettingsFile (getVstFoldersFile(),
                                                 juce::String::fromUTF8 ("フォルダが多すぎるため最初の ")
                                                     + juce::String (maxVstFolders) + juce::String::fromUTF8 (" 件だけ読み込みました。"));
                return;
            }
            vstFolders.add (path);
        }
    }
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
    const bool listed = vstFolders.contains (normalised, folderNamesIgnoreCase);
    if (vstFolders.size() >= maxVstFolders && ! listed)
        return false;

    if (! listed)
        vstFolders.add (normalised);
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
        if (dir.isDirectory() && ! holdsFolder (path, dir, folderNamesIgnoreCase))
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
    if (xml == nullptr || ! xmlfile::writeFile (*xml, file))
        return false;
    markListSaved();
    return true;
}

void PluginLibrary::loadPluginList()
{
    const auto file = getPluginListFile();
    std::unique_ptr<juce::XmlElement> xml;
    juce::String reason;
    // The blacklist lives only here: a file that is not a list the program
    // wrote (damaged, oversized, another document) goes aside before a scan
    // saves over it, and the list stays as it is.
    if (xmlfile::readDocument (file, maxPluginListBytes, knownPluginsTag, xml, reason) == xmlfile::FileRead::refused)
        refusedfile::refuseSettingsFile (file, reason);
    if (xml == nullptr)
        return;

    // The list puts each type it is given in front of the others, so hand it
    // the saved types last to first: the list then comes back in the saved
    // order (which decides among several matching plug-ins).
    // The children form a linked list: taking each from the front and putting
    // it in front of the others reverses them in one pass (removing or
    // appending in the middle would walk the list every time).
    // The framework's list reads only its own tag, in this case.
    juce::XmlElement reversed (knownPluginsTag);
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        reversed.setAttribute (xml->getAttributeName (i), xml->getAttributeValue (i));
    juce::Array<juce::XmlElement*> blacklisted;
    while (auto* e = xml->getFirstChildElement())
    {
        xml->removeChildElement (e, false);
        if (e->hasTagName ("BLACKLISTED"))
            blacklisted.add (e);
        else
            reversed.prependChildElement (e);
    }
    for (int i = blacklisted.size(); --i >= 0;)
        reversed.prependChildElement (blacklisted.getUnchecked (i));

    knownPlugins.recreateFromXml (reversed);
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
    // Every folder is entered once, by its real path: a link back to a folder
    // the walk is already inside (or has been through) would make it endless.
    std::unordered_set<std::string> entered;
    std::function<void (const juce::File&)> walk = [&] (const juce::File& folder)
    {
        const auto real = realFolderPath (folder);
        if (real.empty() || isSystemObjectFolder (real) || ! entered.insert (real).second)
            return;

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
    takeOverCrashMarker (crashFile);
    dropBlacklistedTypes (knownPlugins);

    // Without a marker a plug-in that crashes the scan would crash every start
    // unseen: files that the scan would load are then skipped.
    crashMarkerWritable = canWriteCrashMarker (crashFile);
    skippedForNoMarker.clear();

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
    filesToScan = files;
    nextFileIndex = files.size();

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

    // The scanner works through its list from the back; filesToScan mirrors it.
    const auto next = juce::isPositiveAndBelow (nextFileIndex - 1, filesToScan.size()) ? filesToScan[nextFileIndex - 1]
                                                                                         : juce::String();
    --nextFileIndex;

    const bool wouldLoad = next.isNotEmpty() && ! knownPlugins.getBlacklistedFiles().contains (next)
                           && ! (skipKnownFiles && knownPlugins.isListingUpToDate (next, *findVst3Format()));
    bool more = false;
    if (! crashMarkerWritable && wouldLoad)
    {
        skippedForNoMarker.add (next);
        nameBeingScanned = juce::File (next).getFileName();
        more = scanner->skipNextFile();
    }
    else
    {
        more = scanner->scanNextFile (skipKnownFiles, nameBeingScanned);
    }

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
    filesToScan.clear();
    nextFileIndex = 0;
    return savePluginList();
}

juce::String PluginLibrary::getScanStatus() const
{
    if (skippedForNoMarker.isEmpty())
        return {};
    juce::StringArray names;
    for (auto& file : skippedForNoMarker)
        names.add (juce::File (file).getFileName());
    return juce::String::fromUTF8 ("スキャン記録ファイル（scan_crash.tmp）を書き込めないため、"
                                   "新しいプラグインを読み込みませんでした: ")
           + names.joinIntoString (", ");
}

void PluginLibrary::takeOverCrashMarker (const juce::File& crashFile)
{
    if (crashFile == juce::File() || ! crashFile.exists() || crashFile.isDirectory())
        return;

    // The framework's scanner reads the marker with a blocking read and
    // blacklists each line with a search of the whole blacklist: a pipe in its
    // place would hang the start, a huge file take minutes. The marker names
    // at most the few files of one scan step, so only the first lines count.
    juce::MemoryBlock bytes;
    bool changed = false;
    if (textfile::readBytes (crashFile, bytes))
    {
        const auto lines = juce::StringArray::fromLines (textfile::textFromBytes (bytes));
        int taken = 0;
        for (auto& line : lines)
        {
            const auto file = line.trim();
            if (file.isEmpty())
                continue;
            if (++taken > maxCrashMarkerLines)
                break;
            if (! knownPlugins.getBlacklistedFiles().contains (file))
            {
                knownPlugins.addToBlacklist (file);
                changed = true;
            }
        }
    }

    // The blacklist holds the marker's content now; it is saved, without the
    // types of those files, before the marker goes, so that a crash during
    // this scan cannot lose it.
    if (changed)
    {
        dropBlacklistedTypes (knownPlugins);
        savePluginList();
    }
    crashFile.deleteFile();
}

namespace
{
    // A path may be spelt with a trailing separator on one side.
    bool isOnBlacklist (const juce::StringArray& blacklist, const juce::String& file)
    {
        if (file.isEmpty())
            return false;
        const bool isPath = juce::File::isAbsolutePath (file);
        for (const auto& entry : blacklist)
            if (entry == file || (isPath && juce::File::isAbsolutePath (entry) && juce::File (entry) == juce::File (file)))
                return true;
        return false;
    }
}

bool isBlacklistedType (const juce::KnownPluginList& list, const juce::PluginDescription& type)
{
    return isOnBlacklist (list.getBlacklistedFiles(), type.fileOrIdentifier);
}

juce::Array<juce::PluginDescription> loadableTypes (const juce::KnownPluginList& list)
{
    // Both copies are made under the list's lock: a scan may be writing it.
    auto types = list.getTypes();
    const auto blacklist = list.getBlacklistedFiles();
    types.removeIf ([&] (const juce::PluginDescription& t) { return isOnBlacklist (blacklist, t.fileOrIdentifier); });
    return types;
}

void dropBlacklistedTypes (juce::KnownPluginList& list)
{
    const auto blacklist = list.getBlacklistedFiles();
    if (blacklist.isEmpty())
        return;
    for (const auto& type : list.getTypes())
        if (isOnBlacklist (blacklist, type.fileOrIdentifier))
            list.removeType (type);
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
