#include "persistence/AppDataPaths.h"
#include "tests/persistence/ScanTestHelpers.h"

#include "tests/persistence/NamedPipe.h"
#include "tests/support/FileSizeLimit.h"

#include <csignal>
#include <map>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ProfileTest;

namespace
{
    // Files are scanned in name order; the list keeps the newest type first.
    const juce::StringArray scannable { "Test Bridge Multiout", "Test Bridge Send", "Test Gain", "Test Synth" };
    const juce::StringArray listed { "Test Synth", "Test Gain", "Test Bridge Send", "Test Bridge Multiout" };

    juce::StringArray namesOf (const juce::KnownPluginList& list)
    {
        juce::StringArray names;
        for (auto& type : list.getTypes())
            names.add (type.name);
        return names;
    }

    struct SavedList
    {
        juce::StringArray names, blacklisted;
    };

    SavedList readSavedList()
    {
        SavedList saved;
        if (auto xml = juce::parseXML (getPluginListFile()))
            for (auto* e : xml->getChildIterator())
                (e->hasTagName ("BLACKLISTED") ? saved.blacklisted : saved.names)
                    .add (e->getStringAttribute (e->hasTagName ("BLACKLISTED") ? "id" : "name"));
        return saved;
    }

    // How a scan in a process of its own ended.
    struct ChildResult
    {
        bool exited = false;
        int exitCode = -1;
        int signal = 0;
    };

    ChildResult runScanChild (bool rescanAll)
    {
        const pid_t pid = fork();
        if (pid == 0)
        {
            // The crash is expected: no core file.
            rlimit noCore { 0, 0 };
            setrlimit (RLIMIT_CORE, &noCore);
            const char* path = MORVADE_SCAN_CHILD;
            execl (path, path, rescanAll ? "rescan-all" : "scan", (char*) nullptr);
            _exit (127);
        }

        ChildResult result;
        int status = 0;
        if (pid < 0 || waitpid (pid, &status, 0) != pid)
            return result;
        if (WIFEXITED (status))
        {
            result.exited = true;
            result.exitCode = WEXITSTATUS (status);
        }
        else if (WIFSIGNALED (status))
        {
            result.signal = WTERMSIG (status);
        }
        return result;
    }

    juce::StringArray crashMarkerLines()
    {
        juce::StringArray lines;
        getScanCrashFile().readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
}

class PluginScan : public ProfileTest
{
protected:
    PluginLibrary library { juce::FileSearchPath() };
    juce::String name;
    float progress = -1.0f;
};

TEST_F (PluginScan, FourFilesAreScannedInNameOrderAndSavedAfterTheFourthAndAtTheEnd)
{
    library.vstFolders = { scantest::folderWith ("four", { "Test Synth", "Test Gain", "Test Bridge Send",
                                                           "Test Bridge Multiout" }).getFullPathName() };
    ASSERT_TRUE (library.startPluginScan (true));
    EXPECT_EQ (library.scannedFileCount, 0);
    EXPECT_FALSE (library.skipKnownFiles);

    juce::StringArray scannedNames;
    for (int step = 1; step <= 4; ++step)
    {
        const bool more = library.scanNextPlugin (name, progress);
        scannedNames.add (juce::File (name).getFileNameWithoutExtension());   // the scanner names the file
        EXPECT_EQ (more, step < 4) << step;
        EXPECT_FLOAT_EQ (progress, (float) step / 4.0f) << step;
        EXPECT_EQ (getPluginListFile().existsAsFile(), step == 4) << "after file " << step;
    }
    EXPECT_EQ (scannedNames, scannable);
    EXPECT_EQ (readSavedList().names, listed);

    ASSERT_TRUE (getPluginListFile().deleteFile());
    ASSERT_TRUE (library.finishPluginScan());
    EXPECT_EQ (library.scanner, nullptr);
    EXPECT_EQ (readSavedList().names, listed);
    EXPECT_EQ (namesOf (library.knownPlugins), listed);

    // The program finds its two bridges by these names.
    for (auto& type : library.knownPlugins.getTypes())
    {
        const auto lower = type.name.toLowerCase();
        const bool multiout = lower.contains ("multiout");
        const bool send = lower.contains ("bridge") && ! multiout;
        EXPECT_EQ (multiout, type.name == "Test Bridge Multiout") << type.name;
        EXPECT_EQ (send, type.name == "Test Bridge Send") << type.name;
        EXPECT_EQ (type.isInstrument, type.name == "Test Synth") << type.name;
        EXPECT_EQ (type.pluginFormatName, "VST3");
    }
}

// A large plug-in folder costs its walk on the message thread at every start:
// a scan's start lists each folder once.
TEST_F (PluginScan, AScanStartWalksEachFolderOnce)
{
    const auto folder = scantest::folderWith ("walked", { "Test Gain", "Test Synth" });
    auto nested = folder.getChildFile ("nested");
    ASSERT_TRUE (nested.createDirectory());
    library.vstFolders = { folder.getFullPathName() };

    for (const bool rescanAll : { false, true })
    {
        // Opening a watched folder (to list it) raises IN_OPEN on its watch.
        const int watcher = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (watcher, 0);
        const int top = inotify_add_watch (watcher, folder.getFullPathName().toRawUTF8(), IN_OPEN);
        const int inner = inotify_add_watch (watcher, nested.getFullPathName().toRawUTF8(), IN_OPEN);
        ASSERT_GE (top, 0);
        ASSERT_GE (inner, 0);

        ASSERT_TRUE (library.startPluginScan (rescanAll));

        std::map<int, int> opens;
        alignas (inotify_event) char events[4096];
        for (ssize_t got; (got = read (watcher, events, sizeof (events))) > 0;)
            for (char* p = events; p < events + got;)
            {
                const auto* e = reinterpret_cast<const inotify_event*> (p);
                if ((e->mask & IN_OPEN) != 0 && e->len == 0)   // the folder itself, not a child
                    ++opens[e->wd];
                p += sizeof (inotify_event) + e->len;
            }
        close (watcher);

        EXPECT_EQ (opens[top], 1) << (rescanAll ? "full rescan" : "start-up scan");
        EXPECT_EQ (opens[inner], 1) << (rescanAll ? "full rescan" : "start-up scan");
        EXPECT_EQ (scantest::scanToEnd (library, rescanAll), 2);
    }
}

// A folder with a link back into itself, or a system folder such as /proc
// (which links to the root once per process), would keep the scan's walk going
// for hours.
TEST_F (PluginScan, TheWalkKeepsOutOfLinkCyclesAndSystemFolders)
{
    auto withLink = [] (const char* folderName, const char* linkPath, std::function<juce::File (const juce::File&)> target)
    {
        const auto folder = scantest::folderWith (folderName, { "Test Gain" });
        const auto link = folder.getChildFile (linkPath);
        link.getParentDirectory().createDirectory();
        EXPECT_TRUE (target (folder).createSymbolicLink (link, true)) << linkPath;
        return juce::StringArray (folder.getFullPathName());
    };

    struct Case { const char* what; std::function<juce::StringArray()> folders; int types; };
    const Case cases[] = {
        { "a link to the folder itself", [&] { return withLink ("self", "again", [] (auto& f) { return f; }); }, 1 },
        { "a link to the folder above",  [&] { return withLink ("above", "a/b/up", [] (auto& f) { return f; }); }, 1 },
        { "two links, each to the other's folder", [&]
          {
              auto folders = withLink ("ping", "to-pong", [] (auto& f) { return f.getSiblingFile ("pong"); });
              const auto pong = testsupport::profileRoot().getChildFile ("pong");
              pong.createDirectory();
              EXPECT_TRUE (pong.getSiblingFile ("ping").createSymbolicLink (pong.getChildFile ("to-ping"), true));
              return folders;
          }, 1 },
        { "a link to /proc beside a plug-in", [&] { return withLink ("proc-link", "proc", [] (auto&) { return juce::File ("/proc"); }); }, 1 },
        { "/proc as a VST folder", [] { return juce::StringArray ("/proc"); }, 0 },
        { "/sys as a VST folder",  [] { return juce::StringArray ("/sys"); }, 0 },
        { "/dev as a VST folder",  [] { return juce::StringArray ("/dev"); }, 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.vstFolders = c.folders();
        ASSERT_TRUE (library.startPluginScan (true));
        // One file each at most: more means the walk went round a link.
        int steps = 0;
        for (bool more = true; more && steps < 10; ++steps)
            more = library.scanNextPlugin (name, progress);
        library.finishPluginScan();
        ASSERT_LE (steps, 1) << "the walk found the plug-in more than once";
        EXPECT_EQ (library.knownPlugins.getNumTypes(), c.types);
    }
}

TEST_F (PluginScan, AScanThatIsNotFullSkipsFilesTheSavedListHoldsUpToDate)
{
    library.vstFolders = { scantest::folderWith ("two", { "Test Gain", "Test Synth" }).getFullPathName() };
    ASSERT_EQ (scantest::scanToEnd (library, true), 2);

    struct Case { bool rescanAll; bool namesReported; };
    for (auto c : { Case { false, false }, Case { true, true } })
    {
        PluginLibrary again { juce::FileSearchPath() };
        again.vstFolders = library.vstFolders;
        ASSERT_TRUE (again.startPluginScan (c.rescanAll));
        EXPECT_EQ (again.skipKnownFiles, ! c.rescanAll);
        EXPECT_EQ (again.knownPlugins.getNumTypes(), c.rescanAll ? 0 : 2) << "the saved list is loaded first";

        juce::StringArray names;
        for (bool more = true; more;)
        {
            name = {};
            more = again.scanNextPlugin (name, progress);
            names.add (name);
        }
        names.removeEmptyStrings();
        EXPECT_EQ (names.size(), c.namesReported ? 2 : 0) << "rescanAll " << c.rescanAll;
        ASSERT_TRUE (again.finishPluginScan());
        EXPECT_EQ (namesOf (again.knownPlugins), juce::StringArray ("Test Synth", "Test Gain"));
    }
}

// Stepping over known files changes nothing, so the save after the fourth
// file happens only when the list changed; the file is the same either way.
TEST_F (PluginScan, TheFourthFileSavesTheListOnlyWhenItChanged)
{
    struct Case
    {
        const char* what;
        bool fourthFileNew;       // the saved list holds only the first three
        const char* crashMarker;  // nullptr: none
        bool savedAfterFourth;
    };
    const Case cases[] = {
        { "every file known", false, nullptr, false },
        { "a new file", true, nullptr, true },
        // The blacklisted file is saved as the scan starts, before the marker goes.
        { "a crash marker blacklists a file", false, "/gone/Crashed.vst3", false },
    };

    for (auto& c : cases)
    {
        testsupport::resetProfile();
        const auto folder = scantest::folderWith ("four", { "Test Bridge Multiout", "Test Bridge Send", "Test Gain" });
        PluginLibrary first { juce::FileSearchPath() };
        first.vstFolders = { folder.getFullPathName() };
        if (! c.fourthFileNew)
            testsupport::fixturePlugin ("Test Synth").createSymbolicLink (folder.getChildFile ("Test Synth.vst3"), true);
        ASSERT_GT (scantest::scanToEnd (first, true), 0) << c.what;
        if (c.fourthFileNew)
            testsupport::fixturePlugin ("Test Synth").createSymbolicLink (folder.getChildFile ("Test Synth.vst3"), true);
        if (c.crashMarker != nullptr)
            getScanCrashFile().replaceWithText (c.crashMarker);
        const auto savedBefore = getPluginListFile().loadFileAsString();

        PluginLibrary again { juce::FileSearchPath() };
        again.vstFolders = first.vstFolders;
        ASSERT_TRUE (again.startPluginScan (false)) << c.what;
        if (c.crashMarker != nullptr)
            EXPECT_EQ (readSavedList().blacklisted, juce::StringArray (c.crashMarker)) << c.what;
        ASSERT_TRUE (getPluginListFile().deleteFile());
        for (int step = 1; step <= 4; ++step)
            EXPECT_EQ (again.scanNextPlugin (name, progress), step < 4) << c.what << ", file " << step;
        EXPECT_EQ (getPluginListFile().existsAsFile(), c.savedAfterFourth) << c.what;
        if (c.savedAfterFourth)
            EXPECT_EQ (readSavedList().names, listed) << c.what;

        ASSERT_TRUE (again.finishPluginScan()) << c.what;
        EXPECT_EQ (readSavedList().names, listed) << c.what;
        if (c.crashMarker != nullptr)
            EXPECT_EQ (readSavedList().blacklisted, juce::StringArray (c.crashMarker)) << c.what;
        else if (! c.fourthFileNew)
            EXPECT_EQ (getPluginListFile().loadFileAsString(), savedBefore) << c.what << ": the same file";
    }
}

TEST_F (PluginScan, AnEmptyScanEndsOnItsFirstTickAndStillSavesTheList)
{
    ASSERT_TRUE (library.startPluginScan (false));
    int steps = 0;
    const bool more = runPluginScanTick ([&] { ++steps; return library.scanNextPlugin (name, progress); });
    EXPECT_FALSE (more);
    EXPECT_EQ (steps, 1);
    EXPECT_EQ (progress, 1.0f);
    EXPECT_FALSE (getPluginListFile().exists());

    ASSERT_TRUE (library.finishPluginScan());
    auto xml = juce::parseXML (getPluginListFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (xml->getNumChildElements(), 0);

    // Without a scan a step ends at once.
    EXPECT_FALSE (library.scanNextPlugin (name, progress));
    EXPECT_EQ (progress, 1.0f);
}

TEST_F (PluginScan, ATickScansUntilTheLastFileOrUntilItsTimeIsUsed)
{
    struct Case
    {
        const char* what;
        int filesLeft;      // the step returns false on this call
        int sleepMs;        // each step takes this long
        int expectedCalls;
        bool expectedMore;
    };
    const Case cases[] = {
        { "three quick files",        3,   0, 3, false },
        { "one file",                 1,   0, 1, false },
        { "a slow file ends the tick", 10, 60, 1, true },
    };
    for (auto& c : cases)
    {
        int calls = 0;
        const bool more = runPluginScanTick ([&]
        {
            ++calls;
            if (c.sleepMs > 0)
                juce::Thread::sleep (c.sleepMs);
            return calls < c.filesLeft;
        });
        EXPECT_EQ (calls, c.expectedCalls) << c.what;
        EXPECT_EQ (more, c.expectedMore) << c.what;
    }

    // Quick files that never end: the tick stops once its time is used.
    int calls = 0;
    EXPECT_TRUE (runPluginScanTick ([&] { ++calls; juce::Thread::sleep (1); return true; }));
    EXPECT_GE (calls, 2);
}

TEST_F (PluginScan, AFullRescanClearsTheBlacklistAndThenAppliesTheCrashMarker)
{
    const auto crasher = testsupport::vst3Module (testsupport::fixturePlugin ("Test Crasher")).getFullPathName();
    library.vstFolders = { scantest::folderWith ("two", { "Test Gain" }).getFullPathName() };
    library.knownPlugins.addToBlacklist ("/old/crash.vst3");

    // No marker: everything gets another try.
    ASSERT_TRUE (library.startPluginScan (true));
    EXPECT_TRUE (library.knownPlugins.getBlacklistedFiles().isEmpty());

    // A marker left by a crash: that file is blacklisted again.
    library.knownPlugins.addToBlacklist ("/old/crash.vst3");
    getAppDataFolder().createDirectory();
    getScanCrashFile().replaceWithText (crasher);
    ASSERT_TRUE (library.startPluginScan (true));
    EXPECT_EQ (library.knownPlugins.getBlacklistedFiles(), juce::StringArray (crasher));
}

// A plug-in that the list knew from an earlier scan and that then crashed one:
// it goes on the blacklist, and its type leaves the list and "plugins.xml".
TEST_F (PluginScan, ABlacklistedFileKeepsNoTypeInTheSavedList)
{
    const auto folder = scantest::folderWith ("known", { "Test Gain", "Test Synth" }).getFullPathName();
    struct Case { const char* what; std::function<void (const juce::String& gainFile)> blacklist; };
    const Case cases[] = {
        { "the crash marker names it", [] (const juce::String& gainFile)
          {
              ASSERT_TRUE (getScanCrashFile().replaceWithText (gainFile + "\n"));
          } },
        { "an older list holds it on both lists", [] (const juce::String& gainFile)
          {
              auto xml = juce::parseXML (getPluginListFile());
              ASSERT_NE (xml, nullptr);
              xml->createNewChildElement ("BLACKLISTED")->setAttribute ("id", gainFile);
              ASSERT_TRUE (xml->writeTo (getPluginListFile()));
          } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginLibrary first { juce::FileSearchPath() };
        first.vstFolders = { folder };
        ASSERT_EQ (scantest::scanToEnd (first, true), 2);
        const auto gain = scantest::findType (first, "Test Gain");
        ASSERT_TRUE (gain.has_value());
        c.blacklist (gain->fileOrIdentifier);

        PluginLibrary next { juce::FileSearchPath() };
        next.vstFolders = { folder };
        scantest::scanToEnd (next, false);
        EXPECT_EQ (namesOf (next.knownPlugins), juce::StringArray ("Test Synth"));
        EXPECT_EQ (next.knownPlugins.getBlacklistedFiles(), juce::StringArray (gain->fileOrIdentifier));
        const auto saved = readSavedList();
        EXPECT_EQ (saved.names, juce::StringArray ("Test Synth"));
        EXPECT_EQ (saved.blacklisted, juce::StringArray (gain->fileOrIdentifier));
    }
}

// The crash-marker scenario end to end: scans that load the crashing fixture
// run in a process of their own and die there.
TEST_F (PluginScan, ACrashDuringAScanBlacklistsThatFileAtTheNextScan)
{
    const auto crasher = testsupport::vst3Module (testsupport::fixturePlugin ("Test Crasher")).getFullPathName();
    ASSERT_TRUE (juce::File (crasher).isDirectory());
    ASSERT_TRUE (library.addVstFolder (testsupport::fixtureFolder().getFullPathName()));
    // Every fixture of the folder but the crasher, as the list holds them.
    const juce::StringArray allListed { "Test Synth", "Test Latency", "Test Gain", "Test Bridge Send", "Test Bridge Multiout" };

    // 1. A scan of the fixture folder dies on the crasher and leaves the marker.
    auto child = runScanChild (false);
    ASSERT_FALSE (child.exited) << "exit code " << child.exitCode;
    EXPECT_EQ (child.signal, SIGABRT);
    EXPECT_EQ (crashMarkerLines(), juce::StringArray (crasher));

    // 2. The next scan blacklists that file, gets past it, completes and saves.
    ASSERT_EQ (scantest::scanToEnd (library, false), 6);
    EXPECT_EQ (namesOf (library.knownPlugins), allListed);
    auto saved = readSavedList();
    EXPECT_EQ (saved.names, allListed);
    EXPECT_EQ (saved.blacklisted, juce::StringArray (crasher));
    EXPECT_TRUE (crashMarkerLines().isEmpty());

    // 3. A full rescan tries the file again (and dies on it again)...
    child = runScanChild (true);
    ASSERT_FALSE (child.exited) << "exit code " << child.exitCode;
    EXPECT_EQ (child.signal, SIGABRT);
    EXPECT_EQ (crashMarkerLines(), juce::StringArray (crasher));

    // 4. ...and the scan after that blacklists it again from the marker alone.
    ASSERT_TRUE (getPluginListFile().deleteFile());
    PluginLibrary next { juce::FileSearchPath() };
    next.loadVstFolders();
    ASSERT_EQ (scantest::scanToEnd (next, false), 6);
    saved = readSavedList();
    EXPECT_EQ (saved.names, allListed);
    EXPECT_EQ (saved.blacklisted, juce::StringArray (crasher));
}

// The crash marker is the framework's, read with a blocking read and applied
// with a search per line: it is taken over safely before the scanner sees it.
TEST_F (PluginScan, AnOddCrashMarkerNeitherHangsNorFloodsTheScan)
{
    library.vstFolders = { scantest::folderWith ("one", { "Test Gain" }).getFullPathName() };
    getAppDataFolder().createDirectory();
    const auto marker = getScanCrashFile();

    // A pipe in its place: the scan starts, the pipe goes.
    ASSERT_TRUE (pipetest::make (marker));
    bool started = false;
    EXPECT_TRUE (pipetest::returnsWithoutBlocking (marker, [&] { started = library.startPluginScan (false); }))
        << "the scan blocked on the pipe";
    EXPECT_TRUE (started);
    juce::String name;
    float progress = 0.0f;
    EXPECT_FALSE (library.scanNextPlugin (name, progress));
    EXPECT_TRUE (library.finishPluginScan());
    EXPECT_EQ (library.knownPlugins.getNumTypes(), 1);

    // 40,000 lines: only the first few count (a scan step names one file).
    juce::MemoryOutputStream lines;
    for (int i = 0; i < 40000; ++i)
        lines << "/gone/crashed" << i << ".vst3\n";
    ASSERT_TRUE (marker.replaceWithData (lines.getData(), lines.getDataSize()));
    ASSERT_EQ (scantest::scanToEnd (library, true), 1);
    EXPECT_EQ (library.knownPlugins.getBlacklistedFiles().size(), PluginLibrary::maxCrashMarkerLines);
    EXPECT_EQ (readSavedList().blacklisted.size(), PluginLibrary::maxCrashMarkerLines);
    EXPECT_TRUE (crashMarkerLines().isEmpty());
}

// Read-only application data or a full disk: the marker cannot be written
// before a file is loaded, so a crashing plug-in would crash every start
// unseen. Files the scan would load are left out and the user is told.
TEST_F (PluginScan, WithoutAWritableCrashMarkerNoUnknownPlugInIsLoaded)
{
    // A file-size limit stands in for a full disk: an empty file is still
    // made, a write of real content fails.
    using testsupport::FileSizeLimit;

    struct Case
    {
        const char* what;
        std::initializer_list<const char*> bundles;
        std::function<std::unique_ptr<FileSizeLimit>()> block;
    };
    const Case cases[] = {
        // A folder that cannot be removed stands where the marker goes (running
        // as root, permissions would not stop the write).
        { "a folder in its place", { "Test Crasher", "Test Gain" }, []
          {
              EXPECT_TRUE (getScanCrashFile().getChildFile ("keep").create().wasOk());
              return std::unique_ptr<FileSizeLimit>();
          } },
        { "a full disk", { "Test Gain" }, [] { return std::make_unique<FileSizeLimit> (64); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.vstFolders = { scantest::folderWith ("crash", c.bundles).getFullPathName() };
        int steps = 0;
        {
            const auto blocked = c.block();
            steps = scantest::scanToEnd (library, true);
        }
        EXPECT_EQ (steps, (int) c.bundles.size()) << "the crasher was not loaded, or the test would be gone";
        EXPECT_EQ (library.knownPlugins.getNumTypes(), 0);
        for (auto* bundle : c.bundles)
            EXPECT_TRUE (library.getScanStatus().contains (juce::String (bundle) + ".vst3")) << library.getScanStatus();
        EXPECT_FALSE (getScanCrashFile().existsAsFile()) << "the check leaves no marker for the next scan to take";

        // With the marker writable again, the known-good file is scanned as usual.
        ASSERT_TRUE (getScanCrashFile().deleteRecursively());
        library.vstFolders = { scantest::folderWith ("good", { "Test Gain" }).getFullPathName() };
        EXPECT_EQ (scantest::scanToEnd (library, true), 1);
        EXPECT_EQ (library.knownPlugins.getNumTypes(), 1);
        EXPECT_TRUE (library.getScanStatus().isEmpty());
        EXPECT_TRUE (library.knownPlugins.getBlacklistedFiles().isEmpty());
    }
}
