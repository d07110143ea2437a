#include "persistence/AppDataPaths.h"
#include "persistence/PluginLibrary.h"
#include "platform/PlatformPaths.h"
#include "tests/support/TestSupport.h"

using testsupport::ProfileTest;

namespace
{
    juce::String contentOf (const juce::File& file)
    {
        juce::MemoryBlock mb;
        file.loadFileAsData (mb);
        return mb.toString();
    }

    void put (const juce::File& file, const juce::String& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);   // replaceWithData would delete an empty file
        ASSERT_TRUE (out.openedOk());
        out.write (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
    }

    // Paths written with "/" as this system writes them: on Windows with
    // backslashes, and each absolute one (a "/" at the start of the text or
    // after white space) on drive C:.
    juce::String native (const juce::String& text)
    {
       #if JUCE_WINDOWS
        juce::String windows;
        juce::juce_wchar previous = ' ';
        for (auto c : text)
        {
            if (c == '/')
                windows << (juce::CharacterFunctions::isWhitespace (previous) ? "C:\\" : "\\");
            else
                windows << juce::String::charToString (c);
            previous = c;
        }
        return windows;
       #else
        return text;
       #endif
    }

    // A folder under the profile, created.
    juce::String makeFolder (const juce::String& name)
    {
        auto dir = testsupport::profileRoot().getChildFile ("plugins").getChildFile (name);
        dir.createDirectory();
        return dir.getFullPathName();
    }
}

class VstFolders : public ProfileTest
{
protected:
    // No default folders, so that only the listed ones count.
    PluginLibrary library { juce::FileSearchPath() };
};

TEST_F (VstFolders, LoadingNormalisesAndDropsDuplicatesEmptyAndRelativeLines)
{
    struct Case { const char* content; std::vector<const char*> expected; };
    const std::vector<Case> cases = {
        { "/opt/vst\r\n/opt/vst/\r\n\r\n",   { "/opt/vst" } },              // trailing separator: same folder
        { "relative/vst\n/abs/vst\n./x",     { "/abs/vst" } },
        { "  /a  \r/b\n\n  \n/c\r\n",        { "/a", "/b", "/c" } },      // CR, LF and CR LF all end lines
        { "/a/../b/./c",                     { "/b/c" } },
        { "/\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc/VST3 \xe3\x83\x97\xe3\x83\xa9\xe3\x82\xb0\xe3\x82\xa4\xe3\x83\xb3\r\n",
          { "/\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc/VST3 \xe3\x83\x97\xe3\x83\xa9\xe3\x82\xb0\xe3\x82\xa4\xe3\x83\xb3" } },   // UTF-8
        { "",                                {} },
    };
    for (auto& c : cases)
    {
        library.vstFolders = { native ("/left/over") };   // loading starts from an empty list
        const auto content = native (juce::String::fromUTF8 (c.content));
        put (getVstFoldersFile(), content);
        library.loadVstFolders();

        juce::StringArray expected;
        for (auto* e : c.expected)
            expected.add (native (juce::String::fromUTF8 (e)));
        EXPECT_EQ (library.vstFolders, expected) << "content: " << content;
    }

    getVstFoldersFile().deleteFile();
    library.vstFolders = { native ("/left/over") };
    library.loadVstFolders();
    EXPECT_TRUE (library.vstFolders.isEmpty());
}

// Windows compares file names ignoring case, Linux exactly: the list holds a
// folder once as the system's file system names it, whichever system's rule
// applies, when it is read, when a folder is added and when the search path is
// built.
TEST_F (VstFolders, FolderNamesCompareAsTheFileSystemDoes)
{
    EXPECT_EQ (library.folderNamesIgnoreCase, ! juce::File::areFileNamesCaseSensitive());

    const auto lower = makeFolder ("vst");
    const auto upper = makeFolder ("VST");   // on Windows the same folder again
    const auto other = makeFolder ("other");

    for (const bool ignoreCase : { false, true })
    {
        const auto rule = juce::String (ignoreCase ? "ignoring case" : "case-sensitive");
        library.folderNamesIgnoreCase = ignoreCase;

        // Reading: the first spelling stays.
        put (getVstFoldersFile(), native ("/opt/VST\r\n/opt/vst\r\n/opt/Vst/\r\n/opt/other"));
        library.loadVstFolders();
        const auto expectedRead = ignoreCase ? juce::StringArray (native ("/opt/VST"), native ("/opt/other"))
                                             : juce::StringArray (native ("/opt/VST"), native ("/opt/vst"),
                                                                  native ("/opt/Vst"), native ("/opt/other"));
        EXPECT_EQ (library.vstFolders, expectedRead) << rule;

        // Adding: a folder listed in another case is not a second row; the
        // list is saved all the same.
        library.vstFolders = { lower };
        getVstFoldersFile().deleteFile();
        EXPECT_TRUE (library.addVstFolder (upper)) << rule;
        EXPECT_TRUE (library.addVstFolder (other)) << rule;
        const auto expectedAdded = ignoreCase ? juce::StringArray (lower, other) : juce::StringArray (lower, upper, other);
        EXPECT_EQ (library.vstFolders, expectedAdded) << rule;
        EXPECT_EQ (contentOf (getVstFoldersFile()), expectedAdded.joinIntoString ("\r\n")) << rule;

        // Searching: each folder once.
        PluginLibrary lib { juce::FileSearchPath (lower) };
        lib.folderNamesIgnoreCase = ignoreCase;
        lib.vstFolders = { upper, other, lower };
        const auto path = lib.getPluginSearchPath();
        juce::StringArray searched;
        for (int i = 0; i < path.getNumPaths(); ++i)
            searched.add (path[i].getFullPathName());
        EXPECT_EQ (searched, ignoreCase ? juce::StringArray (lower, other) : juce::StringArray (lower, upper, other)) << rule;
    }
}

TEST_F (VstFolders, SavingWritesOneFolderALineWithCrLfBetween)
{
    library.vstFolders = { "/p/one", juce::String (juce::CharPointer_UTF8 ("/p/\xe9\x9f\xb3\xe6\xa5\xbd")) };
    ASSERT_TRUE (library.saveVstFolders());
    EXPECT_EQ (contentOf (getVstFoldersFile()), library.vstFolders[0] + "\r\n" + library.vstFolders[1]);

    library.vstFolders.clear();
    ASSERT_TRUE (library.saveVstFolders());
    EXPECT_TRUE (getVstFoldersFile().existsAsFile());
    EXPECT_EQ (getVstFoldersFile().getSize(), 0);
}

TEST_F (VstFolders, AddingAndRemoving)
{
    const auto a = makeFolder ("a");
    const auto b = makeFolder ("b");
    const auto missing = testsupport::profileRoot().getChildFile ("nope").getFullPathName();
    const auto aFile = testsupport::profileRoot().getChildFile ("a-file.txt");
    aFile.replaceWithText ("x");

    struct Case
    {
        juce::String action;   // "add" or "remove"
        juce::String path;
        int index;
        bool written;                    // returned, and the file was (re)written
        std::vector<juce::String> list;  // the list afterwards
    };
    const std::vector<Case> cases = {
        { "add",    a,                 0, true,  { a } },
        { "add",    b + "/",           0, true,  { a, b } },   // stored without the separator
        { "add",    a + "/",           0, true,  { a, b } },   // already listed: rewritten unchanged
        { "add",    missing,           0, false, { a, b } },
        { "add",    aFile.getFullPathName(), 0, false, { a, b } },
        { "add",    "relative/dir",    0, false, { a, b } },
        { "add",    "",                0, false, { a, b } },
        { "remove", {},               -1, false, { a, b } },
        { "remove", {},                2, false, { a, b } },
        { "remove", {},                0, true,  { b } },
        { "remove", {},                0, true,  {} },
        { "remove", {},                0, false, {} },
    };
    for (auto& c : cases)
    {
        getVstFoldersFile().deleteFile();
        const bool result = c.action == "add" ? library.addVstFolder (c.path) : library.removeVstFolder (c.index);

        juce::StringArray expected;
        for (auto& e : c.list)
            expected.add (e);
        const auto label = c.action + " '" + c.path + "' " + juce::String (c.index);
        EXPECT_EQ (result, c.written) << label;
        EXPECT_EQ (getVstFoldersFile().existsAsFile(), c.written) << label;
        EXPECT_EQ (library.vstFolders, expected) << label;
        if (c.written)
        {
            EXPECT_EQ (contentOf (getVstFoldersFile()), expected.joinIntoString ("\r\n")) << label;
        }
    }
}

TEST_F (VstFolders, AFailedWriteIsReportedAndKeepsNoHalfFile)
{
    const auto a = makeFolder ("a");
    getVstFoldersFile().createDirectory();   // nothing can replace a folder

    EXPECT_FALSE (library.addVstFolder (a));
    EXPECT_EQ (library.vstFolders, juce::StringArray (a));   // the list itself changed
    EXPECT_FALSE (library.saveVstFolders());
    EXPECT_TRUE (getVstFoldersFile().isDirectory());
    EXPECT_EQ (getVstFoldersFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 0)
        << "no temporary file is left behind";
}

TEST_F (VstFolders, SearchPathHoldsTheDefaultsThenEachExistingListedFolderOnce)
{
    const auto defaults = makeFolder ("default");
    const auto a = makeFolder ("a");
    const auto gone = makeFolder ("gone");

    PluginLibrary lib { juce::FileSearchPath (defaults) };
    lib.vstFolders = { a, gone, defaults, a + "/", makeFolder ("A") };
    juce::File (gone).deleteRecursively();
    ASSERT_TRUE (lib.saveVstFolders());

    // "A" is a folder of its own where the file system tells the case apart
    // (Linux), and "a" again where it does not (Windows).
    const auto upper = testsupport::profileRoot().getChildFile ("plugins/A");
    const bool caseApart = upper != juce::File (a);
    const auto path = lib.getPluginSearchPath();
    ASSERT_EQ (path.getNumPaths(), caseApart ? 3 : 2);
    EXPECT_EQ (path[0], juce::File (defaults));
    EXPECT_EQ (path[1], juce::File (a));
    if (caseApart)
    {
        EXPECT_EQ (path[2], upper);
    }

    // The deleted folder stays listed; it is only left out of the search.
    lib.loadVstFolders();
    EXPECT_TRUE (lib.vstFolders.contains (gone));
}

TEST_F (VstFolders, DefaultLocationsAreTheFormatsOwn)
{
    PluginLibrary lib;
    const auto path = lib.getPluginSearchPath();
    const auto expected = juce::VST3PluginFormat().getDefaultLocationsToSearch();
    ASSERT_EQ (path.getNumPaths(), expected.getNumPaths());
    for (int i = 0; i < path.getNumPaths(); ++i)
        EXPECT_EQ (path[i], expected[i]);

   #if JUCE_WINDOWS
    // The common VST3 folder under the program-files folder, whatever the search path.
    const auto common = platform::programFilesFolder().getChildFile ("Common Files").getChildFile ("VST3");
    EXPECT_EQ (lib.getDefaultVst3Folder(), common);
    EXPECT_EQ (library.getDefaultVst3Folder(), common);
   #else
    // No program-files folder on this system: the first default location.
    EXPECT_EQ (lib.getDefaultVst3Folder(), platform::userVst3Folder());
    EXPECT_EQ (library.getDefaultVst3Folder(), juce::File());
   #endif
}

// A list far beyond real use is read in linear time, up to its cap.
TEST_F (VstFolders, AHugeListIsReadUpToItsCap)
{
    juce::MemoryOutputStream text;
    const auto folder = native ("/plugins/folder");
    for (int i = 0; i < 40000; ++i)
        text << folder << i << "\r\n";
    put (getVstFoldersFile(), text.toString());
    library.loadVstFolders();
    ASSERT_EQ (library.vstFolders.size(), PluginLibrary::maxVstFolders);
    EXPECT_EQ (library.vstFolders[0], folder + "0");
    EXPECT_EQ (library.vstFolders[PluginLibrary::maxVstFolders - 1],
               folder + juce::String (PluginLibrary::maxVstFolders - 1));
}
