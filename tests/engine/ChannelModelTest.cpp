// The channel list: order, kinds, default names, input numbers, send flags,
// removes, and the notice that comes before anything is deleted.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"

using namespace enginetest;

namespace
{
    // Builds juce::Strings from UTF-8 literals. The const char* constructor of juce::String
    // expects ASCII, so it would not reproduce the Japanese default names the engine uses.
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    // Collects the channel names in list order, so comparing two results checks both the names and
    // their order.
    juce::StringArray names (AudioEngine& e)
    {
        juce::StringArray result;
        for (auto* c : e.channels)
            result.add (c->name);
        return result;
    }

    // These are the channels buildBridgeChannels puts after the user's own channels, in list
    // order. The list starts with the send channel, and every added channel is inserted before it
    // while it exists.
    juce::StringArray fixedTail()
    {
        return { u8 ("SYNCROOM送信 (bridge)"), u8 ("モニター"), u8 ("メンバー 1"), u8 ("メンバー 2"), u8 ("メンバー 3"),
                 u8 ("メンバー 4"), u8 ("メンバー 5"), u8 ("メンバー 6"), u8 ("連結ルーム") };
    }

    // head is taken by value, so the caller's array is left as it was; tail is appended after it.
    juce::StringArray with (juce::StringArray head, const juce::StringArray& tail)
    {
        head.addArray (tail);
        return head;
    }

    // Returns -1 when no channel has the name, as StringArray::indexOf does.
    int indexOfName (AudioEngine& e, const juce::String& name)
    {
        return names (e).indexOf (name);
    }
}

class ChannelModel : public EngineTest {};

TEST_F (ChannelModel, AddedChannelsGoBeforeTheSendChannelWithUniqueNames)
{
    buildBridgeChannels (*engine);

    struct Step
    {
        std::function<void (AudioEngine&)> action;
        juce::StringArray expectedHead;   // the channels before the send channel
    };
    // The steps run in order on one engine, and each expected head is the state after all earlier
    // steps. Default numbers start from the count of that kind plus one and move up past taken
    // names. For example, after MIDI 楽器 1 is removed, one MIDI instrument remains, so 2 is tried,
    // found taken, and 3 is used.
    const Step steps[] = {
        { [] (AudioEngine&) {}, { u8 ("入力 1") } },
        { [] (AudioEngine& e) { e.addAudioInputChannel(); }, { u8 ("入力 1"), u8 ("入力 2") } },
        { [] (AudioEngine& e) { e.addMidiInstrumentChannel(); }, { u8 ("入力 1"), u8 ("入力 2"), u8 ("MIDI 楽器 1") } },
        { [] (AudioEngine& e) { e.addAudioInputChannel(); },
          { u8 ("入力 1"), u8 ("入力 2"), u8 ("MIDI 楽器 1"), u8 ("入力 3") } },
        { [] (AudioEngine& e) { e.removeChannel (indexOfName (e, u8 ("入力 2"))); },
          { u8 ("入力 1"), u8 ("MIDI 楽器 1"), u8 ("入力 3") } },
        // Two audio inputs exist, so the count gives 3, which is taken.
        { [] (AudioEngine& e) { e.addAudioInputChannel(); },
          { u8 ("入力 1"), u8 ("MIDI 楽器 1"), u8 ("入力 3"), u8 ("入力 4") } },
        { [] (AudioEngine& e) { e.addMidiInstrumentChannel(); },
          { u8 ("入力 1"), u8 ("MIDI 楽器 1"), u8 ("入力 3"), u8 ("入力 4"), u8 ("MIDI 楽器 2") } },
        { [] (AudioEngine& e) { e.removeChannel (indexOfName (e, u8 ("MIDI 楽器 1"))); },
          { u8 ("入力 1"), u8 ("入力 3"), u8 ("入力 4"), u8 ("MIDI 楽器 2") } },
        { [] (AudioEngine& e) { e.addMidiInstrumentChannel(); },
          { u8 ("入力 1"), u8 ("入力 3"), u8 ("入力 4"), u8 ("MIDI 楽器 2"), u8 ("MIDI 楽器 3") } },
    };

    // stepNumber labels failures. Step 0 is the state buildBridgeChannels leaves before any add.
    int stepNumber = 0;
    for (auto& step : steps)
    {
        step.action (*engine);
        EXPECT_EQ (names (*engine), with (step.expectedHead, fixedTail())) << "step " << stepNumber;
        ++stepNumber;
    }

    // kind is compared against the enum cast to int. The channel is picked by its name prefix, so
    // this only covers channels still under their default names.
    for (auto* c : engine->channels)
    {
        if (c->name.startsWith (u8 ("入力")))
        {
            EXPECT_EQ (c->kind, (int) MixerChannel::Kind::audioInput) << c->name;
        }
        if (c->name.startsWith ("MIDI"))
        {
            EXPECT_EQ (c->kind, (int) MixerChannel::Kind::midiInstrument) << c->name;
        }
        // With a send channel present, every user-added channel is expected to be made sending and
        // mono.
        if (c->added)
        {
            EXPECT_TRUE (c->send) << "a send channel exists, so " << c->name << " sends";
            EXPECT_TRUE (c->mono);
        }
    }
    // The first channel, 入力 1, is built by buildBridgeChannels, not by an add call, so it is not
    // flagged as added.
    EXPECT_FALSE (engine->channels[0]->added);
    // bridgeChannel must be the very object listed under the send channel's name, not just one
    // with an equal name.
    EXPECT_EQ (engine->bridgeChannel, engine->channels[indexOfName (*engine, u8 ("SYNCROOM送信 (bridge)"))]);
}

TEST_F (ChannelModel, WithoutSendChannelAddsAppendAndDoNotSend)
{
    // No buildBridgeChannels here, so there is no send channel: adds go to the end in call order.
    auto* first = engine->addAudioInputChannel();
    auto* instrument = engine->addMidiInstrumentChannel();
    auto* second = engine->addAudioInputChannel();

    EXPECT_EQ (names (*engine), juce::StringArray (u8 ("入力 1"), u8 ("MIDI 楽器 1"), u8 ("入力 2")));
    for (auto* c : { first, instrument, second })
    {
        EXPECT_FALSE (c->send) << c->name;
        EXPECT_TRUE (c->added);
    }
    // index follows the channel's position in the list.
    EXPECT_EQ (first->index, 0);
    EXPECT_EQ (instrument->index, 1);
    EXPECT_EQ (second->index, 2);
}

TEST_F (ChannelModel, InputChannelFollowsTheDeviceInputCount)
{
    struct Case
    {
        const char* device;          // nullptr: no device open
        std::vector<int> expected;   // input channel of each added audio input
    };
    // Each case lists the input numbers of successive audio adds. With no device every add gets 1.
    // With the 2x2 device the values stay at 1. With the 4x2 device they rise by one per add and
    // stop at 3.
    const Case cases[] = {
        { nullptr, { 1, 1, 1 } },
        { "Fake 2x2", { 1, 1 } },
        { "Fake 4x2", { 1, 2, 3, 3 } },
    };

    for (auto& c : cases)
    {
        // The old engine is destroyed before the profile is reset and a new engine built, so no
        // device choice or saved state carries from one case to the next.
        engine.reset();
        testsupport::resetProfile();
        engine = std::make_unique<AudioEngine>();
        // nullptr means the test closes whatever device the new engine holds, rather than choosing
        // a fake one.
        if (c.device != nullptr)
            useFakeDevice (c.device);
        else
            engine->deviceManager.closeAudioDevice();

        buildBridgeChannels (*engine);
        std::vector<int> got;
        for (size_t i = 0; i < c.expected.size(); ++i)
            got.push_back (engine->addAudioInputChannel()->inputCh);
        EXPECT_EQ (got, c.expected) << (c.device != nullptr ? c.device : "no device");
    }
}

TEST_F (ChannelModel, RemovingTheSendChannelClearsTheSendTarget)
{
    buildBridgeChannels (*engine);
    auto* input = engine->channels[0];
    // These asserts are preconditions: the first channel sends, and a send target exists, with uid
    // 0 standing for none.
    ASSERT_TRUE (input->send);
    ASSERT_NE (engine->sendTargetNode.uid, 0u);
    // Before removal, the input's strip goes only to the send channel's plug-in node, whose label
    // carries the channel's name. After removal it goes to master alone.
    EXPECT_EQ (stripDestinations (*engine, *input), std::set<std::string> { "plug[" + engine->bridgeChannel->name.toStdString() + "]#0" });

    engine->removeChannel (indexOfKind (*engine, (int) MixerChannel::Kind::bridgeSend));

    // Removal clears both the pointer and the target uid, so nothing is left referring to the
    // deleted channel.
    EXPECT_EQ (engine->bridgeChannel, nullptr);
    EXPECT_EQ (engine->sendTargetNode.uid, 0u);
    EXPECT_EQ (indexOfKind (*engine, (int) MixerChannel::Kind::bridgeSend), -1);
    EXPECT_EQ (stripDestinations (*engine, *input), std::set<std::string> { "master" });

    // Later channels are appended and do not send.
    auto* added = engine->addAudioInputChannel();
    // With the send channel gone, a new add goes to the end and is not made sending.
    EXPECT_EQ (engine->channels.getLast(), added);
    EXPECT_FALSE (added->send);
}

TEST_F (ChannelModel, OutOfRangeRemovesChangeNothing)
{
    buildBridgeChannels (*engine);
    // Pumping lets pending work settle first. Stopping the timer means a running timer afterwards
    // shows a save was scheduled by one of the removes.
    testsupport::pumpFor (20);
    const auto before = names (*engine);
    const auto routing = connections (*engine);
    const int publishes = engine->getGraphPublishCount();
    engine->stopTimer();

    // The three indexes cover one below the range, one past the last channel, and far past it.
    for (int index : { -1, engine->channels.size(), 1000 })
    {
        engine->removeChannel (index);
        EXPECT_EQ (names (*engine), before) << index;
    }
    EXPECT_EQ (connections (*engine), routing);
    // An unchanged publish count means no rebuilt graph was published.
    EXPECT_EQ (engine->getGraphPublishCount(), publishes);
    EXPECT_FALSE (engine->isTimerRunning());
}

TEST_F (ChannelModel, FollowUpsOfEachOperation)
{
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");

    // Counts change broadcasts from the engine, which JUCE delivers asynchronously on the message
    // thread.
    struct Listener : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } listener;
    engine->addChangeListener (&listener);

    // rebuilds means the graph publish count rose, saves means the save timer was started, and
    // changes means a change broadcast arrived after pumping.
    struct Case
    {
        const char* what;
        std::function<void()> action;
        bool rebuilds, saves, changes;
    };
    // The member channel is looked up anew in each case rather than held as a pointer across cases
    // that add and remove channels.
    auto member = [&] { return findChannel (*engine, u8 ("メンバー 1")); };
    juce::String error;
    // The cases share one engine and run in order. "move plug-in" adds a second gain so there are
    // two to move. "bypass plug-in" and "remove plug-in" act on index 0, left there by the earlier
    // cases.
    const Case cases[] = {
        { "add audio input", [&] { engine->addAudioInputChannel(); }, true, true, true },
        { "add MIDI instrument", [&] { engine->addMidiInstrumentChannel(); }, true, true, true },
        { "add plug-in", [&] { EXPECT_TRUE (member()->addPlugin (gain, error)) << error; }, true, true, false },
        { "move plug-in", [&] { member()->addPlugin (gain, error); member()->movePlugin (0, 1); }, true, true, false },
        { "bypass plug-in", [&] { member()->setPluginBypassed (0, true); }, true, false, false },
        { "remove plug-in", [&] { member()->removePlugin (0); }, true, true, false },
        { "mute", [&] { member()->setMute (true); }, false, false, false },
        { "solo", [&] { member()->setSolo (true); }, false, false, false },
        { "remove channel", [&] { engine->removeChannel (1); }, true, true, true },
        { "reset effects", [&] { engine->resetAllEffects(); }, false, true, true },
    };

    for (auto& c : cases)
    {
        // Pumping first flushes earlier cases' pending saves and broadcasts. The timer is then
        // stopped and the counter cleared, so each case is measured from a quiet state.
        testsupport::pumpFor (20);
        engine->stopTimer();
        listener.count = 0;
        const int publishes = engine->getGraphPublishCount();

        c.action();

        // Rebuild and save are checked right after the action. Changes are checked only after
        // pumping, because change broadcasts are asynchronous.
        EXPECT_EQ (engine->getGraphPublishCount() > publishes, c.rebuilds) << c.what;
        EXPECT_EQ (engine->isTimerRunning(), c.saves) << c.what;
        testsupport::pumpFor (20);
        EXPECT_EQ (listener.count > 0, c.changes) << c.what;
    }
    engine->removeChangeListener (&listener);
}

//==============================================================================
namespace
{
    // Records what each deletion notice names and whether those channels and nodes still exist
    // when it arrives. Weak references let the test check afterwards that the channel objects were
    // destroyed.
    struct DeletionRecorder : AudioEngine::DeletionListener
    {
        explicit DeletionRecorder (AudioEngine& e) : engine (e) {}

        void engineWillDelete (const juce::Array<MixerChannel*>& going,
                               const juce::Array<juce::AudioProcessorGraph::NodeID>& nodesGoing) override
        {
            // One action may send several notices. Names, nodes and the two flags accumulate
            // across all of them.
            ++calls;
            for (auto* c : going)
            {
                channelNames.add (c->name);
                // Still alive and still listed when the notice comes.
                stillListed = stillListed && engine.channels.contains (c);
                // A weak reference goes null once its channel object is destroyed, which the test
                // checks after the action returns.
                weak.add (c);
            }
            for (auto n : nodesGoing)
            {
                nodes.add (n);
                nodesStillInGraph = nodesStillInGraph && engine.graph.getNodeForId (n) != nullptr;
            }
        }

        AudioEngine& engine;
        int calls = 0;
        juce::StringArray channelNames;
        juce::Array<juce::AudioProcessorGraph::NodeID> nodes;
        juce::Array<juce::WeakReference<MixerChannel>> weak;
        bool stillListed = true, nodesStillInGraph = true;
    };
}

TEST_F (ChannelModel, ListenersHearOfDeletionsBeforeTheyHappen)
{
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");
    juce::String error;

    struct Case
    {
        const char* what;
        std::function<void (juce::StringArray&, juce::Array<juce::AudioProcessorGraph::NodeID>&)> prepare;
        std::function<void()> action;
    };

    // prepare builds what the action will delete and records the names and nodes the notices must
    // include. The cases run in order on one engine, so each starts from the state the previous
    // one left.
    const Case cases[] = {
        { "remove channel",
          [&] (juce::StringArray& names, juce::Array<juce::AudioProcessorGraph::NodeID>& nodes)
          {
              // With only 入力 1 from buildBridgeChannels present, this add is named 入力 2, which the
              // action then removes.
              auto* c = engine->addAudioInputChannel();
              c->addPlugin (gain, error);
              names.add (c->name);
              nodes.addArray (c->pluginNodes);
          },
          [&] { engine->removeChannel (indexOfName (*engine, u8 ("入力 2"))); } },
        { "remove plug-in",
          [&] (juce::StringArray&, juce::Array<juce::AudioProcessorGraph::NodeID>& nodes)
          {
              // Two plug-ins are added so removing index 1 leaves the other in place; only the
              // second node is expected in the notice.
              auto* c = findChannel (*engine, u8 ("メンバー 2"));
              c->addPlugin (gain, error);
              c->addPlugin (gain, error);
              nodes.add (c->pluginNodes[1]);
          },
          [&] { findChannel (*engine, u8 ("メンバー 2"))->removePlugin (1); } },
        { "reset members",
          [&] (juce::StringArray&, juce::Array<juce::AudioProcessorGraph::NodeID>& nodes)
          {
              auto* c = findChannel (*engine, u8 ("メンバー 3"));
              c->addPlugin (gain, error);
              nodes.addArray (c->pluginNodes);
              // メンバー 2 still holds the plug-in the previous case left at index 0, so the member
              // reset must announce that node as well.
              nodes.addArray (findChannel (*engine, u8 ("メンバー 2"))->pluginNodes);
          },
          [&] { engine->resetMembers(); } },
        { "configure",
          [&] (juce::StringArray& names, juce::Array<juce::AudioProcessorGraph::NodeID>& nodes)
          {
              // Both configure and reset-all are expected to announce every channel, every plug-in
              // node and the multiout node.
              for (auto* c : engine->channels)
              {
                  names.add (c->name);
                  nodes.addArray (c->pluginNodes);
              }
              // multioutNode is dereferenced without a check, so the engine must hold one at this
              // point in each case that reads it.
              nodes.add (engine->multioutNode->nodeID);
          },
          [&] { juce::String status; engine->configureMultiout (status); } },
        { "reset all",
          [&] (juce::StringArray& names, juce::Array<juce::AudioProcessorGraph::NodeID>& nodes)
          {
              for (auto* c : engine->channels)
              {
                  names.add (c->name);
                  nodes.addArray (c->pluginNodes);
              }
              nodes.add (engine->multioutNode->nodeID);
          },
          [&] { engine->resetAllSettings(); } },
    };

    for (auto& c : cases)
    {
        juce::StringArray expectedNames;
        juce::Array<juce::AudioProcessorGraph::NodeID> expectedNodes;
        c.prepare (expectedNames, expectedNodes);

        // The recorder is registered only around the action, so changes made by prepare are not
        // recorded.
        DeletionRecorder recorder (*engine);
        engine->addDeletionListener (&recorder);
        c.action();
        engine->removeDeletionListener (&recorder);

        EXPECT_GT (recorder.calls, 0) << c.what;
        EXPECT_TRUE (recorder.stillListed) << c.what;
        EXPECT_TRUE (recorder.nodesStillInGraph) << c.what;
        for (auto& n : expectedNames)
            EXPECT_TRUE (recorder.channelNames.contains (n)) << c.what << ": " << n;
        for (auto n : expectedNodes)
        {
            EXPECT_TRUE (recorder.nodes.contains (n)) << c.what << ": node " << n.uid;
            // Each announced node must be in the graph when the notice comes and gone once the
            // action returns.
            EXPECT_EQ (engine->graph.getNodeForId (n), nullptr) << c.what << ": node " << n.uid << " still in the graph";
        }
        // A null weak reference shows the channel was destroyed, not merely taken off the list.
        for (auto& w : recorder.weak)
            EXPECT_EQ (w.get(), nullptr) << c.what << ": a channel named in the notice is still alive";
    }
}

//==============================================================================
TEST_F (ChannelModel, MovePluginTable)
{
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");
    auto* channel = findChannel (*engine, u8 ("メンバー 1"));

    // order[i] is the original position of the plug-in now at i. For example, case 2→0 gives
    // {2,0,1]: the last plug-in is moved to the front. A target past the end (99) moves the
    // plug-in to the end. A source out of range (5 or -1), a target below zero (-5), or from equal
    // to to leaves the order unchanged.
    struct Case
    {
        int from, to;
        std::vector<int> order;              // positions of the original plug-ins after the move
        // Bypass flags travel with their plug-ins. In 0→1 the original plug-in 0 ends up at index
        // 1, so the flag at index 1 is true.
        std::vector<bool> bypassed;          // flags after the move (original: only plug-in 0 bypassed)
    };
    const Case cases[] = {
        { 0, 99, { 1, 2, 0 }, { false, false, true } },
        { 5, 0, { 0, 1, 2 }, { true, false, false } },
        { -1, 0, { 0, 1, 2 }, { true, false, false } },
        { 1, 1, { 0, 1, 2 }, { true, false, false } },
        { 0, 1, { 1, 0, 2 }, { false, true, false } },
        { 2, 0, { 2, 0, 1 }, { false, true, false } },
        { 0, -5, { 0, 1, 2 }, { true, false, false } },
    };

    juce::String error;
    for (auto& c : cases)
    {
        // Each case rebuilds a fresh three-plug-in chain, so no case depends on an earlier move;
        // the node ids are new each time.
        while (! channel->pluginNodes.isEmpty())
            channel->removePlugin (0);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (channel->addPlugin (gain, error)) << error;
        channel->setPluginBypassed (0, true);
        // These ids are captured before the move; indexOf maps each post-move id back to its
        // original position.
        const auto original = channel->pluginNodes;

        channel->movePlugin (c.from, c.to);

        std::vector<int> order;
        std::vector<bool> flags;
        for (int i = 0; i < channel->pluginNodes.size(); ++i)
        {
            order.push_back (original.indexOf (channel->pluginNodes[i]));
            flags.push_back (channel->isPluginBypassed (i));
        }
        EXPECT_EQ (order, c.order) << c.from << " -> " << c.to;
        EXPECT_EQ (flags, c.bypassed) << c.from << " -> " << c.to;
    }
}

TEST_F (ChannelModel, RemovedPluginTakesItsBypassFlagAndMappings)
{
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");
    auto* channel = findChannel (*engine, u8 ("メンバー 1"));
    juce::String error;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (channel->addPlugin (gain, error)) << error;
    channel->setPluginBypassed (1, true);
    const auto removed = channel->pluginNodes[0];
    const auto kept = channel->pluginNodes[1];
    // CC 7 goes to parameter 0 of the plug-in about to be removed, and CC 8 to parameter 0 of the
    // one kept.
    engine->midiLearn.assignMapping (7, removed, 0);
    engine->midiLearn.assignMapping (8, kept, 0);

    channel->removePlugin (0);

    EXPECT_EQ (channel->pluginNodes.size(), 2);
    EXPECT_EQ (channel->pluginNodes[0], kept);
    // The flag was set on index 1 before the removal. It is now at index 0 because it follows the
    // plug-in, not the position.
    EXPECT_TRUE (channel->isPluginBypassed (0)) << "the bypass flag stays with its plug-in";
    EXPECT_FALSE (channel->isPluginBypassed (1));
    EXPECT_TRUE (channel->isNodeBypassed (kept));
    // -1 means no CC is mapped to that parameter.
    EXPECT_EQ (engine->midiLearn.getCcForParameter (removed, 0), -1);
    EXPECT_EQ (engine->midiLearn.getCcForParameter (kept, 0), 8);
    EXPECT_EQ (engine->graph.getNodeForId (removed), nullptr);

    // Indexes outside the chain change nothing.
    channel->removePlugin (5);
    channel->removePlugin (-1);
    channel->setPluginBypassed (9, true);
    EXPECT_EQ (channel->pluginNodes.size(), 2);
    // The out-of-range getters return nullptr, an empty string and false rather than reading past
    // the chain.
    EXPECT_EQ (channel->getPluginInstance (2), nullptr);
    EXPECT_EQ (channel->getPluginName (-1), juce::String());
    EXPECT_FALSE (channel->isPluginBypassed (-1));
}

TEST_F (ChannelModel, SwapWithExchangesTheUserSettings)
{
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");
    auto* a = findChannel (*engine, u8 ("メンバー 1"));
    auto* b = findChannel (*engine, u8 ("メンバー 2"));
    juce::String error;
    ASSERT_TRUE (a->addPlugin (gain, error));
    a->setPluginBypassed (0, true);
    a->name = "Alice";
    a->arm = false;
    a->strip->gain.store (0.5f);
    a->strip->pan.store (-0.25f);
    a->strip->playbackDelayMs.store (120.0);
    a->strip->reverbAmount.store (0.7f);
    a->setMute (true);
    b->name = "Bob";
    // b is made sending so the test can show the send flag does not move in the swap.
    b->send = true;
    const auto aNodes = a->pluginNodes;

    a->swapWith (*b);

    EXPECT_EQ (a->name, "Bob");
    EXPECT_EQ (b->name, "Alice");
    EXPECT_TRUE (a->arm);
    EXPECT_FALSE (b->arm);
    EXPECT_FLOAT_EQ (b->strip->gain.load(), 0.5f);
    EXPECT_FLOAT_EQ (b->strip->pan.load(), -0.25f);
    EXPECT_DOUBLE_EQ (b->strip->playbackDelayMs.load(), 120.0);
    // a takes b's untouched gain, which is 1.0.
    EXPECT_FLOAT_EQ (a->strip->gain.load(), 1.0f);
    EXPECT_EQ (b->pluginNodes, aNodes);
    EXPECT_TRUE (b->isPluginBypassed (0));
    EXPECT_TRUE (a->pluginNodes.isEmpty());
    // Mute moves as a whole: the channel flag, the effective mute and the strip's atomic all go to
    // b.
    EXPECT_TRUE (b->mute && b->effectiveMute && b->strip->mute.load());
    EXPECT_FALSE (a->mute || a->effectiveMute || a->strip->mute.load());
    // What stays with the channel.
    EXPECT_FLOAT_EQ (a->strip->reverbAmount.load(), 0.7f);
    EXPECT_FALSE (a->send);
    EXPECT_TRUE (b->send);
    EXPECT_EQ (a->member, 1);
    EXPECT_EQ (b->member, 2);
}

TEST_F (ChannelModel, ResetMembersRestoresDefaults)
{
    buildBridgeChannels (*engine);
    const auto gain = knowFixture (*engine, "Test Gain");
    auto* member = findChannel (*engine, u8 ("メンバー 2"));
    juce::String error;
    ASSERT_TRUE (member->addPlugin (gain, error));
    // Adds a kept entry for a plug-in that could not be loaded, so the test can show the reset
    // clears that list together with the chain.
    member->keepUnavailablePlugin (juce::XmlElement ("Plugin"), "Lost", "not scanned");
    member->name = "Drums";
    member->strip->gain.store (0.3f);
    member->strip->pan.store (0.8f);
    member->strip->reverbSize.store (0.9f);
    member->strip->compAmount.store (0.5f);
    member->setMute (true);
    member->setSolo (true);
    member->arm = false;
    member->col = true;
    // The first channel is not a member, so its compressor setting must survive the reset.
    auto* input = engine->channels[0];
    input->strip->compAmount.store (0.5f);
    juce::Image icon (juce::Image::ARGB, 8, 8, true);
    IconStore::setIcon ("Drums", icon);
    ASSERT_TRUE (IconStore::getIconFile ("Drums").existsAsFile());
    // generation is captured so the test can check the icon store reports a change.
    const int generation = IconStore::generation;

    engine->resetMembers();

    EXPECT_FALSE (IconStore::getIconFile ("Drums").existsAsFile()) << "the icon under the user's name goes";
    EXPECT_EQ (IconStore::getIcon ("Drums"), nullptr);
    EXPECT_GT (IconStore::generation, generation);

    EXPECT_EQ (member->name, u8 ("メンバー 2"));
    EXPECT_TRUE (member->pluginNodes.isEmpty());
    EXPECT_TRUE (member->unavailablePlugins.empty()) << "kept plug-ins go with the chain";
    EXPECT_FLOAT_EQ (member->strip->gain.load(), 1.0f);
    EXPECT_FLOAT_EQ (member->strip->pan.load(), 0.0f);
    // The default reverb size is 0.4, not zero.
    EXPECT_FLOAT_EQ (member->strip->reverbSize.load(), 0.4f);
    EXPECT_FLOAT_EQ (member->strip->compAmount.load(), 0.0f);
    EXPECT_FALSE (member->mute || member->solo || member->effectiveMute);
    EXPECT_TRUE (member->arm);
    EXPECT_FALSE (member->col);
    // Before the reset, the member's solo left the input effectively muted. Clearing the solo has
    // to recompute that.
    EXPECT_FALSE (input->effectiveMute) << "the solo that went no longer mutes the others";
    EXPECT_FLOAT_EQ (input->strip->compAmount.load(), 0.5f) << "only members are reset";
    // The reset schedules a save, shown by the running timer.
    EXPECT_TRUE (engine->isTimerRunning());
}

// Names key take files, icons and stage places: no two channels share one,
// also after a member reset and for the channels a take's files bring.
TEST_F (ChannelModel, DefaultNamesStayUniqueAfterAResetAndForATakesChannels)
{
    buildBridgeChannels (*engine, 4);   // members 1 and 2
    auto allUnique = [&]
    {
        juce::StringArray names;
        for (auto* c : engine->channels)
            names.add (c->name);
        juce::StringArray distinct (names);
        distinct.removeDuplicates (false);
        // Returns an empty string when all names are distinct, or otherwise the joined names for
        // the failure message.
        return distinct.size() == names.size() ? juce::String() : names.joinIntoString (" | ");
    };

    // The first channel takes the name メンバー 1 and member 1 becomes Bass, so the default name the
    // reset restores to member 1 is already held by another channel; the names must still end up
    // unique.
    findChannel (*engine, u8 ("入力 1"))->name = u8 ("メンバー 1");
    findChannel (*engine, u8 ("メンバー 1"))->name = "Bass";
    engine->resetMembers();
    EXPECT_EQ (allUnique(), juce::String());
    EXPECT_NE (findChannel (*engine, u8 ("メンバー 2")), nullptr);

    // The second Gt is expected as Gt 2. Bass is expected under its plain name, since the reset
    // took it off member 1.
    engine->addInputChannels ({ "Gt", "Gt", "Bass" });
    EXPECT_EQ (allUnique(), juce::String());
    EXPECT_NE (findChannel (*engine, "Gt"), nullptr);
    EXPECT_NE (findChannel (*engine, "Gt 2"), nullptr);
    EXPECT_NE (findChannel (*engine, "Bass"), nullptr);
}

TEST_F (ChannelModel, ResetAllSettingsForgetsTheSessionAndRebuilds)
{
    buildBridgeChannels (*engine);
    engine->addAudioInputChannel();
    findChannel (*engine, u8 ("メンバー 1"))->name = "Renamed";
    engine->masterStrip->gain.store (0.2f);
    engine->masterStrip->mute.store (true);
    engine->room = 3;
    // Writes the session and VST-folder files and leaves a save scheduled; the reset must delete
    // both files and cancel the pending save.
    engine->saveSession();
    ASSERT_TRUE (getSessionFile().existsAsFile());
    const auto folder = testsupport::profileRoot().getChildFile ("vst");
    folder.createDirectory();
    engine->addVstFolder (folder.getFullPathName());
    ASSERT_TRUE (getVstFoldersFile().existsAsFile());
    engine->scheduleSave();

    engine->resetAllSettings();

    EXPECT_FALSE (getSessionFile().existsAsFile());
    EXPECT_FALSE (getVstFoldersFile().existsAsFile());
    EXPECT_TRUE (engine->vstFolders.isEmpty());
    EXPECT_EQ (engine->sessionXml, nullptr);
    // room goes back to 6, the default that resetAllSettings restores here.
    EXPECT_EQ (engine->room, 6);
    EXPECT_FLOAT_EQ (engine->masterStrip->gain.load(), 1.0f);
    EXPECT_FALSE (engine->masterStrip->mute.load());
    // The channel list goes back to the initial layout: the added input and the rename are gone.
    EXPECT_EQ (names (*engine), with ({ u8 ("入力 1") }, fixedTail()));
    EXPECT_FALSE (engine->isTimerRunning());
    EXPECT_FALSE (engine->knownPlugins.getTypes().isEmpty()) << "the known plug-ins stay";
}

TEST_F (ChannelModel, ResetAllEffectsKeepsSizeGainPanAndDelay)
{
    buildBridgeChannels (*engine);
    // The first channel's strip and the master strip are set alike, so the reset is checked on
    // both kinds of strip.
    for (auto* strip : { engine->channels[0]->strip, engine->masterStrip })
    {
        strip->gateAmount.store (0.5f);
        strip->reverbAmount.store (0.5f);
        strip->vocalAmount.store (0.5f);
        strip->compAmount.store (0.5f);
        strip->reverbSize.store (0.9f);
        strip->gain.store (0.7f);
        strip->pan.store (0.3f);
        strip->playbackDelayMs.store (50.0);
    }

    engine->resetAllEffects();

    for (auto* strip : { engine->channels[0]->strip, engine->masterStrip })
    {
        // Exact equality is used because the reset is expected to store 0 itself, not a value near
        // it.
        EXPECT_EQ (strip->gateAmount.load(), 0.0f);
        EXPECT_EQ (strip->reverbAmount.load(), 0.0f);
        EXPECT_EQ (strip->vocalAmount.load(), 0.0f);
        EXPECT_EQ (strip->compAmount.load(), 0.0f);
        EXPECT_FLOAT_EQ (strip->reverbSize.load(), 0.9f);
        EXPECT_FLOAT_EQ (strip->gain.load(), 0.7f);
        EXPECT_FLOAT_EQ (strip->pan.load(), 0.3f);
        EXPECT_DOUBLE_EQ (strip->playbackDelayMs.load(), 50.0);
    }
}
