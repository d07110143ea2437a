/*
 * Checks the sessiondoc helpers that turn session XML into values and files. The attribute readers
 * are checked with their fallbacks and clamps, and tag lookup is checked to ignore case. Written
 * files must use CR LF line ends and give the same bytes when written again. Stage attributes are
 * copied to and from text files, and plug-in descriptions are resolved against a scanned
 * KnownPluginList. Nesting, declarations, session size, memory-block text and VST3 state framing
 * are checked before anything reaches the framework's parser or a plug-in. Each test builds its
 * input in memory or under the profile's app-data folder, then asserts on the helper's result or
 * on the exact bytes written.
 */
#include "persistence/AppDataPaths.h"
#include "persistence/SessionDocument.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using testsupport::ProfileTest;

namespace
{
    // Reads the literal as UTF-8, so the multi-byte names in these tests stay whole characters
    // rather than being taken one byte at a time.
    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // Returns the file's raw bytes, so tests can compare CR LF line ends and escapes exactly
    // rather than text a reader has already normalised.
    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    // parseXML gives null for text that is not well formed, which is why every caller asserts
    // non-null before dereferencing the result.
    std::unique_ptr<juce::XmlElement> element (const char* xml)
    {
        return juce::parseXML (juce::String (juce::CharPointer_UTF8 (xml)));
    }
}

// An empty subclass that only gives the tests below their suite name; all set-up comes from
// ProfileTest.
class SessionDocument : public ProfileTest {};

TEST_F (SessionDocument, NumbersFlagsAndNamesAsTheReaderSeesThem)
{
    // Each attribute tests one reading rule. d has leading spaces and trailing junk, g, h and j
    // are non-finite, and i overflows a double to infinity. n carries CR, LF and tab as character
    // references.
    auto e = element ("<C a=\"1.0\" b=\"abc\" c=\"-3\" d=\"  7x\" f=\"0.25\" g=\"inf\" h=\"nan\" i=\"1e999\""
                      " j=\"-inf\" k=\"3\" l=\"-0.5\" m=\"5\" n=\"a&#13;&#10;b&#9;c\"/>");
    ASSERT_NE (e, nullptr);

    // readInt takes the leading integer and returns the fallback only when the attribute is
    // absent. So "1.0" gives 1, "  7x" gives 7 and "abc" gives 0, not 9.
    struct IntCase { const char* name; int fallback; int expected; };
    const IntCase ints[] = {
        { "a", 9, 1 }, { "b", 9, 0 }, { "c", 9, -3 }, { "d", 9, 7 }, { "missing", 9, 9 },
    };
    for (auto& c : ints)
        EXPECT_EQ (sessiondoc::readInt (*e, c.name, c.fallback), c.expected) << c.name;

    struct NumberCase { const char* name; double fallback; double expected; };
    // readNumber gives 0 for unparsable text such as "abc". Any non-finite result (inf, nan, the
    // overflowing 1e999, -inf) is replaced by the fallback, here 0.4.
    const NumberCase numbers[] = {
        { "f", 1.0, 0.25 }, { "b", 1.0, 0.0 }, { "missing", 0.4, 0.4 },
        { "g", 0.4, 0.4 }, { "h", 0.4, 0.4 }, { "i", 0.4, 0.4 }, { "j", 0.4, 0.4 },
    };
    for (auto& c : numbers)
        EXPECT_EQ (sessiondoc::readNumber (*e, c.name, c.fallback), c.expected) << c.name;

    // Gains stay within the fader: 0 ... +12 dB; a non-finite gain is the default 1.
    const double top = std::pow (10.0, 0.6);
    struct GainCase { const char* name; float expected; };
    // The ceiling is 10^(12/20) = 10^0.6 ≈ 3.981. So k=3 passes, m=5 clamps to about 3.981 and
    // l=-0.5 clamps to 0. Non-finite and absent gains give unity, 1.0.
    const GainCase gains[] = {
        { "k", 3.0f }, { "m", (float) top }, { "l", 0.0f }, { "f", 0.25f }, { "g", 1.0f }, { "h", 1.0f }, { "missing", 1.0f },
    };
    for (auto& c : gains)
        EXPECT_FLOAT_EQ (sessiondoc::readGain (*e, c.name), c.expected) << c.name;

    // With bounds [-1, 1], m=5 clamps to 1. A non-finite value such as h gives the fallback 0.4
    // rather than a clamped bound.
    EXPECT_EQ (sessiondoc::readClamped (*e, "m", 0.0, -1.0, 1.0), 1.0);
    EXPECT_EQ (sessiondoc::readClamped (*e, "h", 0.4, 0.0, 1.0), 0.4);
    // CR, LF and tab are dropped outright, not replaced with spaces: "a\r\nb\tc" becomes "abc". An
    // absent name gives the empty string.
    EXPECT_EQ (sessiondoc::readName (*e, "n"), "abc");
    EXPECT_EQ (sessiondoc::readName (*e, "missing"), "");
}

TEST_F (SessionDocument, TagsMatchIgnoringCase)
{
    // Two children differ only in case, so findChild must return the first in document order (gain
    // "2.0", not "3.0"). A lowercase <channels> must still match "Channels".
    auto e = element ("<mvvsthostsession><MASTER gain=\"2.0\"/><Master gain=\"3.0\"/><channels/></mvvsthostsession>");
    ASSERT_NE (e, nullptr);
    ASSERT_NE (sessiondoc::findChild (*e, "Master"), nullptr);
    EXPECT_EQ (sessiondoc::findChild (*e, "Master")->getStringAttribute ("gain"), "2.0");
    EXPECT_NE (sessiondoc::findChild (*e, "Channels"), nullptr);
    EXPECT_EQ (sessiondoc::findChild (*e, "Stage"), nullptr);
    // The root tag is compared ignoring case, so both spellings count as a session and any other
    // tag is rejected.
    EXPECT_TRUE (sessiondoc::isSessionRoot (*e));
    EXPECT_TRUE (sessiondoc::isSessionRoot (*element ("<MVVSTHostSession/>")));
    EXPECT_FALSE (sessiondoc::isSessionRoot (*element ("<MIDISWITCH/>")));
}

TEST_F (SessionDocument, FilesAreTheFrameworksDefaultFormWithCrLf)
{
    juce::XmlElement root ("MVVSTHostSession");
    root.setAttribute ("room", 6);
    auto* ch = root.createNewChildElement ("Channel");
    // The name mixes non-ASCII characters with &, < and >, so the writer's character references
    // and entities can both be checked.
    ch->setAttribute ("name", utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1 & <x>"));
    // As a double, (double) 0.4f is 0.4000000059604645. The writer must keep all those digits for
    // the float to read back unchanged.
    ch->setAttribute ("gain", (double) 0.4f);
    // An integral double is checked to be written as "1.0" rather than "1".
    ch->setAttribute ("pan", 1.0);

    // writeFile must create the missing parent folder itself.
    auto file = getSessionFile();   // its folder does not exist yet
    ASSERT_TRUE (sessiondoc::writeFile (root, file));
    const auto text = bytesOf (file).toString();
    // The header, a blank line, then the root start tag, each line ended by CR LF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MVVSTHostSession room=\"6\">\r\n"));
    // Non-ASCII characters are written as decimal character references, and &, < and > as
    // entities.
    EXPECT_TRUE (text.contains ("name=\"&#20837;&#21147; 1 &amp; &lt;x&gt;\""));
    EXPECT_TRUE (text.contains ("gain=\"0.4000000059604645\""));
    EXPECT_TRUE (text.contains ("pan=\"1.0\""));
    // Once every CR LF pair is removed, no bare LF may remain, so every line end in the file is CR
    // LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // It reads back to the same document, and writing that again gives the same bytes.
    auto parsed = sessiondoc::parseFile (file);
    ASSERT_NE (parsed, nullptr);
    // Passing false makes attribute order count as well, not only names and values.
    EXPECT_TRUE (parsed->isEquivalentTo (&root, false));
    auto again = getAppDataFile ("again.xml");
    ASSERT_TRUE (sessiondoc::writeFile (*parsed, again));
    // Equal bytes show that write, parse and write again is a fixed point, so repeated saves do
    // not change an unchanged file.
    EXPECT_EQ (bytesOf (file), bytesOf (again));

    // A target that cannot be written keeps what was there.
    auto blocked = getAppDataFile ("blocked.xml");
    // A directory at the target path makes the write fail. writeFile must report false and leave
    // the directory where it was.
    blocked.createDirectory();
    EXPECT_FALSE (sessiondoc::writeFile (root, blocked));
    EXPECT_TRUE (blocked.isDirectory());

    // Missing and unparsable files give no document.
    EXPECT_EQ (sessiondoc::parseFile (getAppDataFile ("none.xml")), nullptr);
    auto junk = getAppDataFile ("junk.xml");
    // A document cut off inside a tag fails to parse, and parseFile gives null rather than a
    // partial tree.
    junk.replaceWithText ("<MVVSTHostSession><Master");
    EXPECT_EQ (sessiondoc::parseFile (junk), nullptr);
}

TEST_F (SessionDocument, StageValuesCopyBetweenBandAndFiles)
{
    juce::XmlElement stage ("Stage");
    // pos holds two tab-separated lines joined by CR LF. name is present but empty, and size is
    // absent.
    stage.setAttribute ("pos", utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1\t0.2500\r\nBass\t0.5000"));
    stage.setAttribute ("name", "");

    EXPECT_TRUE (writeAttributeToTextFile (stage, "pos", "stage_pos.txt"));
    EXPECT_TRUE (writeAttributeToTextFile (stage, "name", "stage_name.txt"));
    // An absent attribute returns false and creates no file. An empty one instead writes a
    // zero-length file.
    EXPECT_FALSE (writeAttributeToTextFile (stage, "size", "stage_size.txt"));   // not in the band

    // Byte for byte, CR removed, no line end added.
    EXPECT_EQ (bytesOf (getAppDataFile ("stage_pos.txt")).toString(),
               utf8 ("\xe5\x85\xa5\xe5\x8a\x9b 1\t0.2500\nBass\t0.5000"));
    // The empty name still produces a file, with a size of exactly 0 bytes.
    EXPECT_TRUE (getAppDataFile ("stage_name.txt").existsAsFile());
    EXPECT_EQ (getAppDataFile ("stage_name.txt").getSize(), 0);
    EXPECT_FALSE (getAppDataFile ("stage_size.txt").exists());

    juce::XmlElement back ("Stage");
    // Reading back walks every entry of stageValues. Files that exist become attributes and
    // missing ones add nothing, so the element carries only what was on disk.
    for (auto& v : sessiondoc::stageValues)
        readTextFileIntoAttribute (back, v.attribute, v.fileName);
    // The CR removed on write does not come back: the attribute now holds LF line ends only.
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

    // The copy differs only in name and file. Its file goes on the blacklist, never into the type
    // list.
    juce::PluginDescription crasher = gain;
    crasher.name = "Crasher";
    crasher.fileOrIdentifier = "/plugins/Crasher.vst3";
    known.addToBlacklist (crasher.fileOrIdentifier);

    struct Case { const char* what; std::function<void (juce::PluginDescription&)> edit; sessiondoc::PluginCheck expected; };
    // The cases show that file, uniqueId and format must all match, that the name is not compared,
    // and that a blacklisted file gives its own result rather than unknown.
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
        // Each case edits a fresh copy of the scanned type, so edits from earlier cases do not
        // carry over.
        auto wanted = gain;
        c.edit (wanted);
        juce::PluginDescription resolved;
        EXPECT_EQ (sessiondoc::checkPlugin (known, wanted, resolved), c.expected) << c.what;
        // On success the resolved description is the scanned entry, not the requested one, so a
        // renamed entry still loads under the scanned name.
        if (c.expected == sessiondoc::PluginCheck::known)
        {
            EXPECT_EQ (resolved.fileOrIdentifier, gain.fileOrIdentifier) << c.what;
            EXPECT_EQ (resolved.name, "Test Gain") << c.what;   // the scanned type is what loads
        }
    }
}

//==============================================================================
// What the framework's readers would trust blindly is checked first.
TEST_F (SessionDocument, DeepNestingAndDeclarationsAreRefusedBeforeTheParser)
{
    auto nested = [] (int depth)
    {
        return "<MVVSTHostSession>" + juce::String::repeatedString ("<a>", depth)
               + juce::String::repeatedString ("</a>", depth) + "</MVVSTHostSession>";
    };
    struct Case { const char* what; juce::String text; bool parses; };
    // Depth 8 passes and 5000 is refused. The third case makes sure the pre-check does not count
    // '>' inside a quoted value, comments or CDATA as tags. A DOCTYPE with an entity is refused.
    // 80000 character references in one attribute are refused, while 2000 pass.
    const Case cases[] = {
        { "the program's own depth",      nested (8),     true },
        { "5,000 levels",                 nested (5000),  false },
        { "'>' inside a value, comments", "<MVVSTHostSession a=\"x>y\"><!-- <a><a> --><b/><![CDATA[<c><c>]]></MVVSTHostSession>", true },
        { "an entity definition",         "<!DOCTYPE r [<!ENTITY e \"x\">]><MVVSTHostSession a=\"&e;\"/>", false },
        { "many references in a name",    "<MVVSTHostSession name=\"" + juce::String::repeatedString ("&#12354;", 80000) + "\"/>", false },
        { "a long Japanese name",         "<MVVSTHostSession name=\"" + juce::String::repeatedString ("&#12354;", 2000) + "\"/>", true },
    };
    // One file is reused and its contents replaced for each case.
    auto file = getAppDataFile ("session.xml");
    file.getParentDirectory().createDirectory();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText (c.text));
        // Only whether parseFile gives a document is compared, not what the document holds.
        EXPECT_EQ (sessiondoc::parseFile (file) != nullptr, c.parses);
    }
}

TEST_F (SessionDocument, LimitsOfASession)
{
    // Puts pluginsInFirst plug-ins on the first channel only, and ccsInFirstPlugin Cc entries on
    // its first plug-in only, so each case pushes a single limit.
    auto document = [] (int channels, int pluginsInFirst, int ccsInFirstPlugin)
    {
        juce::String text = "<MVVSTHostSession><Channels>";
        for (int i = 0; i < channels; ++i)
        {
            text << "<Channel><Plugins>";
            for (int p = 0; p < (i == 0 ? pluginsInFirst : 0); ++p)
                text << "<Plugin>" << (p == 0 ? juce::String::repeatedString ("<Cc p=\"0\" cc=\"1\"/>", ccsInFirstPlugin) : juce::String())
                     << "</Plugin>";
            text << "</Plugins></Channel>";
        }
        return juce::parseXML (text + "</Channels></MVVSTHostSession>");
    };
    struct Case { const char* what; int channels, plugins, ccs; bool accepted; };
    // The limits are 256 channels, 64 plug-ins on one channel and 4096 Cc entries in one plug-in.
    // Exactly one past each is refused.
    const Case cases[] = {
        { "at every limit",          256, 64, 4096, true },
        { "257 channels",            257, 0,  0,    false },
        { "65 plug-ins on one",      1,   65, 0,    false },
        { "4097 MIDI-learn entries", 1,   1,  4097, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto doc = document (c.channels, c.plugins, c.ccs);
        ASSERT_NE (doc, nullptr);
        juce::String message;
        EXPECT_EQ (sessiondoc::checkLimits (*doc, message), c.accepted);
        // checkLimits must fill message exactly when it refuses.
        EXPECT_EQ (message.isEmpty(), c.accepted) << message;
    }
}

TEST_F (SessionDocument, StatesAreDecodedOnlyWhenTheirTextIsSound)
{
    juce::MemoryBlock sample ("abcdefghij", 10);
    // The framework's memory-block text is the byte count, a dot, then base-64 text, so this
    // string starts with "10.".
    const auto good = sample.toBase64Encoding();

    struct Case { const char* what; juce::String text; bool decodes; };
    // "0." is a valid empty block. The "1000." case keeps good's payload but claims more bytes
    // than it encodes. An overflowing count, a missing dot, a non-numeric count and empty text are
    // all refused.
    const Case cases[] = {
        { "as written",              good,                    true },
        { "empty state",             "0.",                    true },
        { "negative count",          "-5.AAAA",               false },
        { "count beyond its text",   "1000." + good.fromFirstOccurrenceOf (".", false, false), false },
        { "huge count",              "18446744073709551615.AAAA", false },
        { "no dot",                  "AAAA",                  false },
        { "not a number",            "1x.AAAA",               false },
        { "empty",                   "",                      false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // out starts as "keep", so a refusal can be seen to leave the destination untouched.
        juce::MemoryBlock out ("keep", 4);
        EXPECT_EQ (sessiondoc::decodeState (c.text, out), c.decodes);
        if (! c.decodes)
            EXPECT_EQ (out, juce::MemoryBlock ("keep", 4));
    }
    juce::MemoryBlock out;
    // The unchanged text decodes back to exactly the ten sample bytes.
    ASSERT_TRUE (sessiondoc::decodeState (good, out));
    EXPECT_EQ (out, sample);
}

TEST_F (SessionDocument, Vst3StateFramingIsCheckedBeforeAPlugInSeesIt)
{
    // The framework's VST3 host state: binary XML around the component's and
    // the controller's blocks.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock ("component", 9).toBase64Encoding());
    state.createNewChildElement ("IEditController")->addTextElement (juce::MemoryBlock ("ctl", 3).toBase64Encoding());
    juce::MemoryBlock good;
    // copyXmlToBinary frames the XML as a 4-byte magic number, a 4-byte length, then the UTF-8
    // text and a terminating zero. The cases below damage each part of that frame.
    juce::AudioProcessor::copyXmlToBinary (state, good);
    ASSERT_TRUE (sessiondoc::isReadableVst3State (good));

    // Each case damages its own copy of the valid block.
    auto changed = [&] (std::function<void (juce::MemoryBlock&)> edit) { auto b = good; edit (b); return b; };
    // Overwrites bytes 4 to 7, the length field, with n in host byte order.
    auto setLength = [] (juce::MemoryBlock& b, juce::uint32 n) { std::memcpy (static_cast<char*> (b.getData()) + 4, &n, 4); };
    struct Case { const char* what; juce::MemoryBlock block; };
    // A length equal to the block size already runs past the end, because the 8-byte header comes
    // before the text.
    const Case cases[] = {
        { "length past the block",      changed ([&] (auto& b) { setLength (b, (juce::uint32) b.getSize()); }) },
        { "huge length",                changed ([&] (auto& b) { setLength (b, 0x7fffffff); }) },
        { "no terminating zero",        changed ([&] (auto& b) { b.removeSection (b.getSize() - 1, 1); }) },
        { "broken UTF-8 at the end",    changed ([&] (auto& b) { b[b.getSize() - 2] = (char) 0xf0; }) },
        { "wrong magic number",         changed ([&] (auto& b) { b[0] = 'x'; }) },
        { "negative component count",   changed ([&] (auto& b) { const char tag[] = "<IComponent>";
                                                                  // Finds the end of the first <IComponent> tag and
                                                                  // puts a minus sign where its memory-block text
                                                                  // begins, so its byte count no longer reads as a
                                                                  // valid size.
                                                                  const auto at = std::search (b.begin(), b.end(), tag, tag + 12) - b.begin() + 12;
                                                                  b[(size_t) at] = '-'; }) },
        { "too short",                  juce::MemoryBlock ("VC2!", 4) },
    };
    for (auto& c : cases)
        EXPECT_FALSE (sessiondoc::isReadableVst3State (c.block)) << c.what;
}
