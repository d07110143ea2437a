// What a session file may hold (channels, plug-ins per channel, MIDI-learn
// entries) holds where the records are made, so that everything the program
// writes it reads back; and a session, band or settings file that the program
// will not read is moved aside rather than replaced by the next save.
#include "midiswitch/MidiSwitchComponent.h"
#include "persistence/AppDataPaths.h"
#include "persistence/RefusedFiles.h"
#include "persistence/SessionDocument.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/midiswitch/FakeKeyboardState.h"

#include <functional>

using namespace enginetest;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    constexpr int channelLimit = 256;
    // buildBridgeChannels (8): "入力 1", the monitor, six members and the
    // linked room are written; the send channel is not.
    constexpr int builtWritten = 9;

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    // The channels a session file gets from this engine: all but the send channel.
    juce::StringArray writtenChannelNames (AudioEngine& engine)
    {
        juce::StringArray names;
        for (auto* c : engine.channels)
            if (c->kind != (int) MixerChannel::Kind::bridgeSend)
                names.add (c->name);
        return names;
    }

    juce::String addedChannels (int n, const juce::String& prefix = "c")
    {
        juce::String s;
        for (int i = 0; i < n; ++i)
            s << "<Channel added=\"1\" kind=\"" << (i % 2 == 0 ? 1 : 6) << "\" name=\"" << prefix << i << "\"/>";
        return s;
    }

    juce::String document (const juce::String& channelsXml)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MVVSTHostSession><Channels>" + channelsXml
             + "</Channels></MVVSTHostSession>";
    }

    // A Plugin element that names a plug-in this machine never scanned: kept
    // as it is and written back, but not loaded.
    juce::String unavailablePlugin (int index, int learnEntries = 0)
    {
        juce::PluginDescription d;
        d.name = "Gone " + juce::String (index);
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nowhere/gone" + juce::String (index) + ".vst3";
        d.uniqueId = 1000 + index;
        juce::String s = "<Plugin bypassed=\"0\">"
                       + d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        for (int i = 0; i < learnEntries; ++i)
            s << "<Cc p=\"" << i << "\" cc=\"" << (i % 128) << "\"/>";
        return s + "</Plugin>";
    }

    // The siblings that a refused file was moved to: "<name>.refused-<date><ext>".
    juce::Array<juce::File> refusedCopiesOf (const juce::File& file)
    {
        return file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                         file.getFileNameWithoutExtension() + ".refused-*"
                                                             + file.getFileExtension());
    }
}

class Limits : public EngineTest
{
protected:
    // A fresh engine that reads "session.xml" as it is now and builds the
    // channels, as a restart after a scan does.
    void restart()
    {
        auto list = engine->knownPlugins.createXml();
        engine.reset();   // saves its own session first
        engine = std::make_unique<AudioEngine>();
        engine->knownPlugins.recreateFromXml (*list);
        buildBridgeChannels (*engine, 8);
    }

    void startWithSession (const juce::String& text)
    {
        engine.reset();
        ASSERT_TRUE (getSessionFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (getSessionFile().replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        engine = std::make_unique<AudioEngine>();
        knowFixture (*engine, "Test Gain");
        buildBridgeChannels (*engine, 8);
    }
};

// The add functions stop at the limit, counting the SYNCROOM channels the
// file holds too; what was added comes back whole after a restart.
TEST_F (Limits, ChannelsAddedUpToTheLimitAllComeBackAfterARestart)
{
    buildBridgeChannels (*engine, 8);
    ASSERT_EQ (writtenChannelNames (*engine).size(), builtWritten);

    int added = 0;
    for (int i = 0; i < channelLimit + 50; ++i)
    {
        auto* channel = i % 3 == 2 ? engine->addMidiInstrumentChannel() : engine->addAudioInputChannel();
        if (channel == nullptr)
            break;
        ++added;
    }
    EXPECT_EQ (added, channelLimit - builtWritten);
    const auto names = writtenChannelNames (*engine);
    EXPECT_EQ (names.size(), channelLimit);

    // The record panel's "add the take's channels" stops there as well.
    engine->addInputChannels ({ "Late 1", "Late 2" });
    EXPECT_EQ (writtenChannelNames (*engine), names);

    ASSERT_TRUE (engine->saveSession());
    restart();
    EXPECT_TRUE (engine->sessionFileMessage.isEmpty()) << engine->sessionFileMessage;
    EXPECT_EQ (writtenChannelNames (*engine), names);
    EXPECT_TRUE (refusedCopiesOf (getSessionFile()).isEmpty());
}

// A band is counted as it will stand, its channels beside the built ones: one
// that would pass the limit is refused, kept aside byte for byte, and the
// channels the user has stay.
TEST_F (Limits, ABandThatWouldPassTheLimitIsRefusedAndKeptAside)
{
    buildBridgeChannels (*engine, 8);
    engine->addAudioInputChannel()->name = "Keep";
    const auto before = writtenChannelNames (*engine);

    struct Case { const char* what; juce::String text; const char* says; };
    const Case cases[] = {
        { "added channels that fit only without the built ones", document (addedChannels (channelLimit - builtWritten + 1)),
          "256" },
        { "a band cut off in the middle", document (addedChannels (3)).dropLastCharacters (36), "壊れ" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto band = getBandsFolder().getChildFile ("big.band");
        ASSERT_TRUE (band.getParentDirectory().createDirectory());
        ASSERT_TRUE (band.replaceWithText (c.text));
        const auto original = bytesOf (band);

        juce::String status;
        EXPECT_FALSE (engine->loadBandFile (band, status));
        EXPECT_EQ (writtenChannelNames (*engine), before);

        const auto kept = refusedCopiesOf (band);
        ASSERT_EQ (kept.size(), 1) << status;
        EXPECT_FALSE (band.exists()) << "no later save of this band can replace it";
        EXPECT_EQ (bytesOf (kept[0]), original);
        EXPECT_TRUE (status.contains (kept[0].getFileName())) << status;
        EXPECT_TRUE (status.contains (utf8 (c.says))) << status;
        kept[0].deleteFile();
    }
}

// A session file the program does not read is moved aside before anything is
// saved; the program starts at its defaults and says where the file went.
TEST_F (Limits, ARefusedSessionFileIsKeptAsideAndNotOverwritten)
{
    struct Case { const char* what; juce::String text; const char* says; };
    const Case cases[] = {
        { "more channels than a session holds", document (addedChannels (300)), "256" },
        { "added channels that pass the limit beside the built ones",
          document (addedChannels (channelLimit - builtWritten + 1)), "256" },
        { "cut off in the middle", document (addedChannels (5)).dropLastCharacters (36), "壊れ" },
        { "not text at all", juce::String::repeatedString ("\x01\x02", 300), "壊れ" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startWithSession (c.text);
        juce::MemoryBlock original;
        original.append (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8());

        EXPECT_EQ (writtenChannelNames (*engine).size(), builtWritten) << "the defaults";
        EXPECT_EQ (findChannel (*engine, "c0"), nullptr);
        const auto kept = refusedCopiesOf (getSessionFile());
        ASSERT_EQ (kept.size(), 1) << engine->sessionFileMessage;
        EXPECT_TRUE (engine->sessionFileMessage.contains (kept[0].getFileName())) << engine->sessionFileMessage;
        EXPECT_TRUE (engine->sessionFileMessage.contains (utf8 (c.says))) << engine->sessionFileMessage;

        // The next saves write the defaults beside it.
        engine->addAudioInputChannel()->name = "After";
        engine.reset();
        EXPECT_EQ (bytesOf (kept[0]), original);
        EXPECT_TRUE (getSessionFile().loadFileAsString().contains ("After"));
        kept[0].deleteFile();
    }
}

// Settings files beyond what the program reads were read as missing (or in
// part) and replaced at the next change of that setting: "vst_folders.txt"
// with one folder, the stream device and the playback switch with one value.
TEST_F (Limits, RefusedSettingsFilesAreKeptAsideAndNotOverwritten)
{
    const auto folder = testsupport::profileRoot().getChildFile ("plugins");
    ASSERT_TRUE (folder.createDirectory());

    auto longText = [] (const juce::String& line, size_t bytes)
    {
        juce::MemoryOutputStream text;
        while (text.getDataSize() <= bytes)
            text << line << (int) text.getDataSize() << "\r\n";
        return text.toString();
    };

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String text;
        std::function<void (AudioEngine&)> change;
        juce::String written;
    };
    const Case cases[] = {
        { "a folder list over 1 MB", getVstFoldersFile(), longText ("/home/user/plugins/folder-with-a-long-name-", 1u << 20),
          [&] (AudioEngine& e) { EXPECT_TRUE (e.addVstFolder (folder.getFullPathName())); }, folder.getFullPathName() },
        { "more folders than the list keeps", getVstFoldersFile(), longText (folder.getChildFile ("f").getFullPathName(),
                                                                                (size_t) 1100 * (size_t) (folder.getFullPathName().length() + 12)),
          [&] (AudioEngine& e) { EXPECT_TRUE (e.removeVstFolder (0)); }, {} },
        { "a stream device name over 1 MB", getStreamDeviceFile(), longText ("Device ", 1u << 20),
          [] (AudioEngine& e) { e.setStreamDevice ({}); }, {} },
        { "a playback switch over 1 MB", getPlayRamFile(), longText ("1", 1u << 20),
          [] (AudioEngine& e) { e.setPlayFromRam (false); }, "0" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.reset();
        ASSERT_TRUE (c.file.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.file.replaceWithText (c.text));
        const auto original = bytesOf (c.file);

        engine = std::make_unique<AudioEngine>();
        c.change (*engine);
        const auto kept = refusedCopiesOf (c.file);
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (bytesOf (kept[0]), original);
        if (c.written.isNotEmpty())
            EXPECT_EQ (c.file.loadFileAsString(), c.written);
        kept[0].deleteFile();
        c.file.deleteFile();
    }
}

// A well-formed file with another top element than the program writes (a
// piece of another file, another program's document) was read as absent, and
// the next save replaced it with the defaults. Each kind is refused as a
// damaged one is: moved aside byte for byte, reported, nothing of it loaded,
// and the write that follows leaves the kept copy alone.
TEST_F (Limits, AFileWithAnotherTopElementIsKeptAsideAndReported)
{
    buildBridgeChannels (*engine, 8);
    const auto band = getBandsFolder().getChildFile ("other.band");
    std::unique_ptr<MidiSwitchComponent> midiSwitch;
    FakeKeyboardState keys;
    juce::String bandStatus;
    juce::String knownBefore;

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String text;
        std::function<void()> before;            // runs before the file is put there
        std::function<void()> read;              // makes the program read the file
        std::function<juce::String()> report;    // what the user is told
        std::function<bool()> tookSomething;     // anything of the file in use?
        std::function<void()> write;             // what would have replaced it
    };
    auto settingsReport = [] { return refusedfile::settingsNotes().joinIntoString ("\n"); };
    const Case cases[] = {
        { "a session holding only its Channels element", getSessionFile(),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Channels><Channel added=\"1\" kind=\"1\" name=\"c0\"/></Channels>",
          // A running engine saves its own session as it closes: it goes
          // first, as at a restart.
          [&] { engine.reset(); },
          [&] { engine = std::make_unique<AudioEngine>(); buildBridgeChannels (*engine, 8); },
          [&] { return engine->sessionFileMessage; },
          [&] { return findChannel (*engine, "c0") != nullptr; },
          [&] { engine->addAudioInputChannel()->name = "After"; engine.reset();
                engine = std::make_unique<AudioEngine>(); buildBridgeChannels (*engine, 8); } },
        { "a band file holding a switch configuration", band,
          "<MidiSwitch><Channels><Channel added=\"1\" kind=\"1\" name=\"b0\"/></Channels></MidiSwitch>",
          [] {},
          [&] { EXPECT_FALSE (engine->loadBandFile (band, bandStatus)); },
          [&] { return bandStatus; },
          [&] { return findChannel (*engine, "b0") != nullptr; },
          [&] { EXPECT_TRUE (engine->saveBandFile (getBandsFolder().getChildFile ("saved.band"))); } },
        { "a switch file holding a session", MidiSwitchComponent::getSettingsFile(),
          "<MVVSTHostSession><Sw b=\"0\" i=\"0\" label=\"A\"/><Bank b=\"0\" name=\"Intro\"/></MVVSTHostSession>",
          [] {},
          [&] { midiSwitch = std::make_unique<MidiSwitchComponent> (*engine, keys, [] (const juce::MidiMessage&) {}); },
          settingsReport,
          [&] { return midiSwitch->cfgs[0][0].label.isNotEmpty() || midiSwitch->bankNames[0].isNotEmpty(); },
          [&] { midiSwitch.reset(); } },
        { "a plug-in list under another tag", getPluginListFile(),
          "<PLUGINS><BLACKLISTED id=\"/v/crash.vst3\"/></PLUGINS>",
          [] {},
          [&] { knownBefore = engine->knownPlugins.createXml()->toString(); engine->loadPluginList(); },
          settingsReport,
          [&] { return engine->knownPlugins.createXml()->toString() != knownBefore; },
          [&] { EXPECT_TRUE (engine->savePluginList()); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.before();
        ASSERT_TRUE (c.file.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.file.replaceWithText (c.text));
        const auto original = bytesOf (c.file);

        c.read();
        EXPECT_FALSE (c.tookSomething());
        const auto kept = refusedCopiesOf (c.file);
        EXPECT_EQ (kept.size(), 1) << c.report();
        if (kept.size() == 1)
        {
            EXPECT_EQ (bytesOf (kept[0]), original);
            EXPECT_TRUE (c.report().contains (kept[0].getFileName())) << c.report();
        }

        c.write();
        const auto keptAfterWrite = refusedCopiesOf (c.file);
        EXPECT_EQ (keptAfterWrite.size(), 1);
        for (auto& k : keptAfterWrite)
        {
            EXPECT_EQ (bytesOf (k), original);
            k.deleteFile();
        }
    }
}

// Plug-ins kept but not loaded are written with the loaded ones: together they
// stay within the limit of a channel.
TEST_F (Limits, PluginsStopAtTheChannelLimitAndComeBackAfterARestart)
{
    constexpr int pluginLimit = 64;
    juce::String plugins;
    for (int i = 0; i < pluginLimit - 2; ++i)
        plugins << unavailablePlugin (i);
    startWithSession (document ("<Channel added=\"1\" name=\"Full\"><Plugins>" + plugins + "</Plugins></Channel>"));

    auto* full = findChannel (*engine, "Full");
    ASSERT_NE (full, nullptr) << engine->sessionFileMessage;
    ASSERT_EQ ((int) full->unavailablePlugins.size(), pluginLimit - 2);

    juce::PluginDescription gain;
    for (auto& t : engine->knownPlugins.getTypes())
        if (t.name == "Test Gain")
            gain = t;
    juce::String error;
    EXPECT_TRUE (full->addPlugin (gain, error)) << error;
    EXPECT_TRUE (full->addPlugin (gain, error)) << error;
    EXPECT_FALSE (full->addPlugin (gain, error));
    EXPECT_TRUE (error.contains ("64")) << error;
    EXPECT_EQ (full->pluginNodes.size(), 2);

    restart();
    full = findChannel (*engine, "Full");
    ASSERT_NE (full, nullptr) << engine->sessionFileMessage;
    EXPECT_EQ (full->pluginNodes.size(), 2);
    EXPECT_EQ ((int) full->unavailablePlugins.size(), pluginLimit - 2);
}

// MIDI-learn entries of plug-ins kept but not loaded count with the learned
// ones: at the limit a learn makes no new mapping.
TEST_F (Limits, MidiLearnStopsAtTheLimitAndTheSessionComesBack)
{
    constexpr int learnLimit = 4096;
    juce::PluginDescription gain;
    startWithSession (document ("<Channel added=\"1\" name=\"Learn\"><Plugins>" + unavailablePlugin (0, learnLimit - 1)
                                + "</Plugins></Channel>"));
    for (auto& t : engine->knownPlugins.getTypes())
        if (t.name == "Test Gain")
            gain = t;
    auto* learnChannel = findChannel (*engine, "Learn");
    ASSERT_NE (learnChannel, nullptr) << engine->sessionFileMessage;
    juce::String error;
    ASSERT_TRUE (learnChannel->addPlugin (gain, error)) << error;
    const auto node = learnChannel->pluginNodes[0];

    auto learn = [&] (int parameter, int cc)
    {
        engine->midiLearn.startLearning (node, parameter);
        engine->midiLearn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, cc, 64));
        engine->midiLearn.timerCallback();
        return engine->midiLearn.getCcForParameter (node, parameter);
    };
    EXPECT_EQ (learn (0, 20), 20) << "the last entry that fits";
    EXPECT_EQ (learn (1, 21), -1) << "one more would pass the limit";
    EXPECT_FALSE (engine->midiLearn.isLearning());
    EXPECT_EQ (learn (0, 22), 22) << "a parameter with a mapping takes another controller";
    EXPECT_FALSE (engine->midiLearn.assignMapping (23, node, 2));

    restart();
    learnChannel = findChannel (*engine, "Learn");
    ASSERT_NE (learnChannel, nullptr) << engine->sessionFileMessage;
    ASSERT_EQ (learnChannel->pluginNodes.size(), 1);
    EXPECT_EQ (engine->midiLearn.getCcForParameter (learnChannel->pluginNodes[0], 0), 22);
    ASSERT_EQ ((int) learnChannel->unavailablePlugins.size(), 1);
    EXPECT_EQ (sessiondoc::countLearnEntries (*learnChannel->unavailablePlugins[0].element), learnLimit - 1);
}
