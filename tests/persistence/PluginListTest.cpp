/*
 * Tests how PluginLibrary saves its known-plugin list to getPluginListFile() and reads it back,
 * inside a ProfileTest. `fill` gives the list three types and two blacklisted paths, one of them
 * non-ASCII. `describe` turns a list into one line of text so two lists can be compared. The tests
 * cover the exact bytes that are written, which files replace the list and which are moved aside
 * as `plugins.refused-*.xml` with a note, saves that fail, and a save that first has to create the
 * folder.
 */
#include "persistence/AppDataPaths.h"
#include "persistence/PluginLibrary.h"
#include "persistence/RefusedFiles.h"
#include "tests/persistence/ScanTestHelpers.h"

using testsupport::ProfileTest;

namespace
{
    // Every field is set so that a round trip compares all of them. The two ids differ by one, and
    // an instrument gets 0 inputs and 2 outputs while an effect gets 2 and 32.
    juce::PluginDescription makeType (const juce::String& name, const juce::String& file, bool instrument)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name + " (test)";
        d.pluginFormatName = "VST3";
        d.category = instrument ? "Instrument|Synth" : "Fx";
        d.manufacturerName = "Maker";
        d.version = "1.2.3";
        d.fileOrIdentifier = file;
        d.uniqueId = name.hashCode();
        d.deprecatedUid = name.hashCode() + 1;
        d.isInstrument = instrument;
        d.numInputChannels = instrument ? 0 : 2;
        d.numOutputChannels = instrument ? 2 : 32;
        d.lastFileModTime = juce::Time (2024, 3, 1, 12, 0);
        d.lastInfoUpdateTime = juce::Time (2024, 3, 2, 12, 0);
        return d;
    }

    // Reads the raw bytes so that line endings are checked exactly as they were written. A file
    // that cannot be read gives an empty string.
    juce::String contentOf (const juce::File& file)
    {
        juce::MemoryBlock mb;
        file.loadFileAsData (mb);
        return mb.toString();
    }

    // Types and blacklist as one comparable text.
    juce::String describe (const juce::KnownPluginList& list)
    {
        // The XML holds both the types and the BLACKLISTED entries, and a single line keeps
        // formatting out of the comparison.
        return list.createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    }
}

class PluginList : public ProfileTest
{
protected:
    // The list keeps the newest type first: this gives the order
    // multiout, synth, send.
    void fill (juce::KnownPluginList& list)
    {
        list.addType (makeType ("syncroom_vst_bridge2", "/v/c/send.vst3", false));
        // A name outside ASCII checks that UTF-8 survives the file.
        list.addType (makeType (juce::String (juce::CharPointer_UTF8 ("\xe3\x82\xb7\xe3\x83\xb3\xe3\x82\xbb")),
                                "/v/a/synth.vst3", true));
        list.addType (makeType ("syncroom_vst_bridge_sub_multiout2", "/v/b/multi.vst3", false));
        list.addToBlacklist ("/v/crash.vst3");
        list.addToBlacklist (juce::String (juce::CharPointer_UTF8 ("/v/\xe5\xa3\x8a\xe3\x82\x8c\xe3\x81\x9f.vst3")));
    }

    // Each test gets its own library, built with an empty search path.
    PluginLibrary library { juce::FileSearchPath() };
};

TEST_F (PluginList, RoundTripKeepsTypesInOrderAndTheBlacklist)
{
    fill (library.knownPlugins);
    ASSERT_TRUE (library.savePluginList());

    const auto text = contentOf (getPluginListFile());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS>\r\n")) << text;
    // If a newline is still left once every CR LF is removed, some line ended in a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    // The closing quote matches only the name attribute, not the descriptive name that begins with
    // the same text.
    EXPECT_LT (text.indexOf ("syncroom_vst_bridge_sub_multiout2"), text.indexOf ("syncroom_vst_bridge2\""));
    EXPECT_LT (text.lastIndexOf ("<PLUGIN"), text.indexOf ("<BLACKLISTED"));

    PluginLibrary other { juce::FileSearchPath() };
    other.loadPluginList();
    EXPECT_EQ (describe (other.knownPlugins), describe (library.knownPlugins));
    ASSERT_EQ (other.knownPlugins.getNumTypes(), 3);
    // The first type added is the oldest, so it comes last, at index 2.
    EXPECT_EQ (other.knownPlugins.getTypes()[2].name, "syncroom_vst_bridge2");
    EXPECT_EQ (other.knownPlugins.getBlacklistedFiles(), library.knownPlugins.getBlacklistedFiles());
}

// Only a list the program wrote replaces the one in memory. Any other file is
// moved aside before a scan saves over it (the blacklist lives only there),
// and the list stays as it is.
TEST_F (PluginList, LoadingReplacesTheListOnlyWhenTheFileIsAList)
{
    // An empty `content` means no file is written at all.
    struct Case { const char* name; std::optional<juce::String> content; bool replacesList; bool keptAside; };
    const Case cases[] = {
        { "missing file",        std::nullopt,                                   false, false },
        { "not XML",             juce::String ("<KNOWNPLUGINS><PLUGIN name="),  false, true },
        { "empty file",          juce::String(),                                 false, true },
        { "another root",        juce::String ("<SESSION><BLACKLISTED id=\"/x\"/></SESSION>"), false, true },
        { "empty list",          juce::String ("<KNOWNPLUGINS/>"),              true,  false },
        { "the tag in lower case", juce::String ("<knownplugins><BLACKLISTED id=\"/x\"/></knownplugins>"), true, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both the types and the blacklist are reset, because the previous case may have replaced
        // them.
        library.knownPlugins.clear();
        library.knownPlugins.clearBlacklistedFiles();
        fill (library.knownPlugins);
        const auto before = describe (library.knownPlugins);

        getPluginListFile().deleteFile();
        if (c.content)
        {
            getAppDataFolder().createDirectory();
            getPluginListFile().replaceWithText (*c.content);
        }
        library.loadPluginList();

        if (c.replacesList)
        {
            EXPECT_EQ (library.knownPlugins.getNumTypes(), 0);
            // Only the contents containing "/x" carry a blacklisted entry. A lower-case root tag
            // is still read as a list.
            EXPECT_EQ (library.knownPlugins.getBlacklistedFiles().size(), c.content->contains ("/x") ? 1 : 0);
        }
        else
        {
            EXPECT_EQ (describe (library.knownPlugins), before);
        }

        // Only the folder itself is searched, not its subfolders.
        const auto kept = getAppDataFolder().findChildFiles (juce::File::findFiles, false, "plugins.refused-*.xml");
        ASSERT_EQ (kept.size(), c.keptAside ? 1 : 0);
        if (c.keptAside)
        {
            // The copy keeps the exact bytes, the original name is freed for the next save, and
            // the user-facing note names the copy. The copy is then deleted so that later cases
            // count from zero.
            EXPECT_EQ (contentOf (kept[0]), *c.content);
            EXPECT_FALSE (getPluginListFile().exists());
            EXPECT_TRUE (refusedfile::settingsNotes().joinIntoString ("\n").contains (kept[0].getFileName()));
            kept[0].deleteFile();
        }
    }
}

TEST_F (PluginList, AFailedSaveIsReportedAndKeepsWhatWasThere)
{
    fill (library.knownPlugins);

    // A folder (not empty) where the file should be: nothing replaces it.
    getPluginListFile().getChildFile ("x").create();
    // A folder that is not empty cannot be replaced by the file, so the save must fail and leave
    // the folder in place.
    EXPECT_FALSE (library.savePluginList());
    EXPECT_TRUE (getPluginListFile().isDirectory());

    // The application-data folder cannot be made: a file has its name.
    getAppDataFolder().deleteRecursively();
    // A plain file with the folder's name stops the folder from being made, and the file's text
    // must survive.
    getAppDataFolder().replaceWithText ("keep me");
    EXPECT_FALSE (library.savePluginList());
    EXPECT_EQ (getAppDataFolder().loadFileAsString(), "keep me");
}

TEST_F (PluginList, SavingCreatesTheApplicationDataFolder)
{
    getAppDataFolder().deleteRecursively();
    // An empty library still saves a list, creating the missing folder first.
    ASSERT_TRUE (library.savePluginList());
    auto xml = juce::parseXML (getPluginListFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (xml->getNumChildElements(), 0);
}
