#include "persistence/AppDataPaths.h"
#include "persistence/SessionDocument.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using testsupport::ProfileTest;

namespace
{
    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    std::unique_ptr<juce::XmlElement> element (const char* xml)
    {
        return juce::parseXML (juce::String (juce::CharPointer_UTF8 (xml)));
    }
}

class SessionDocument : public ProfileTest {};

TEST_F (SessionDocument, NumbersFlagsAndNamesAsTheReaderSeesThem)
{
    auto e = element ("<C a=\"1.0\" b=\"abc\" c=\"-3\" d=\"  7x\" f=\"0.25\" g=\"inf\" h=\"nan\" i=\"1e999\""
                      " j=\"-inf\" k=\"3\" l=\"-0.5\" m=\"5\" n=\"a&#13;&#10;b&#9;c\"/>");
    ASSERT_NE (e, nullptr);

    struct IntCase { const char* name; int fallback; int expected; };
    const IntCase ints[] = {
        { "a", 9, 1 }, { "b", 9, 0 }, { "c", 9, -3 }, { "d", 9, 7 }, { "missing", 9, 9 },
    };
    for (auto& c : ints)
        EXPECT_EQ (sessiondoc::readInt (*e, c.name, c.fallback), c.expected) << c.name;

    struct NumberCase { const char* name; double fallback; double expected; };
    const NumberCase numbers[] = {
        { "f", 1.0, 0.25 }, { "b", 1.0, 0.0 }, { "missing", 0.4, 0.4 },
        { "g", 0.4, 0.4 }, { "h", 0.4, 0.4 }, { "i", 0.4, 0.4 }, { "j", 0.4, 0.4 },
    };
    for (auto& c : numbers)
        EXPECT_EQ (sessiondoc::readNumber (*e, c.name, c.fallback), c.expected) << c.name;

    // Gains stay within the fader: 0 ... +12 dB; a non-finite gain is the default 1.
    const double top = std::pow (10.0, 0.6);
    struct GainCase { const char* name; float expected; };
    const GainCase gains[] = {
        { "k", 3.0f }, { "m", (float) top }, { "l", 0.0f }, { "f", 0.25f }, { "g", 1.0f }, { "h", 1.0f }, { "missing", 1.0f },
    };
    for (auto& c : gains)
        EXPECT_FLOAT_EQ (sessiondoc::readGain (*e, c.name), c.expected) << c.name;

    EXPECT_EQ (sessiondoc::readClamped (*e, "m", 0.0, -1.0, 1.0), 1.0);
    EXPECT_EQ (sessiondoc::readClamped (*e, "h", 0.4, 0.0, 1.0), 0.4);
    EXPECT_EQ (sessiondoc::readName (*e, "n"), "abc");
    EXPECT_EQ (sessiondoc::readName (*e, "missing"), "");
}

TEST_F (SessionDocument, TagsMatchIgnoringCase)
{
    auto e = element ("<mvvsthostsession><MASTER gain=\"2.0\"/><Master gain=\"3.0\"/><channels/></mvvsthostsession>");
    ASSERT_NE (e, nullptr);
    ASSERT_NE (sessiondoc::findChild (*e, "Master"), nullptr);
    EXPECT_EQ (sessiondoc::findChild (*e, "Master")->getStringAttribute ("gain"), "2.0");
    EXPECT_NE (sessiondoc::findChild (*e, "Channels"), nullptr);
    EXPECT_EQ (sessiondoc::findChild (*e, "Stage"), nullptr);
    EXPECT_TRUE (sessiondoc::isSessionRoot (*e));
    EXPECT_TRUE (sessiondoc::isSessionRoot (*element ("<MVVSTHostSession/>")));
    EXPECT_FALSE (sessiondoc::isSessionRoot (*element ("<MIDISWITCH/>")));
}

TEST_F (SessionDocument, FilesAreTheFrameworksDefaultFormWithCrLf)
{
    juce::XmlElement root ("MVVSTHostSession");
    root.setAttribute ("room", 6);
    auto* ch = root.createNewChildElement ("Channel");
    ch->setAttribute ("name", utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1 & <x>"));
    ch->setAttribute ("gain", (double) 0.4f);
    ch->setAttribute ("pan", 1.0);

    auto file = getSessionFile();   // its folder does not exist yet
    ASSERT_TRUE (sessiondoc::writeFile (root, file));
    const auto text = bytesOf (file).toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MVVSTHostSession room=\"6\">\r\n"));
    EXPECT_TRUE (text.contains ("name=\"&#20837;&#21147; 1 &amp; &lt;x&gt;\""));
    EXPECT_TRUE (text.contains ("gain=\"0.4000000059604645\""));
    EXPECT_TRUE (text.contains ("pan=\"1.0\""));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // It reads back to the same document, and writing that again gives the same bytes.
    auto parsed = sessiondoc::parseFile (file);
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->isEquivalentTo (&root, false));
    auto again = getAppDataFile ("again.xml");
    ASSERT_TRUE (sessiondoc::writeFile (*parsed, again));
    EXPECT_EQ (bytesOf (file), bytesOf (again));

    // A target that cannot be written keeps what was there.
    auto blocked = getAppDataFile ("blocked.xml");
    blocked.createDirectory();
    EXPECT_FALSE (sessiondoc::writeFile (root, blocked));
    EXPECT_TRUE (blocked.isDirectory());

    // Missing and unparsable files give no document.
    EXPECT_EQ (sessiondoc::parseFile (getAppDataFile ("none.xml")), nullptr);
    auto junk = getAppDataFile ("junk.xml");
    junk.replaceWithText ("<MVVSTHostSession><Master");
    EXPECT_EQ (sessiondoc::parseFile (junk), nullptr);
}

TEST_F (SessionDocument, StageValuesCopyBetweenBandAndFiles)
{
    juce::XmlElement stage ("Stage");
    stage.setAttribute ("pos", utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1\t0.2500\r\nBass\t0.5000"));
    stage.setAttribute ("name", "");

    EXPECT_TRUE (writeAttributeToTextFile (stage, "pos", "stage_pos.txt"));
    EXPECT_TRUE (writeAttributeToTextFile (stage, "name", "stage_name.txt"));
    EXPECT_FALSE (writeAttributeToTextFile (stage, "size", "stage_size.txt"));   // not in the band

    // Byte for byte, CR removed, no line end added.
    EXPECT_EQ (bytesOf (getAppDataFile ("stage_pos.txt")).toString(),
               utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1\t0.2500\nBass\t0.5000"));
    EXPECT_TRUE (getAppDataFile ("stage_name.txt").existsAsFile());
    EXPECT_EQ (getAppDataFile ("stage_name.txt").getSize(), 0);
    EXPECT_FALSE (getAppDataFile ("stage_size.txt").exists());

    juce::XmlElement back ("Stage");
    for (auto& v : sessiondoc::stageValues)
        readTextFileIntoAttribute (back, v.attribute, v.fileName);
    EXPECT_EQ (back.getStringAttribute ("pos"), utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1\t0.2500\nBass\t0.5000"));
    EXPECT_TRUE (back.hasAttribute ("name"));
    EXPECT_FALSE (back.hasAttribute ("size"));
    EXPECT_FALSE (back.hasAttribute ("hidden"));
}

TEST_F (SessionDocument, PluginsResolveOnlyAgainstTheScannedList)
{
    juce::KnownPluginList known;
    juce::PluginDescription gain;
    gain.name = "Test Gain";
    gain.pluginFormatName = "VST3";
    gain.fileOrIdentifier = "/plugins/Test Gain.vst3";
    gain.uniqueId = 0x1234;
    gain.manufacturerName = "MORVADE Tests";
    known.addType (gain);

    juce::PluginDescription crasher = gain;
    crasher.name = "Crasher";
    crasher.fileOrIdentifier = "/plugins/Crasher.vst3";
    known.addToBlacklist (crasher.fileOrIdentifier);

    struct Case { const char* what; std::function<void (juce::PluginDescription&)> edit; sessiondoc::PluginCheck expected; };
    const Case cases[] = {
        { "the scanned type",        [] (auto&) {},                                         sessiondoc::PluginCheck::known },
        { "another name is fine",    [] (auto& d) { d.name = "Renamed"; },                  sessiondoc::PluginCheck::known },
        { "another file",            [] (auto& d) { d.fileOrIdentifier = "/tmp/evil.vst3"; }, sessiondoc::PluginCheck::unknown },
        { "another identifier",      [] (auto& d) { d.uniqueId = 0x9999; },                 sessiondoc::PluginCheck::unknown },
        { "another format",          [] (auto& d) { d.pluginFormatName = "VST"; },          sessiondoc::PluginCheck::unknown },
        { "no file at all",          [] (auto& d) { d = {}; },                              sessiondoc::PluginCheck::unknown },
        { "a blacklisted file",      [&] (auto& d) { d = crasher; },                        sessiondoc::PluginCheck::blacklisted },
    };
    for (auto& c : cases)
    {
        auto wanted = gain;
        c.edit (wanted);
        juce::PluginDescription resolved;
        EXPECT_EQ (sessiondoc::checkPlugin (known, wanted, resolved), c.expected) << c.what;
        if (c.expected == sessiondoc::PluginCheck::known)
        {
            EXPECT_EQ (resolved.fileOrIdentifier, gain.fileOrIdentifier) << c.what;
            EXPECT_EQ (resolved.name, "Test Gain") << c.what;   // the scanned type is what loads
        }
    }
}
