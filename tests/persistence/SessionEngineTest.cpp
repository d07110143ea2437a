// The session and band files through the engine: what it writes, what a fresh
// engine restores from it, and what it refuses.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/SessionDocument.h"
#include "persistence/TextFiles.h"
#include "tests/engine/EngineTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace enginetest;

namespace
{
    // fromUTF8 reads the Japanese literals in this file as UTF-8.
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    // Captures a plug-in's state as raw bytes, so it can be compared exactly after a restore.
    juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock mb;
        instance.getStateInformation (mb);
        return mb;
    }

    // A session file with these Channel elements (and whatever else is given).
    void writeSession (const juce::String& channelsXml, const juce::String& extra = {},
                       const juce::String& rootAttributes = {})
    {
        // The file is written with an LF after the header and no indentation. rootAttributes goes
        // inside the root start tag, so it must begin with a space, and extra goes before
        // <Channels>.
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MVVSTHostSession" + rootAttributes + ">"
                        + extra + "<Channels>" + channelsXml + "</Channels></MVVSTHostSession>";
        ASSERT_TRUE (getSessionFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (getSessionFile().replaceWithText (text));
    }

    // Serialises the known "Test Gain" description as a <Plugin> element. fileOverride changes
    // only the file, so the entry can point at a module the list does not know or has blacklisted.
    juce::String gainPluginXml (AudioEngine& engine, const juce::String& fileOverride = {})
    {
        juce::PluginDescription d;
        for (auto& t : engine.knownPlugins.getTypes())
            if (t.name == "Test Gain")
                d = t;
        if (fileOverride.isNotEmpty())
            d.fileOrIdentifier = fileOverride;
        // A single line without the XML header, so the result can be pasted into a larger document
        // string.
        return "<Plugin bypassed=\"0\">" + d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
             + "</Plugin>";
    }
}

class SessionFiles : public EngineTest
{
protected:
    // A fresh engine that reads the session file as it is now and builds its
    // channels (with "Test Gain" known, as after a scan).
    void restart (int stereoBuses = 4)
    {
        // The plug-in list carries over, as "plugins.xml" does between runs.
        auto list = engine->knownPlugins.createXml();
        engine.reset();   // saves its own session first
        engine = std::make_unique<AudioEngine>();
        // Restoring the scanned list lets plug-ins in the saved session resolve as known.
        engine->knownPlugins.recreateFromXml (*list);
        buildBridgeChannels (*engine, stereoBuses);
    }

    // The same with a session file written by hand after the old engine is gone.
    void restartWith (const juce::String& channelsXml, const juce::String& extra = {},
                      const juce::String& rootAttributes = {})
    {
        // The old engine goes first, because its own save on destruction would otherwise overwrite
        // the hand-written file.
        engine.reset();
        writeSession (channelsXml, extra, rootAttributes);
        engine = std::make_unique<AudioEngine>();
        knowFixture (*engine, "Test Gain");
        buildBridgeChannels (*engine, 4);
    }
};

TEST_F (SessionFiles, RoundTripThroughAFreshEngineGivesTheSameBytes)
{
    knowFixture (*engine, "Test Gain");
    buildBridgeChannels (*engine, 4);   // monitor, members 1 and 2, linked room
    // Called a second time only for the description it returns, which addPlugin needs.
    const auto gainType = knowFixture (*engine, "Test Gain");

    auto* guitar = engine->addAudioInputChannel();
    // The name mixes Japanese with & and <, so the saved file's escaping can be checked.
    guitar->name = utf8 ("ギター & <ボーカル>");
    guitar->mono = false;
    guitar->inputCh = 2;
    auto* synth = engine->addMidiInstrumentChannel();
    synth->name = utf8 ("シンセ");
    synth->col = true;

    auto* first = findChannel (*engine, utf8 ("入力 1"));
    ASSERT_NE (first, nullptr);
    // Every strip value is set away from its default, so a restore that drops any one of them
    // shows up.
    first->strip->gain.store (0.4f);
    first->strip->pan.store (-0.25f);
    first->strip->playbackDelayMs.store (12.5);
    first->strip->reverbAmount.store (0.3f);
    first->strip->gateAmount.store (0.7f);
    first->setMute (true);

    auto* member2 = findChannel (*engine, utf8 ("メンバー 2"));
    ASSERT_NE (member2, nullptr);
    member2->name = utf8 ("ベース");
    member2->arm = false;
    member2->strip->compAmount.store (0.5f);
    engine->masterStrip->gain.store (0.8f);

    juce::String error;
    ASSERT_TRUE (guitar->addPlugin (gainType, error)) << error;
    ASSERT_TRUE (guitar->addPlugin (gainType, error)) << error;
    // Only the second plug-in is bypassed, so the flag is checked per chain position.
    guitar->setPluginBypassed (1, true);
    // Parameter 0 is moved to 0.25, away from its default of 1.0, so the saved state differs from
    // a fresh instance.
    guitar->getPluginInstance (0)->getParameters()[0]->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (synth->addPlugin (gainType, error)) << error;
    // cc 7 is mapped to parameter 2 of the first plug-in, and cc 11 to parameter 0 of the second.
    engine->midiLearn.assignMapping (7, guitar->pluginNodes[0], 2);
    engine->midiLearn.assignMapping (11, guitar->pluginNodes[1], 0);
    engine->midiLearn.assignMapping (-1, synth->pluginNodes[0], 1);   // never written

    // The state is captured before saving; the restored instance must report exactly these bytes.
    const auto guitarState = stateOf (*guitar->getPluginInstance (0));
    engine->saveSession();
    const auto first_ = bytesOf (getSessionFile());
    const auto text = first_.toString();

    // The form: CR LF, Japanese and markup as character references, the state
    // in the framework's memory-block text, Cc elements, no CC for -1.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // The channel name's Japanese characters appear as decimal character references, and & and <
    // as entities.
    EXPECT_TRUE (text.contains ("&#12462;&#12479;&#12540; &amp; &lt;"));
    EXPECT_TRUE (text.contains ("<Cc p=\"2\" cc=\"7\"/>"));
    EXPECT_TRUE (text.contains ("<Cc p=\"0\" cc=\"11\"/>"));
    EXPECT_FALSE (text.contains ("cc=\"-1\""));
    auto parsed = juce::parseXML (text);
    ASSERT_NE (parsed, nullptr);
    // Channel 1 is the guitar channel added after the fixed first input, and the first element
    // under its Plugins is its first plug-in.
    auto* plugin = parsed->getChildByName ("Channels")->getChildElement (1)->getChildByName ("Plugins")->getFirstChildElement();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (plugin->getStringAttribute ("state")));
    EXPECT_EQ (decoded, guitarState);
    // The attribute starts with the byte count and a dot; a 120-byte state, for example, starts
    // with "120.".
    EXPECT_TRUE (plugin->getStringAttribute ("state").startsWith (juce::String ((int) guitarState.getSize()) + "."));

    restart (4);

    // The fresh engine holds the same session ...
    guitar = findChannel (*engine, utf8 ("ギター & <ボーカル>"));
    synth = findChannel (*engine, utf8 ("シンセ"));
    first = findChannel (*engine, utf8 ("入力 1"));
    member2 = findChannel (*engine, utf8 ("ベース"));
    ASSERT_TRUE (guitar != nullptr && synth != nullptr && first != nullptr && member2 != nullptr);
    // The added channels come back in the order they were added, straight after the fixed first
    // input.
    EXPECT_EQ (engine->channels.indexOf (guitar), 1);
    EXPECT_EQ (engine->channels.indexOf (synth), 2);
    EXPECT_EQ (synth->kind, (int) MixerChannel::Kind::midiInstrument);
    EXPECT_TRUE (synth->col);
    EXPECT_FALSE (guitar->mono);
    EXPECT_EQ (guitar->inputCh, 2);
    EXPECT_FLOAT_EQ (first->strip->gain.load(), 0.4f);
    EXPECT_FLOAT_EQ (first->strip->pan.load(), -0.25f);
    EXPECT_DOUBLE_EQ (first->strip->playbackDelayMs.load(), 12.5);
    EXPECT_TRUE (first->mute);
    EXPECT_FALSE (member2->arm);
    EXPECT_FLOAT_EQ (engine->masterStrip->gain.load(), 0.8f);
    ASSERT_EQ (guitar->pluginNodes.size(), 2);
    EXPECT_FALSE (guitar->isPluginBypassed (0));
    EXPECT_TRUE (guitar->isPluginBypassed (1));
    EXPECT_EQ (stateOf (*guitar->getPluginInstance (0)), guitarState);
    EXPECT_NEAR (guitar->getPluginInstance (0)->getParameters()[0]->getValue(), 0.25f, 1.0e-6f);
    {
        // The mappings are read under the map's own lock.
        const juce::ScopedLock lock (engine->midiLearn.lock);
        int found = 0;
        // Node uids are new after the restart, so matching goes through the restored plug-in nodes
        // rather than the old ones.
        for (auto* m : engine->midiLearn.mappings)
            if ((m->nodeId == guitar->pluginNodes[0].uid && m->parameterIndex == 2 && m->cc == 7)
                || (m->nodeId == guitar->pluginNodes[1].uid && m->parameterIndex == 0 && m->cc == 11))
                ++found;
        EXPECT_EQ (found, 2);
    }

    // ... and writes the same bytes, but for the time stamp that the framework
    // gives every plug-in instance's description when it is created.
    engine->saveSession();
    // Keeps each infoUpdateTime=" marker and its closing quote but drops the value between them,
    // so infoUpdateTime="123" becomes infoUpdateTime="".
    const auto withoutStamps = [] (juce::String text)
    {
        juce::String out;
        while (text.contains ("infoUpdateTime=\""))
        {
            out << text.upToFirstOccurrenceOf ("infoUpdateTime=\"", true, false);
            text = text.fromFirstOccurrenceOf ("infoUpdateTime=\"", false, false).fromFirstOccurrenceOf ("\"", true, false);
        }
        return out + text;
    };
    const auto second = bytesOf (getSessionFile()).toString();
    // The stamps have the same width in both saves, so the whole file length must match as well.
    EXPECT_EQ (second.length(), first_.toString().length());
    EXPECT_EQ (withoutStamps (second), withoutStamps (first_.toString()));
}

TEST_F (SessionFiles, RestoreTable)
{
    struct Case
    {
        const char* what;
        const char* channels;
        std::function<void (AudioEngine&)> check;
    };
    // The fixed first input sits at index 0.
    const auto firstInput = [] (AudioEngine& e) { return e.channels[0]; };
    const Case cases[] = {
        { "added without kind is an audio input; mono 0, inputCh 3 gives stereo on 2",
          "<Channel added=\"1\" name=\"A\" mono=\"0\" inputCh=\"3\"/>",
          [] (AudioEngine& e) {
              auto* a = findChannel (e, "A");
              ASSERT_NE (a, nullptr);
              // Kind 1 is an audio input. With mono off, input channel 3 is moved down to 2, and
              // added channels default to send and arm on.
              EXPECT_EQ (a->kind, 1); EXPECT_FALSE (a->mono); EXPECT_EQ (a->inputCh, 2);
              EXPECT_TRUE (a->added); EXPECT_TRUE (a->send); EXPECT_TRUE (a->arm);
              // An added channel goes right after the fixed first input.
              EXPECT_EQ (e.channels.indexOf (a), 1);
          } },
        { "stereo without inputCh starts on 0; a negative inputCh counts as 0",
          "<Channel added=\"1\" name=\"B\" mono=\"0\"/><Channel added=\"1\" name=\"C\" inputCh=\"-5\"/>",
          [] (AudioEngine& e) {
              EXPECT_EQ (findChannel (e, "B")->inputCh, 0);
              EXPECT_EQ (findChannel (e, "C")->inputCh, 0);
              EXPECT_TRUE (findChannel (e, "C")->mono);
          } },
        { "only kinds 1 and 6 are added; kind 3 is skipped",
          "<Channel added=\"1\" kind=\"3\" name=\"X\"/><Channel added=\"1\" kind=\"6\" name=\"M\"/>"
          "<Channel added=\"1\" kind=\"2\" name=\"Y\"/>",
          [] (AudioEngine& e) {
              EXPECT_EQ (findChannel (e, "X"), nullptr);
              EXPECT_EQ (findChannel (e, "Y"), nullptr);
              ASSERT_NE (findChannel (e, "M"), nullptr);
              EXPECT_EQ (findChannel (e, "M")->kind, 6);
              EXPECT_EQ (indexOfKind (e, 3), 3);   // input, M, send, monitor
          } },
        { "the fixed first input keeps its input channel when mono and inputCh are missing",
          "<Channel kind=\"1\" member=\"0\" name=\"\" gain=\"3\" pan=\"5\" delayMs=\"-3000\"/>",
          [firstInput] (AudioEngine& e) {
              // An empty name keeps the default name, and gain 3 is within range. Pan 5 clamps to
              // 1 and delay -3000 clamps to -2000. The missing revSize gives the default 0.4.
              auto* c = firstInput (e);
              EXPECT_EQ (c->name, utf8 ("入力 1"));
              EXPECT_TRUE (c->mono); EXPECT_EQ (c->inputCh, 0);
              EXPECT_FLOAT_EQ (c->strip->gain.load(), 3.0f);
              EXPECT_FLOAT_EQ (c->strip->pan.load(), 1.0f);
              EXPECT_DOUBLE_EQ (c->strip->playbackDelayMs.load(), -2000.0);
              EXPECT_FLOAT_EQ (c->strip->reverbSize.load(), 0.4f);
          } },
        { "gains stay within the fader; inf and nan count as missing",
          "<Channel kind=\"1\" gain=\"100\" pan=\"nan\" delayMs=\"inf\" revSize=\"-inf\" comp=\"1e999\"/>"
          "<Channel kind=\"4\" member=\"1\" gain=\"-2\"/><Channel kind=\"5\" gain=\"inf\"/>",
          [firstInput] (AudioEngine& e) {
              // Gain 100 clamps to 10^0.6. A nan pan gives 0 and an inf delay gives 0. A -inf
              // revSize gives 0.4, and the overflowing comp gives 0.
              auto* c = firstInput (e);
              EXPECT_FLOAT_EQ (c->strip->gain.load(), (float) std::pow (10.0, 0.6));
              EXPECT_FLOAT_EQ (c->strip->pan.load(), 0.0f);
              EXPECT_DOUBLE_EQ (c->strip->playbackDelayMs.load(), 0.0);
              EXPECT_FLOAT_EQ (c->strip->reverbSize.load(), 0.4f);
              EXPECT_FLOAT_EQ (c->strip->compAmount.load(), 0.0f);
              // The member's gain of -2 clamps to 0, and the kind 5 channel's inf gain falls back
              // to unity.
              EXPECT_FLOAT_EQ (e.channels[indexOfKind (e, 4)]->strip->gain.load(), 0.0f);
              EXPECT_FLOAT_EQ (e.channels[indexOfKind (e, 5)]->strip->gain.load(), 1.0f);
          } },
        { "first match wins; names lose CR, LF and tab",
          "<Channel kind=\"4\" member=\"2\" name=\"Bass&#13;&#10;\tX\" arm=\"0\"/><Channel kind=\"4\" member=\"2\" name=\"Other\"/>",
          [] (AudioEngine& e) {
              // Only the first element for member 2 is applied, so the name "Other" never reaches
              // a channel.
              EXPECT_EQ (findChannel (e, "Other"), nullptr);
              // "Bass\r\n\tX" loses its CR, LF and tab and becomes "BassX".
              auto* c = findChannel (e, "BassX");
              ASSERT_NE (c, nullptr);
              EXPECT_EQ (c->member, 2);
              EXPECT_FALSE (c->arm);
          } },
        { "own mute comes back, solo does not",
          "<Channel kind=\"3\" mute=\"1\"/><Channel kind=\"4\" member=\"1\" mute=\"0\"/>",
          [] (AudioEngine& e) {
              auto* monitor = e.channels[indexOfKind (e, 3)];
              auto* member = e.channels[indexOfKind (e, 4)];
              // Mute comes back from the file, and with no solo restored, the effective mute
              // follows the channel's own mute alone.
              EXPECT_TRUE (monitor->mute); EXPECT_TRUE (monitor->effectiveMute);
              EXPECT_FALSE (member->mute); EXPECT_FALSE (member->effectiveMute);
              EXPECT_FALSE (e.isAnyChannelSoloed());
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh engine built from its own file.
        restartWith (juce::String::fromUTF8 (c.channels));
        c.check (*engine);
    }
}

TEST_F (SessionFiles, MasterRoomAndMissingElements)
{
    struct Case { const char* what; const char* root; const char* extra; int room; float masterGain; bool masterMute; };
    // A missing room gives 6, 1 is raised to 2 and 12 is lowered to 8. The uppercase MASTER tag
    // still matches, a nan master gain gives 1 and 50 clamps to 10^0.6.
    const Case cases[] = {
        { "no room: 6",           "",                 "",                                   6, 1.0f, false },
        { "room 1 reads as 2",    " room=\"1\"",      "<MASTER gain=\"0.5\" mute=\"1\"/>",   2, 0.5f, true },
        { "room 12 reads as 8",   " room=\"12\"",     "<Master gain=\"nan\"/>",             8, 1.0f, false },
        { "a master gain of 50",  " room=\"3\"",      "<Master gain=\"50\"/>",              3, (float) std::pow (10.0, 0.6), false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // No channels, only the root attributes and the master element.
        restartWith ({}, c.extra, c.root);
        EXPECT_EQ (engine->room, c.room);
        EXPECT_FLOAT_EQ (engine->masterStrip->gain.load(), c.masterGain);
        EXPECT_EQ (engine->masterStrip->mute.load(), c.masterMute);
    }
}

TEST_F (SessionFiles, OnlyScannedPluginsAreLoaded)
{
    knowFixture (*engine, "Test Gain");
    const auto good = gainPluginXml (*engine);
    const auto elsewhere = gainPluginXml (*engine, "/tmp/not-scanned/Test Gain.vst3");

    // A blacklisted copy: the list refuses its file.
    auto copy = testsupport::profileRoot().getChildFile ("copy/Test Gain.vst3");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (testsupport::fixturePlugin ("Test Gain").copyDirectoryTo (copy));
    const auto blacklisted = gainPluginXml (*engine, testsupport::vst3Module (copy).getFullPathName());

    engine.reset();
    // The order is the unscanned path, the good one, the blacklisted copy, then the good one
    // again.
    writeSession ("<Channel kind=\"1\"><Plugins>" + elsewhere + good + blacklisted + good + "</Plugins></Channel>");
    engine = std::make_unique<AudioEngine>();
    knowFixture (*engine, "Test Gain");
    engine->knownPlugins.addToBlacklist (testsupport::vst3Module (copy).getFullPathName());
    // Here the channels, and with them the restore, are built by configureMultiout rather than
    // buildBridgeChannels.
    setMultioutBuses (2);
    knowFixture (*engine, "Test Bridge Send");
    knowFixture (*engine, "Test Bridge Multiout");
    juce::String status;
    ASSERT_TRUE (engine->configureMultiout (status)) << status;

    // The two scanned ones load in order; the others are named in the status.
    EXPECT_EQ (engine->channels[0]->pluginNodes.size(), 2);
    // One restore message for each of the two plug-ins that did not load.
    EXPECT_EQ (engine->restoreMessages.size(), 2);
    EXPECT_TRUE (status.contains ("Test Gain")) << status;
}

TEST_F (SessionFiles, BandSaveAndLoadCarryTheStageFiles)
{
    buildBridgeChannels (*engine, 4);
    auto* bass = engine->addAudioInputChannel();
    bass->name = "Bass";
    // The positions file is written with LF line ends, which the band must carry byte for byte.
    ASSERT_TRUE (textfile::writeAtomically (getAppDataFile ("stage_pos.txt"), utf8 ("Bass\t0.2500\n入力 1\t0.5000"),
                                            textfile::LineEnds::lf));
    ASSERT_TRUE (textfile::writeAtomically (getAppDataFile ("stage_name.txt"), utf8 ("バンド")));

    auto band = getBandsFolder().getChildFile ("live.band");
    ASSERT_TRUE (engine->saveBandFile (band));
    auto saved = sessiondoc::parseFile (band);
    ASSERT_NE (saved, nullptr);
    // The band carries no Audio element.
    EXPECT_EQ (saved->getChildByName ("Audio"), nullptr);
    auto* stage = saved->getChildByName ("Stage");
    ASSERT_NE (stage, nullptr);
    EXPECT_EQ (stage->getStringAttribute ("pos"), utf8 ("Bass\t0.2500\n入力 1\t0.5000"));
    EXPECT_EQ (stage->getStringAttribute ("name"), utf8 ("バンド"));
    // There is no stage_size.txt at save time, so the band has no size attribute.
    EXPECT_FALSE (stage->hasAttribute ("size"));
    // Stage is written as the last child of the band.
    EXPECT_EQ (saved->getChildElement (saved->getNumChildElements() - 1), stage);

    // A fresh profile state: the band brings channels and stage files back.
    getAppDataFile ("stage_pos.txt").deleteFile();
    getAppDataFile ("stage_name.txt").replaceWithText ("old");
    getAppDataFile ("stage_size.txt").replaceWithText ("1.50");
    // The channel is removed so the band load has to bring it back.
    engine->removeChannel (engine->channels.indexOf (bass));
    ASSERT_EQ (findChannel (*engine, "Bass"), nullptr);

    juce::String status;
    ASSERT_TRUE (engine->loadBandFile (band, status)) << status;
    EXPECT_NE (findChannel (*engine, "Bass"), nullptr);
    EXPECT_EQ (bytesOf (getAppDataFile ("stage_pos.txt")).toString(), utf8 ("Bass\t0.2500\n入力 1\t0.5000"));
    EXPECT_EQ (bytesOf (getAppDataFile ("stage_name.txt")).toString(), utf8 ("バンド"));
    EXPECT_EQ (bytesOf (getAppDataFile ("stage_size.txt")).toString(), "1.50");   // not in the band: unchanged
    // The room comes back to 6, and a successful load leaves the timer running.
    EXPECT_EQ (engine->room, 6);
    EXPECT_TRUE (engine->isTimerRunning());

    // A band save that cannot be written says so.
    auto blocked = getBandsFolder().getChildFile ("blocked.band");
    // Creating a child inside blocked.band makes that path a directory, so the band write fails.
    blocked.getChildFile ("x").create();
    EXPECT_FALSE (engine->saveBandFile (blocked));
}

TEST_F (SessionFiles, ABandThatDoesNotLoadChangesNothing)
{
    buildBridgeChannels (*engine, 4);
    auto* keep = engine->addAudioInputChannel();
    keep->name = "Keep";
    engine->saveSession();
    // The timer is stopped so the test can tell whether a failed load restarts it.
    engine->stopTimer();
    // The session bytes are kept so that any save made during a failed load shows up.
    const auto sessionBefore = bytesOf (getSessionFile());
    getAppDataFile ("stage_name.txt").replaceWithText ("old");

    struct Case { const char* what; const char* content; };
    const Case cases[] = {
        { "does not parse",      "<MVVSTHostSession><Channels>" },
        { "not a session",       "<MIDISWITCH><Stage name=\"x\"/></MIDISWITCH>" },
        { "empty",               "" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto band = getBandsFolder().getChildFile ("bad.band");
        band.getParentDirectory().createDirectory();
        // The empty case writes a zero-length file.
        band.replaceWithText (c.content);
        juce::String status;
        EXPECT_FALSE (engine->loadBandFile (band, status));
        EXPECT_TRUE (status.isNotEmpty());
        EXPECT_NE (findChannel (*engine, "Keep"), nullptr);
        EXPECT_FALSE (engine->isTimerRunning());
        EXPECT_EQ (bytesOf (getAppDataFile ("stage_name.txt")).toString(), "old");
        // None of the failed loads wrote the session file.
        EXPECT_EQ (bytesOf (getSessionFile()), sessionBefore);
    }

    // A band whose channels cannot be built (no bridge plug-ins known): the live
    // channels stay, the stage files stay, and nothing is saved.
    auto band = getBandsFolder().getChildFile ("other.band");
    // A band that parses and is a session, but whose channels cannot be built.
    band.replaceWithText ("<MVVSTHostSession room=\"3\"><Channels><Channel added=\"1\" name=\"New\"/></Channels>"
                          "<Stage name=\"new\"/></MVVSTHostSession>");
    // With the known list cleared, the bridge plug-ins the channels need are unknown.
    engine->knownPlugins.clear();
    juce::String status;
    EXPECT_FALSE (engine->loadBandFile (band, status));
    EXPECT_NE (findChannel (*engine, "Keep"), nullptr);
    EXPECT_EQ (findChannel (*engine, "New"), nullptr);
    EXPECT_FALSE (engine->isTimerRunning());
    // The room stays 6 despite the band's room="3".
    EXPECT_EQ (engine->room, 6);
    EXPECT_EQ (bytesOf (getAppDataFile ("stage_name.txt")).toString(), "old");
    EXPECT_EQ (bytesOf (getSessionFile()), sessionBefore);

    // The next save still writes the live channels.
    engine->saveSession();
    EXPECT_TRUE (bytesOf (getSessionFile()).toString().contains ("name=\"Keep\""));
}

//==============================================================================
// A plug-in that cannot be loaded here keeps its place, state, bypass flag and
// MIDI-learn entries, goes back into the file unchanged, and loads at the next
// rebuild once a scan knows it.
TEST_F (SessionFiles, PluginsThatCannotLoadAreKeptInTheirPlaceAndWrittenBackUnchanged)
{
    knowFixture (*engine, "Test Gain");
    const auto good = gainPluginXml (*engine);
    auto elsewhere = juce::parseXML (gainPluginXml (*engine, "/tmp/not-scanned/Test Gain.vst3"));
    // A state, a bypass flag and a Cc child are added; all of them must survive although this
    // plug-in never loads.
    elsewhere->setAttribute ("state", juce::MemoryBlock ("saved state", 11).toBase64Encoding());
    elsewhere->setAttribute ("bypassed", 1);
    elsewhere->createNewChildElement ("Cc")->setAttribute ("cc", 7);
    const auto elsewhereXml = elsewhere->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    auto copy = testsupport::profileRoot().getChildFile ("copy/Test Gain.vst3");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (testsupport::fixturePlugin ("Test Gain").copyDirectoryTo (copy));
    const auto blacklistedXml = gainPluginXml (*engine, testsupport::vst3Module (copy).getFullPathName());

    restartWith ("<Channel kind=\"1\"><Plugins>" + elsewhereXml + good + blacklistedXml + good + "</Plugins></Channel>");
    auto* first = findChannel (*engine, utf8 ("入力 1"));
    ASSERT_NE (first, nullptr);
    // chainPosition counts the loaded plug-ins before a kept entry. The unscanned one comes first
    // (0), and the blacklisted copy follows one loaded plug-in (1).
    EXPECT_EQ (first->pluginNodes.size(), 2);
    ASSERT_EQ (first->unavailablePlugins.size(), 2u);
    EXPECT_EQ (first->unavailablePlugins[0].chainPosition, 0);
    EXPECT_EQ (first->unavailablePlugins[1].chainPosition, 1);
    EXPECT_EQ (first->unavailablePlugins[0].name, "Test Gain");
    EXPECT_TRUE (engine->getUnavailablePluginsStatus().contains ("Test Gain"));
    EXPECT_EQ (engine->restoreMessages.size(), 2);

    // What a save writes: the four in their order, the kept two as they were read.
    auto savedPlugins = [&]
    {
        EXPECT_TRUE (engine->saveSession());
        auto doc = sessiondoc::parseFile (getSessionFile());
        juce::StringArray out;
        if (doc == nullptr)
            return out;
        auto* channel = doc->getChildByName ("Channels")->getChildByName ("Channel");
        for (auto* p : channel->getChildByName ("Plugins")->getChildIterator())
            out.add (p->getChildByName ("PLUGIN")->getStringAttribute ("file"));
        return out;
    };
    const auto fixtureFile = testsupport::vst3Module (testsupport::fixturePlugin ("Test Gain")).getFullPathName();
    const auto copyFile = testsupport::vst3Module (copy).getFullPathName();
    auto list = [] (std::initializer_list<juce::String> items)
    {
        juce::StringArray out;
        for (auto& i : items)
            out.add (i);
        return out;
    };
    EXPECT_EQ (savedPlugins(), list ({ "/tmp/not-scanned/Test Gain.vst3", fixtureFile, copyFile, fixtureFile }));
    {
        auto doc = sessiondoc::parseFile (getSessionFile());
        auto* keptBack = doc->getChildByName ("Channels")->getChildByName ("Channel")
                             ->getChildByName ("Plugins")->getChildElement (0);
        // The kept element is compared as read, attribute order included.
        EXPECT_TRUE (keptBack->isEquivalentTo (elsewhere.get(), false)) << "state, bypass flag and mapping unchanged";
    }

    // A plug-in in front goes: the kept ones keep their places after it.
    first->removePlugin (0);
    EXPECT_EQ (first->unavailablePlugins[1].chainPosition, 0);
    EXPECT_EQ (savedPlugins(), list ({ "/tmp/not-scanned/Test Gain.vst3", copyFile, fixtureFile }));

    // A scan knows the copy now: the next rebuild loads it in its place.
    engine->knownPlugins.removeFromBlacklist (copyFile);
    juce::OwnedArray<juce::PluginDescription> found;
    engine->knownPlugins.scanAndAddFile (copyFile, false, found, *engine->formatManager.getFormat (0));
    ASSERT_FALSE (found.isEmpty());
    juce::String status;
    // The rebuild restores again and now loads the copy in its place.
    ASSERT_TRUE (engine->configureMultiout (status)) << status;
    // The channel is looked up again after the rebuild.
    first = findChannel (*engine, utf8 ("入力 1"));
    // The copy and the fixture are loaded; only the unscanned path stays unavailable.
    EXPECT_EQ (first->pluginNodes.size(), 2);
    ASSERT_EQ (first->unavailablePlugins.size(), 1u);
    EXPECT_EQ (savedPlugins(), list ({ "/tmp/not-scanned/Test Gain.vst3", copyFile, fixtureFile }));

    // The user removes the one that stays unavailable: gone for good.
    EXPECT_FALSE (engine->removeUnavailablePlugin (*first, 1));
    EXPECT_TRUE (engine->removeUnavailablePlugin (*first, 0));
    EXPECT_TRUE (engine->isTimerRunning());
    EXPECT_TRUE (engine->getUnavailablePluginsStatus().isEmpty());
    EXPECT_EQ (savedPlugins(), list ({ copyFile, fixtureFile }));
}

// A session file as a Windows machine holds it: CR LF line ends, Japanese names
// in UTF-8 rather than character references, a plug-in in a folder with a
// Japanese name and one at a Windows path that this machine lacks. The first
// loads from its folder, the second keeps its place, and a save writes the
// names and both paths back as they were.
TEST_F (SessionFiles, CrLfJapaneseNamesAndWindowsPathsComeBackAsTheyWere)
{
    auto copy = testsupport::profileRoot().getChildFile (utf8 ("ユーザー/VST3 プラグイン/Test Gain.vst3"));
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    ASSERT_TRUE (testsupport::fixturePlugin ("Test Gain").copyDirectoryTo (copy));
    // Scans the copy's module and passes only if exactly one type is found.
    const auto scanCopy = [&copy] (AudioEngine& e)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        e.knownPlugins.scanAndAddFile (testsupport::vst3Module (copy).getFullPathName(), false, found,
                                      *e.formatManager.getFormat (0));
        return found.size() == 1;
    };
    ASSERT_TRUE (scanCopy (*engine)) << copy.getFullPathName();
    // A Windows path with Japanese characters, & and <, which must be written back unchanged.
    const auto missing = utf8 ("C:\\Program Files\\Common Files\\VST3\\ディレイ & <エコー>.vst3");
    // After the scan, the only Test Gain known is the copy, so the first entry points into the
    // Japanese-named folder.
    const auto plugins = gainPluginXml (*engine) + gainPluginXml (*engine, missing);

    // The engine goes before the file is written, so its own save cannot overwrite it.
    engine.reset();
    const juce::StringArray lines {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<MVVSTHostSession>",
        "  <Channels>",
        utf8 ("    <Channel added=\"1\" name=\"ボーカル・ギター\">"),
        "      <Plugins>" + plugins + "</Plugins>",
        "    </Channel>",
        utf8 ("    <Channel added=\"1\" name=\"ベース（ライン）\"/>"),
        "  </Channels>",
        "</MVVSTHostSession>",
    };
    // The lines are joined with CR LF and the file ends with CR LF.
    const auto text = lines.joinIntoString ("\r\n") + "\r\n";
    ASSERT_TRUE (getSessionFile().getParentDirectory().createDirectory());
    // Writes the raw UTF-8 bytes, so the Japanese names are in the file as characters, not as
    // references.
    ASSERT_TRUE (getSessionFile().replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    engine = std::make_unique<AudioEngine>();
    // No list carries over to the new engine, so the copy is scanned again before the channels are
    // built.
    ASSERT_TRUE (scanCopy (*engine));
    buildBridgeChannels (*engine, 4);

    auto* vocal = findChannel (*engine, utf8 ("ボーカル・ギター"));
    ASSERT_NE (vocal, nullptr);
    EXPECT_NE (findChannel (*engine, utf8 ("ベース（ライン）")), nullptr);
    EXPECT_EQ (vocal->pluginNodes.size(), 1);
    ASSERT_EQ (vocal->unavailablePlugins.size(), 1u);
    // The missing plug-in follows one loaded plug-in, so its chainPosition is 1.
    EXPECT_EQ (vocal->unavailablePlugins[0].chainPosition, 1);

    ASSERT_TRUE (engine->saveSession());
    auto doc = sessiondoc::parseFile (getSessionFile());
    ASSERT_NE (doc, nullptr);
    juce::StringArray names, files;
    for (auto* c : doc->getChildByName ("Channels")->getChildIterator())
    {
        names.add (c->getStringAttribute ("name"));
        if (auto* list = c->getChildByName ("Plugins"))
            for (auto* p : list->getChildIterator())
                files.add (p->getChildByName ("PLUGIN")->getStringAttribute ("file"));
    }
    EXPECT_TRUE (names.contains (utf8 ("ボーカル・ギター"))) << names.joinIntoString ("|");
    EXPECT_TRUE (names.contains (utf8 ("ベース（ライン）"))) << names.joinIntoString ("|");
    // Both paths come back in their original order and form.
    EXPECT_EQ (files, juce::StringArray (testsupport::vst3Module (copy).getFullPathName(), missing));
}

// Inputs found by mutating session and band files: each crashed, hung or
// flooded the program through the restore and the band load.
TEST_F (SessionFiles, HostileFilesThroughTheRestoreAndTheBandLoad)
{
    const auto gainType = knowFixture (*engine, "Test Gain");
    juce::String error;
    auto instance = engine->createPluginInstance (gainType, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock damaged;
    instance->getStateInformation (damaged);
    // The length field is set 4000 bytes past the end of the real block, which breaks the framing
    // of a state that is otherwise genuine.
    const juce::uint32 pastTheEnd = (juce::uint32) damaged.getSize() + 4000;
    std::memcpy (static_cast<char*> (damaged.getData()) + 4, &pastTheEnd, 4);
    instance.reset();

    // Replaces the state attribute of a good Test Gain entry.
    auto pluginWithState = [&] (const juce::String& state)
    {
        auto e = juce::parseXML (gainPluginXml (*engine));
        e->setAttribute ("state", state);
        return e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };
    // Builds n added channels named c0 to c(n-1).
    auto channels = [] (int n)
    {
        juce::String s;
        for (int i = 0; i < n; ++i)
            s << "<Channel added=\"1\" kind=\"1\" name=\"c" << i << "\"/>";
        return s;
    };

    // refusedWithMessage: beyond the limits of a session, which the user is told.
    enum class Outcome { refused, refusedWithMessage, loadsAtDefaults };
    struct Case { const char* what; juce::String channelsXml; Outcome outcome; };
    const Case cases[] = {
        { "5,000 levels deep",        "<Channel added=\"1\" name=\"c0\">" + juce::String::repeatedString ("<a>", 5000)
                                          + juce::String::repeatedString ("</a>", 5000) + "</Channel>",            Outcome::refusedWithMessage },
        { "300 channels",             channels (300),                                                              Outcome::refusedWithMessage },
        { "65 plug-ins on a channel", "<Channel added=\"1\" name=\"c0\"><Plugins>"
                                          + juce::String::repeatedString (gainPluginXml (*engine), 65) + "</Plugins></Channel>", Outcome::refusedWithMessage },
        { "a negative state count",   "<Channel added=\"1\" name=\"c0\"><Plugins>" + pluginWithState ("-5.AAAA")
                                          + "</Plugins></Channel>",                                               Outcome::loadsAtDefaults },
        { "a damaged VST3 state",     "<Channel added=\"1\" name=\"c0\"><Plugins>" + pluginWithState (damaged.toBase64Encoding())
                                          + "</Plugins></Channel>",                                               Outcome::loadsAtDefaults },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // At start, from "session.xml".
        restartWith (c.channelsXml);
        auto* added = findChannel (*engine, "c0");
        // Refusals of both kinds must leave out the channel and keep the defaults.
        const bool refused = c.outcome != Outcome::loadsAtDefaults;
        if (refused)
        {
            EXPECT_EQ (added, nullptr);
            EXPECT_NE (findChannel (*engine, utf8 ("入力 1")), nullptr) << "the program starts with its defaults";
            EXPECT_EQ (engine->sessionFileMessage.isNotEmpty(), c.outcome == Outcome::refusedWithMessage);
        }
        else
        {
            ASSERT_NE (added, nullptr);
            ASSERT_EQ (added->pluginNodes.size(), 1);
            // The parameter is at its default of 1.0, not at the 0.25 held in the damaged state.
            EXPECT_FLOAT_EQ (added->getPluginInstance (0)->getParameters()[0]->getValue(), 1.0f) << "defaults";
            // The restore messages must contain the expected Japanese text, which tells the user
            // the plug-in was loaded at its defaults.
            EXPECT_TRUE (engine->restoreMessages.joinIntoString ("\n").contains (utf8 ("初期状態"))) << "the user is told";
        }

        // As a band over live channels.
        auto* keep = engine->addAudioInputChannel();
        keep->name = "Keep";
        auto band = getBandsFolder().getChildFile ("hostile.band");
        band.getParentDirectory().createDirectory();
        ASSERT_TRUE (band.replaceWithText ("<MVVSTHostSession><Channels>" + c.channelsXml + "</Channels></MVVSTHostSession>"));
        juce::String status;
        const bool loaded = engine->loadBandFile (band, status);
        // The band load succeeds exactly for the cases the restore accepted.
        EXPECT_EQ (loaded, ! refused) << status;
        if (! loaded)
        {
            EXPECT_TRUE (status.isNotEmpty());
            EXPECT_NE (findChannel (*engine, "Keep"), nullptr) << "nothing changed";
        }
    }
}

// The band's multi-output plug-in cannot be created (its file went after the
// scan): the channels were deleted already, but nothing the user did is lost.
TEST_F (SessionFiles, ABandLoadThatFailsAfterDeletingKeepsTheLiveState)
{
    buildBridgeChannels (*engine, 4);
    auto* edited = engine->addAudioInputChannel();
    edited->name = "Edited since start";
    // The rename and the added channel are edits made since the start, which must survive the
    // failed load.
    findChannel (*engine, utf8 ("メンバー 1"))->name = "Renamed";
    // The timer is stopped so nothing is saved behind the test's back.
    engine->stopTimer();

    auto band = getBandsFolder().getChildFile ("other.band");
    band.getParentDirectory().createDirectory();
    ASSERT_TRUE (band.replaceWithText ("<MVVSTHostSession><Channels><Channel added=\"1\" name=\"From band\"/>"
                                       "</Channels></MVVSTHostSession>"));

    const auto types = engine->knownPlugins.getTypes();
    engine->knownPlugins.clear();
    for (auto t : types)
    {
        // Only the multi-output type's file is moved to a path that does not exist, so it is still
        // known but cannot be created.
        if (t.name.containsIgnoreCase ("multiout"))
            t.fileOrIdentifier = testsupport::profileRoot().getChildFile ("gone.vst3").getFullPathName();
        engine->knownPlugins.addType (t);
    }

    juce::String status;
    EXPECT_FALSE (engine->loadBandFile (band, status));
    EXPECT_TRUE (status.isNotEmpty());

    // The next save writes what the user had, not the document of the start.
    ASSERT_TRUE (engine->saveSession());
    const auto saved = bytesOf (getSessionFile()).toString();
    EXPECT_TRUE (saved.contains ("Edited since start")) << saved;
    EXPECT_TRUE (saved.contains ("Renamed"));
    EXPECT_FALSE (saved.contains ("From band"));

    // Once the plug-in is back, the channels come back as they were.
    engine->knownPlugins.clear();
    for (auto& t : types)
        engine->knownPlugins.addType (t);
    ASSERT_TRUE (engine->configureMultiout (status)) << status;
    EXPECT_NE (findChannel (*engine, "Edited since start"), nullptr);
    EXPECT_NE (findChannel (*engine, "Renamed"), nullptr);
}

// Every setter and save passes a failed write on.
TEST_F (SessionFiles, WriteFailuresReachTheCaller)
{
    buildBridgeChannels (*engine, 2);
    getAppDataFolder().createDirectory();
    // Each settings file in turn is made unwritable.
    const juce::File files[] = { getStreamGainFile(), getStreamDeviceFile(), getPlayRamFile(), getVstFoldersFile(),
                                 getPluginListFile(), getSessionFile() };
    for (auto& file : files)
        ASSERT_TRUE (file.getChildFile ("in the way").create().wasOk());

    struct Write { const char* what; std::function<bool()> write; };
    // Each setter and save reports whether its file was written.
    const Write writes[] = {
        { "stream level",   [&] { return engine->setStreamGainDb (-6.0f); } },
        { "stream device",  [&] { return engine->setStreamDevice ({}); } },
        { "play from RAM",  [&] { return engine->setPlayFromRam (false); } },
        { "VST folders",    [&] { return engine->saveVstFolders(); } },
        { "plug-in list",   [&] { return engine->savePluginList(); } },
        { "session",        [&] { return engine->saveSession(); } },
    };
    for (auto& w : writes)
        EXPECT_FALSE (w.write()) << w.what;

    // Once the directories are gone, every write must succeed again.
    for (auto& file : files)
        ASSERT_TRUE (file.deleteRecursively());
    for (auto& w : writes)
        EXPECT_TRUE (w.write()) << w.what;
}
