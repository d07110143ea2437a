// Mute, solo and plug-in bypass on real plug-ins: the strip's mute flag, the
// graph node's bypass and the plug-in's own bypass parameter.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"

using namespace enginetest;

namespace
{
    // Builds a `juce::String` from UTF-8 bytes so the Japanese channel name compares equal to the
    // engine's names.
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    struct PluginState
    {
        bool nodeBypassed;
        // -2 marks a missing node (see `pluginState`), distinct from -1 for a plug-in without a
        // bypass parameter.
        float parameter;   // the bypass parameter's value, -1 when there is none
    };

    PluginState pluginState (AudioEngine& e, const MixerChannel& c, int i)
    {
        // Looks up the channel's i-th plug-in node in the engine's graph.
        auto* node = e.graph.getNodeForId (c.pluginNodes[i]);
        if (node == nullptr)
            return { false, -2.0f };
        auto* parameter = node->getProcessor()->getBypassParameter();
        return { node->isBypassed(), parameter != nullptr ? parameter->getValue() : -1.0f };
    }
}

class MuteSolo : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        buildBridgeChannels (*engine);
        // One instance of the gain plug-in goes on the first channel and one on the member
        // channel. Each channel's plug-in index 0 is that instance.
        gain = knowFixture (*engine, "Test Gain");
        input = engine->channels[0];
        member = findChannel (*engine, u8 ("メンバー 1"));
        juce::String error;
        ASSERT_TRUE (input->addPlugin (gain, error)) << error;
        ASSERT_TRUE (member->addPlugin (gain, error)) << error;
        // The tests compare this parameter's value, so a plug-in without one would make them
        // meaningless.
        ASSERT_NE (pluginState (*engine, *input, 0).parameter, -1.0f) << "Test Gain offers a bypass parameter";
    }

    juce::PluginDescription gain;
    MixerChannel* input = nullptr;
    MixerChannel* member = nullptr;
};

TEST_F (MuteSolo, EffectiveMuteTable)
{
    struct Case
    {
        bool muteInput, soloInput, soloMember;
        bool inputMuted, memberMuted, sendPluginBypassed;
    };
    // Columns: mute input, solo input, solo member, then the expected input mute, member mute and
    // send plug-in bypass. Any solo mutes every unsoloed channel, and a muted channel stays muted
    // even when soloed. The send's plug-in is bypassed exactly in the rows where some channel is
    // soloed.
    const Case cases[] = {
        { false, false, false, false, false, false },
        { true, false, false, true, false, false },
        { false, false, true, true, false, true },
        { false, true, false, false, true, true },
        { true, true, false, true, true, true },     // muted and soloed stays muted
        { false, true, true, false, false, true },
        { true, false, true, true, false, true },
    };

    auto* send = engine->bridgeChannel;
    int row = 0;
    for (auto& c : cases)
    {
        input->setMute (c.muteInput);
        input->setSolo (c.soloInput);
        member->setSolo (c.soloMember);

        // Effective mute must show in four places alike: the channel flag, the strip's atomic
        // mute, the node's bypass and the plug-in's bypass parameter (1 or 0).
        for (auto [channel, expected] : { std::pair { input, c.inputMuted }, std::pair { member, c.memberMuted } })
        {
            EXPECT_EQ (channel->effectiveMute, expected) << "row " << row << " " << channel->name;
            EXPECT_EQ (channel->strip->mute.load(), expected) << "row " << row << " " << channel->name;
            const auto state = pluginState (*engine, *channel, 0);
            EXPECT_EQ (state.nodeBypassed, expected) << "row " << row << " " << channel->name;
            EXPECT_EQ (state.parameter, expected ? 1.0f : 0.0f) << "row " << row << " " << channel->name;
        }

        // Whatever the row, the send strip itself stays muted.
        EXPECT_TRUE (send->strip->mute.load()) << "row " << row << ": the send strip never reaches the master";
        EXPECT_EQ (send->effectiveMute, c.sendPluginBypassed) << "row " << row;
        EXPECT_EQ (pluginState (*engine, *send, 0).nodeBypassed, c.sendPluginBypassed) << "row " << row;
        EXPECT_EQ (engine->isAnyChannelSoloed(), c.soloInput || c.soloMember) << "row " << row;
        ++row;
    }
}

TEST_F (MuteSolo, OwnBypassGoesThroughTheParameterAndTheNodeAndRewiresOnlyTheChain)
{
    const auto inputLabel = "[" + input->name.toStdString() + "]";
    // Connections are strings of the form "tap[name]:ch>plug[name]#index:ch".
    const auto before = connections (*engine);
    ASSERT_TRUE (before.count ("tap" + inputLabel + ":0>plug" + inputLabel + "#0:0"));
    const auto outputBefore = stripDestinations (*engine, *input);

    // Bypassing the only plug-in wires the tap straight to the strip on both channels and drops
    // the tap-to-plug-in link. The strip's destinations stay the same.
    input->setPluginBypassed (0, true);

    auto state = pluginState (*engine, *input, 0);
    EXPECT_TRUE (state.nodeBypassed);
    EXPECT_EQ (state.parameter, 1.0f);
    auto after = connections (*engine);
    EXPECT_TRUE (after.count ("tap" + inputLabel + ":0>strip" + inputLabel + ":0"));
    EXPECT_TRUE (after.count ("tap" + inputLabel + ":1>strip" + inputLabel + ":1"));
    EXPECT_FALSE (after.count ("tap" + inputLabel + ":0>plug" + inputLabel + "#0:0"));
    EXPECT_EQ (stripDestinations (*engine, *input), outputBefore);

    // Everything outside this channel's chain is untouched.
    auto outside = [&] (const std::set<std::string>& all)
    {
        // Keeps connections that do not mention this channel, plus those leaving its strip
        // (`rfind` at 0 tests for the prefix). Both sets must be unchanged.
        std::set<std::string> r;
        for (auto& s : all)
            if (s.find (inputLabel) == std::string::npos || s.rfind ("strip" + inputLabel, 0) == 0)
                r.insert (s);
        return r;
    };
    EXPECT_EQ (outside (after), outside (before));

    // A muted channel keeps its plug-in bypassed when its own flag goes off,
    // but the plug-in is back in the chain.
    input->setMute (true);
    // Clearing its own flag puts the plug-in back in the chain, so the wiring returns to `before`.
    // The mute still keeps the node and parameter bypassed.
    input->setPluginBypassed (0, false);
    state = pluginState (*engine, *input, 0);
    EXPECT_TRUE (state.nodeBypassed);
    EXPECT_EQ (state.parameter, 1.0f);
    EXPECT_EQ (connections (*engine), before);

    input->setMute (false);
    state = pluginState (*engine, *input, 0);
    EXPECT_FALSE (state.nodeBypassed);
    EXPECT_EQ (state.parameter, 0.0f);
}

TEST_F (MuteSolo, PluginAddedToAMutedChannelStartsBypassed)
{
    member->setMute (true);
    juce::String error;
    ASSERT_TRUE (member->addPlugin (gain, error));
    // Index 1 because `SetUp` already put one instance at index 0.
    const auto state = pluginState (*engine, *member, 1);
    EXPECT_TRUE (state.nodeBypassed);
    EXPECT_EQ (state.parameter, 1.0f);
    EXPECT_FALSE (member->isPluginBypassed (1)) << "its own flag stays off";
}

TEST_F (MuteSolo, RemovingTheSoloedChannelUnmutesTheOthers)
{
    auto* added = engine->addAudioInputChannel();
    added->setSolo (true);
    ASSERT_TRUE (member->effectiveMute);

    // Removing the only soloed channel must clear the solo state, unmuting the member channel and
    // un-bypassing the send's plug-in.
    engine->removeChannel (engine->channels.indexOf (added));

    EXPECT_FALSE (engine->isAnyChannelSoloed());
    EXPECT_FALSE (member->effectiveMute);
    EXPECT_FALSE (member->strip->mute.load());
    EXPECT_FALSE (pluginState (*engine, *member, 0).nodeBypassed);
    EXPECT_FALSE (engine->bridgeChannel->effectiveMute);
}
