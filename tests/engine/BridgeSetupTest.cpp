// Building the SYNCROOM channels from the two bridge plug-ins (the real VST3
// fixtures), and the whole engine driven end to end by a fake device.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"

using namespace enginetest;

namespace
{
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    const juce::String missingText()
    {
        return u8 ("syncroom_vst_bridge2 と syncroom_vst_bridge_sub_multiout2 の両方が必要です。\n"
                   "SYNCROOM の VSTPlugins から両ファイルを VST フォルダ（または標準のVST3フォルダ）に入れてください。");
    }
}

class BridgeSetup : public EngineTest {};

TEST (BridgeSelection, NameRules)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> names;   // the known types in list order
        int send, multiout;               // index of the chosen type, -1: none
    };
    const Case cases[] = {
        { "the shipped names", { "syncroom_vst_bridge2", "syncroom_vst_bridge_sub_multiout2" }, 0, 1 },
        { "letter case does not matter", { "SYNCROOM_MultiOut", "Syncroom_BRIDGE" }, 1, 0 },
        { "both words make a multi-output plug-in", { "Bridge_MULTIOUT", "bridge" }, 1, 0 },
        { "both words, other order", { "bridge", "bridge multiout" }, 0, 1 },
        { "the later send plug-in wins", { "old bridge", "multiout", "new bridge" }, 2, 1 },
        { "the later multi-output plug-in wins", { "multiout new", "bridge", "multiout old" }, 1, 2 },
        { "only the multi-output plug-in", { "Test Gain", "syncroom_vst_bridge_sub_multiout2" }, -1, 1 },
        { "only the send plug-in", { "syncroom_vst_bridge2", "Test Synth" }, 0, -1 },
        { "neither", { "Test Gain", "brigde", "multi out" }, -1, -1 },
        { "nothing known", {}, -1, -1 },
    };

    for (auto& c : cases)
    {
        juce::Array<juce::PluginDescription> known;
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            juce::PluginDescription d;
            d.name = c.names[i];
            d.fileOrIdentifier = juce::String ((int) i);
            known.add (d);
        }

        const auto found = AudioEngine::findBridgeTypes (known);
        EXPECT_EQ (found.send ? found.send->fileOrIdentifier.getIntValue() : -1, c.send) << c.what;
        EXPECT_EQ (found.multiout ? found.multiout->fileOrIdentifier.getIntValue() : -1, c.multiout) << c.what;
    }
}

TEST_F (BridgeSetup, OneBridgeMissingBuildsNothing)
{
    for (auto* bundle : { "Test Bridge Send", "Test Bridge Multiout" })
    {
        engine.reset();
        testsupport::resetProfile();
        engine = std::make_unique<AudioEngine>();
        knowFixture (*engine, bundle);
        knowFixture (*engine, "Test Gain");

        juce::String status;
        EXPECT_FALSE (engine->configureMultiout (status)) << bundle;
        EXPECT_EQ (status, missingText()) << bundle;
        EXPECT_TRUE (engine->channels.isEmpty()) << bundle;
        EXPECT_EQ (engine->multioutNode, nullptr) << bundle;
    }
}

TEST_F (BridgeSetup, MissingBridgeLeavesLiveChannelsAlone)
{
    buildBridgeChannels (*engine);
    engine->addAudioInputChannel();
    const int count = engine->channels.size();
    const auto routing = connections (*engine);

    engine->knownPlugins.clear();
    knowFixtureAs (*engine, "Test Bridge Send", "syncroom_vst_bridge2");
    juce::String status;
    EXPECT_FALSE (engine->configureMultiout (status));
    EXPECT_EQ (status, missingText());
    EXPECT_EQ (engine->channels.size(), count);
    EXPECT_EQ (connections (*engine), routing);
}

// A bridge whose file crashed a scan is on the blacklist, but the list keeps
// its type: the channel build must not load it either.
TEST_F (BridgeSetup, ABlacklistedBridgeIsNeverLoaded)
{
    for (auto* bundle : { "Test Bridge Send", "Test Bridge Multiout" })
    {
        SCOPED_TRACE (bundle);
        engine.reset();
        testsupport::resetProfile();
        engine = std::make_unique<AudioEngine>();
        setMultioutBuses (2);
        knowFixture (*engine, "Test Bridge Send");
        knowFixture (*engine, "Test Bridge Multiout");
        engine->knownPlugins.addToBlacklist (testsupport::vst3Module (testsupport::fixturePlugin (bundle)).getFullPathName());
        ASSERT_EQ (engine->knownPlugins.getNumTypes(), 2) << "the list keeps the blacklisted file's type";

        juce::String status;
        EXPECT_FALSE (engine->configureMultiout (status));
        EXPECT_EQ (status, missingText());
        EXPECT_TRUE (engine->channels.isEmpty());
        EXPECT_EQ (engine->multioutNode, nullptr);

        // A full rescan clears the blacklist and gives the file another try.
        engine->knownPlugins.clearBlacklistedFiles();
        EXPECT_TRUE (engine->configureMultiout (status)) << status;
    }
}

TEST_F (BridgeSetup, ChannelSetPerOutputCount)
{
    struct Case
    {
        int buses;
        juce::StringArray fed;    // names of the channels after the send channel
        int statusCount;
    };
    const Case cases[] = {
        { 8, { u8 ("モニター"), u8 ("メンバー 1"), u8 ("メンバー 2"), u8 ("メンバー 3"), u8 ("メンバー 4"),
               u8 ("メンバー 5"), u8 ("メンバー 6"), u8 ("連結ルーム") }, 8 },
        { 2, { u8 ("モニター"), u8 ("連結ルーム") }, 2 },
        { 1, { u8 ("モニター") }, 1 },
    };

    for (auto& c : cases)
    {
        engine.reset();
        testsupport::resetProfile();
        engine = std::make_unique<AudioEngine>();
        setMultioutBuses (c.buses);
        knowFixture (*engine, "Test Bridge Send");
        knowFixture (*engine, "Test Bridge Multiout");

        juce::String status;
        ASSERT_TRUE (engine->configureMultiout (status)) << status;
        EXPECT_EQ (status, u8 ("マルチアウトを構成しました（") + juce::String (c.statusCount) + u8 (" 系統 ＋ 送信1）。"));
        ASSERT_EQ (engine->channels.size(), 2 + c.fed.size()) << c.buses;

        auto* first = engine->channels[0];
        EXPECT_EQ (first->name, u8 ("入力 1"));
        EXPECT_EQ (first->kind, (int) MixerChannel::Kind::audioInput);
        EXPECT_TRUE (first->mono && first->send && first->usesDeviceInput && ! first->added);
        EXPECT_EQ (first->inputCh, 0);

        auto* send = engine->channels[1];
        EXPECT_EQ (send->name, u8 ("SYNCROOM送信 (bridge)"));
        EXPECT_EQ (send->kind, (int) MixerChannel::Kind::bridgeSend);
        EXPECT_TRUE (send->isBridgeSend);
        EXPECT_EQ (engine->bridgeChannel, send);
        ASSERT_EQ (send->pluginNodes.size(), 1);
        EXPECT_EQ (engine->sendTargetNode, send->pluginNodes[0]);
        EXPECT_TRUE (send->strip->mute.load());

        for (int i = 0; i < c.fed.size(); ++i)
        {
            auto* ch = engine->channels[2 + i];
            EXPECT_EQ (ch->name, c.fed[i]);
            EXPECT_FALSE (ch->usesDeviceInput);
            EXPECT_EQ (ch->sourceNode, engine->multioutNode->nodeID);
            EXPECT_EQ (ch->sourceChannel, 2 * i);
            EXPECT_FALSE (ch->send);
            EXPECT_EQ (ch->index, 2 + i);
            const int expectedKind = i == 0 ? (int) MixerChannel::Kind::monitor
                                   : i == c.fed.size() - 1 ? (int) MixerChannel::Kind::linkedRoom
                                                           : (int) MixerChannel::Kind::member;
            EXPECT_EQ (ch->kind, expectedKind) << ch->name;
            EXPECT_EQ (ch->member, expectedKind == (int) MixerChannel::Kind::member ? i : 0) << ch->name;
            EXPECT_EQ (ch->arm, i != 0) << ch->name << ": the monitor is not armed";
        }
    }
}

TEST_F (BridgeSetup, MultioutThatCannotBeCreatedLeavesAConsistentEngine)
{
    buildBridgeChannels (*engine);
    auto* oldMember = findChannel (*engine, u8 ("メンバー 1"));
    juce::WeakReference<MixerChannel> weakMember (oldMember);

    struct Listener : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } listener;
    testsupport::pumpFor (20);
    engine->addChangeListener (&listener);

    // A multi-output type whose file is gone, last in the list (the list
    // puts each added type first).
    auto types = engine->knownPlugins.getTypes();
    auto broken = types.getFirst().name.containsIgnoreCase ("multiout") ? types.getFirst() : types.getLast();
    broken.fileOrIdentifier = testsupport::profileRoot().getChildFile ("gone.vst3").getFullPathName();
    engine->knownPlugins.clear();
    engine->knownPlugins.addType (broken);
    for (auto& t : types)
        engine->knownPlugins.addType (t);
    ASSERT_EQ (engine->knownPlugins.getTypes().getLast().fileOrIdentifier, broken.fileOrIdentifier);

    juce::String status;
    EXPECT_FALSE (engine->configureMultiout (status));
    EXPECT_TRUE (status.startsWith (u8 ("multiout プラグインの生成に失敗: "))) << status;
    EXPECT_EQ (weakMember.get(), nullptr);
    ASSERT_EQ (engine->channels.size(), 2);
    EXPECT_EQ (engine->multioutNode, nullptr);
    EXPECT_EQ (stripDestinations (*engine, *engine->channels[0]),
               std::set<std::string> { "plug[" + engine->bridgeChannel->name.toStdString() + "]#0" })
        << "the channels that stay are wired";
    testsupport::pumpFor (20);
    EXPECT_GT (listener.count, 0) << "views learn that the channels went";
    engine->removeChangeListener (&listener);
}

TEST_F (BridgeSetup, SendPluginThatCannotBeCreatedSendsEverythingToTheMaster)
{
    setMultioutBuses (2);
    knowFixture (*engine, "Test Bridge Multiout");
    auto broken = knowFixtureAs (*engine, "Test Bridge Send", "syncroom_vst_bridge2");
    engine->knownPlugins.clear();
    knowFixture (*engine, "Test Bridge Multiout");
    broken.fileOrIdentifier = testsupport::profileRoot().getChildFile ("gone.vst3").getFullPathName();
    engine->knownPlugins.addType (broken);

    juce::String status;
    ASSERT_TRUE (engine->configureMultiout (status)) << status;
    ASSERT_NE (engine->bridgeChannel, nullptr);
    EXPECT_TRUE (engine->bridgeChannel->pluginNodes.isEmpty());
    EXPECT_EQ (engine->sendTargetNode.uid, 0u);
    for (auto* c : engine->channels)
        EXPECT_EQ (stripDestinations (*engine, *c), std::set<std::string> { "master" }) << c->name;
}

TEST_F (BridgeSetup, ConfigureStopsTheTransportAndDoesNotSchedule)
{
    buildBridgeChannels (*engine);
    engine->recording = true;
    engine->playing = true;
    engine->channels[2]->strip->playing.store (true);
    engine->stopTimer();

    juce::String status;
    ASSERT_TRUE (engine->configureMultiout (status));
    EXPECT_FALSE (engine->recording);
    EXPECT_FALSE (engine->playing);
    EXPECT_FALSE (engine->isTimerRunning()) << "building the channels does not restart the save timer";
}

//==============================================================================
// End to end: the fake device's callback runs the player, the graph, the
// strips and the real bridge fixtures.
TEST_F (BridgeSetup, EndToEndThroughAFakeDevice)
{
    auto* device = useFakeDevice ("Fake 4x2");
    ASSERT_NE (device, nullptr);
    buildBridgeChannels (*engine, 8);
    testsupport::pumpFor (20);

    // What the master receives from the eight pairs: DC 0.01 x (output + 1)
    // per output, each strip and the master at centre pan (x 0.7071 twice).
    const float pairLeft = 0.01f * (1 + 3 + 5 + 7 + 9 + 11 + 13 + 15);
    const float pairRight = 0.01f * (2 + 4 + 6 + 8 + 10 + 12 + 14 + 16);
    const float half = 0.5f;   // cos^2 (pi/4)
    const float inputLevel = 0.25f;
    const auto inputs = dcInputs (4, 256, 0, inputLevel);

    auto* send = engine->bridgeChannel->getPluginInstance (0);
    ASSERT_NE (send, nullptr);

    // Send on: input 0 reaches the send plug-in, not the master.
    auto out = run (*device, inputs, 6);
    EXPECT_NEAR (out[0].back(), pairLeft * half, 1.0e-4f);
    EXPECT_NEAR (out[1].back(), pairRight * half, 1.0e-4f);
    EXPECT_NEAR (sendFixtureLastInput (*send), inputLevel * std::sqrt (0.5f), 1.0e-3f);

    // Send off: input 0 joins the master and the send plug-in hears nothing.
    engine->channels[0]->send = false;
    engine->reconnectChannelOutput (engine->channels[0]);
    out = run (*device, inputs, 6);
    EXPECT_NEAR (out[0].back(), (pairLeft + inputLevel) * half, 1.0e-4f);
    EXPECT_NEAR (out[1].back(), (pairRight + inputLevel) * half, 1.0e-4f);
    EXPECT_NEAR (sendFixtureLastInput (*send), 0.0f, 1.0e-6f);

    // Each pair reaches the master: muting all but one leaves that one.
    for (int pair = 0; pair < 8; ++pair)
    {
        for (int i = 2; i < engine->channels.size(); ++i)
            engine->channels[i]->setMute (i - 2 != pair);
        engine->channels[0]->setMute (true);
        out = run (*device, inputs, 6);
        EXPECT_NEAR (out[0].back(), 0.01f * (2 * pair + 1) * half, 1.0e-4f) << "pair " << pair;
        EXPECT_NEAR (out[1].back(), 0.01f * (2 * pair + 2) * half, 1.0e-4f) << "pair " << pair;
    }
}

TEST_F (BridgeSetup, ARebuildInTheRoundThatClosesAnEditorLeavesThePluginHostServingIt)
{
    // The framework's VST3 host serves the events of every hosted plug-in
    // whose editor is open through one run loop, which goes with the last
    // hosted plug-in. The editor's own events picked up in the event round
    // that closes it and rebuilds the channels are still served after the
    // rebuild, so the loop must outlive it (a use after free otherwise, which
    // AddressSanitizer reports). "Test Gain"'s editor repaints 30 times a
    // second, so it has events due in every round.
    if (! testsupport::hasDisplay())
        SKIP_WITHOUT_SERVICE ("needs an X display");
    buildBridgeChannels (*engine, 2);
    const auto gain = knowFixture (*engine, "Test Gain");

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto* input = findChannel (*engine, u8 ("入力 1"));
        ASSERT_NE (input, nullptr);
        juce::String error;
        ASSERT_TRUE (input->addPlugin (gain, error)) << error;
        auto* plugin = input->getPluginInstance (input->pluginNodes.size() - 1);
        ASSERT_NE (plugin, nullptr);

        auto window = std::make_unique<juce::DocumentWindow> ("editor", juce::Colours::black, 0, true);
        auto* editor = plugin->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        window->setContentOwned (editor, true);
        window->setVisible (true);
        // Attached: the host has embedded the plug-in's window.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor->getNumChildComponents() > 0; }));
        testsupport::pumpFor (50);
        // The editor's repaints queue up while nothing is served.
        juce::Thread::sleep (100);

        bool rebuilt = false;
        juce::MessageManager::callAsync ([&]
        {
            window = nullptr;
            juce::String status;
            rebuilt = engine->configureMultiout (status);
        });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return window == nullptr; }));
        testsupport::pumpFor (50);
        EXPECT_TRUE (rebuilt);
    }
}
