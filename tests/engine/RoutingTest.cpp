// The graph's connections: each channel's chain and source, the output rule,
// the master's way out and the desktop sound's way to SYNCROOM.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"

using namespace enginetest;

namespace
{
    // The channel names are non-ASCII, so each literal is read as UTF-8 to match the names the
    // engine gives its channels.
    const juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }
    // The same, as a std::string, because connection labels are compared as std::string.
    std::string s8 (const char* t) { return juce::String::fromUTF8 (t).toStdString(); }

    // Returns every connection whose text contains `label` on either side of the '>'. For example,
    // "loopback" catches "loopback:0>plug[…]#0:0" but also anything naming a loopback destination.
    // An empty `all` gives an empty set.
    std::set<std::string> touching (const std::set<std::string>& all, const std::string& label)
    {
        std::set<std::string> r;
        for (auto& s : all)
            if (s.find (label) != std::string::npos)
                r.insert (s);
        return r;
    }
}

// Each test starts on the fake device with the bridge channels already built, so a send plug-in
// exists before the test body runs.
class Routing : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useFakeDevice ("Fake 4x2");
        buildBridgeChannels (*engine);
        // The send target is plug-in 0 of the bridge channel, written as "plug[<name>]#0". Strips
        // that send connect to its inputs 0 and 1.
        sendLabel = "plug[" + engine->bridgeChannel->name.toStdString() + "]#0";
    }

    std::string sendLabel;
};

// The check compares whole sets, so an extra connection fails it just as a missing one does.
TEST_F (Routing, WholeGraphOfTheExampleSession)
{
    const auto synth = knowFixture (*engine, "Test Synth");
    auto* instrument = engine->addMidiInstrumentChannel();
    juce::String error;
    ASSERT_TRUE (instrument->addPlugin (synth, error)) << error;
    // The tap feeds the synth only if the fixture has audio inputs, so those two links are added
    // to the expectation only in that case.
    const bool synthHasInput = instrument->getPluginInstance (0)->getTotalNumInputChannels() > 0;

    const auto in1 = s8 ("[入力 1]");
    const auto midi1 = s8 ("[MIDI 楽器 1]");
    const auto send = "[" + engine->bridgeChannel->name.toStdString() + "]";

    std::set<std::string> expected = {
        "in:0>strip" + in1 + ":0", "in:0>strip" + in1 + ":1",
        "strip" + in1 + ":0>" + sendLabel + ":0", "strip" + in1 + ":1>" + sendLabel + ":1",
        "plug" + midi1 + "#0:0>strip" + midi1 + ":0", "plug" + midi1 + "#0:1>strip" + midi1 + ":1",
        "midi:m>plug" + midi1 + "#0:m",
        "strip" + midi1 + ":0>" + sendLabel + ":0", "strip" + midi1 + ":1>" + sendLabel + ":1",
        "plug" + send + "#0:0>strip" + send + ":0", "plug" + send + "#0:1>strip" + send + ":1",
        "strip" + send + ":0>master:0", "strip" + send + ":1>master:1",
        "master:0>streamtap:0", "master:1>streamtap:1", "streamtap:0>out:0", "streamtap:1>out:1",
    };
    // Without audio inputs the synth is the chain's start and takes nothing from the tap; only
    // MIDI reaches it.
    if (synthHasInput)
    {
        expected.insert ("tap" + midi1 + ":0>plug" + midi1 + "#0:0");
        expected.insert ("tap" + midi1 + ":1>plug" + midi1 + "#0:1");
    }

    // These are the eight channels fed by the multi-output plug-in. Entry i takes outputs 2i and
    // 2i+1, so "メンバー 3" at i = 3 gets multiout:6 and multiout:7, as ChainAndSourceTable expects.
    const std::vector<std::string> fed = { s8 ("モニター"), s8 ("メンバー 1"), s8 ("メンバー 2"), s8 ("メンバー 3"),
                                           s8 ("メンバー 4"), s8 ("メンバー 5"), s8 ("メンバー 6"), s8 ("連結ルーム") };
    for (size_t i = 0; i < fed.size(); ++i)
    {
        const auto strip = "strip[" + fed[i] + "]";
        expected.insert ("multiout:" + std::to_string (2 * i) + ">" + strip + ":0");
        expected.insert ("multiout:" + std::to_string (2 * i + 1) + ">" + strip + ":1");
        // These strips feed the master, not the send plug-in.
        expected.insert (strip + ":0>master:0");
        expected.insert (strip + ":1>master:1");
    }

    EXPECT_EQ (connections (*engine), expected);
}

TEST_F (Routing, ChainAndSourceTable)
{
    const auto gain = knowFixture (*engine, "Test Gain");
    const auto synth = knowFixture (*engine, "Test Synth");

    struct Case
    {
        const char* what;
        std::function<MixerChannel* (AudioEngine&)> make;
        // "[X]" stands for the channel's label and is replaced once the channel exists.
        std::set<std::string> expected;   // connections touching the channel's tap, plug-ins or strip input
    };

    juce::String error;
    // All cases run on one engine, so each case's channel stays in place while later cases run.
    // Cases that set fields directly (inputCh, mono, mute, playing) call rebuildConnections
    // themselves. Cases that use only addPlugin or setPluginBypassed do not, so those calls must
    // rewire the graph on their own.
    const Case cases[] = {
        { "mono input 3 feeds both sides",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->inputCh = 3; e.rebuildConnections(); return c; },
          { "in:3>strip[X]:0", "in:3>strip[X]:1" } },
        { "stereo input on 2 takes 2 and 3",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->inputCh = 2; c->mono = false; e.rebuildConnections(); return c; },
          { "in:2>strip[X]:0", "in:3>strip[X]:1" } },
        { "plug-ins follow the tap",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->addPlugin (gain, error); c->addPlugin (gain, error); return c; },
          { "in:3>tap[X]:0", "in:3>tap[X]:1", "tap[X]:0>plug[X]#0:0", "tap[X]:1>plug[X]#0:1",
            "plug[X]#0:0>plug[X]#1:0", "plug[X]#0:1>plug[X]#1:1", "plug[X]#1:0>strip[X]:0", "plug[X]#1:1>strip[X]:1" } },
        { "a bypassed plug-in is left out",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->addPlugin (gain, error); c->addPlugin (gain, error); c->setPluginBypassed (0, true); return c; },
          { "in:3>tap[X]:0", "in:3>tap[X]:1", "tap[X]:0>plug[X]#1:0", "tap[X]:1>plug[X]#1:1",
            "plug[X]#1:0>strip[X]:0", "plug[X]#1:1>strip[X]:1" } },
        { "every plug-in bypassed keeps the tap",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->addPlugin (gain, error); c->setPluginBypassed (0, true); return c; },
          { "in:3>tap[X]:0", "in:3>tap[X]:1", "tap[X]:0>strip[X]:0", "tap[X]:1>strip[X]:1" } },
        { "muted channel keeps its plug-ins in the chain",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->addPlugin (gain, error); c->setMute (true); e.rebuildConnections(); return c; },
          { "in:3>tap[X]:0", "in:3>tap[X]:1", "tap[X]:0>plug[X]#0:0", "tap[X]:1>plug[X]#0:1",
            "plug[X]#0:0>strip[X]:0", "plug[X]#0:1>strip[X]:1" } },
        { "MIDI instrument without plug-ins has no source",
          [&] (AudioEngine& e) { return e.addMidiInstrumentChannel(); },
          {} },
        { "a strip playing a take is cut from its source",
          [&] (AudioEngine& e) { auto* c = e.addAudioInputChannel(); c->addPlugin (gain, error); c->strip->playing.store (true); e.rebuildConnections(); return c; },
          { "tap[X]:0>plug[X]#0:0", "tap[X]:1>plug[X]#0:1", "plug[X]#0:0>strip[X]:0", "plug[X]#0:1>strip[X]:1" } },
        { "member fed by its multi-output pair",
          [&] (AudioEngine& e) { auto* c = findChannel (e, u8 ("メンバー 3")); c->addPlugin (gain, error); return c; },
          { "multiout:6>tap[X]:0", "multiout:7>tap[X]:1", "tap[X]:0>plug[X]#0:0", "tap[X]:1>plug[X]#0:1",
            "plug[X]#0:0>strip[X]:0", "plug[X]#0:1>strip[X]:1" } },
    };

    for (auto& c : cases)
    {
        // A case returns nullptr only if the channel it looks for does not exist, and the assert
        // stops the loop there.
        auto* channel = c.make (*engine);
        ASSERT_NE (channel, nullptr) << c.what;
        const auto label = "[" + channel->name.toStdString() + "]";

        std::set<std::string> expected;
        for (auto s : c.expected)
        {
            // The loop replaces every "[X]", not just the first. "tap[X]:0>plug[X]#0:0" needs two
            // replacements.
            for (size_t p; (p = s.find ("[X]")) != std::string::npos;)
                s.replace (p, 3, label);
            expected.insert (s);
        }

        // This keeps the links into the channel's tap and plug-ins, the links out of them, and the
        // links into its strip. The strip's own output is left out because OutputRuleTable checks
        // it.
        std::set<std::string> got;
        for (auto& s : connections (*engine))
            if (s.find ("tap" + label) != std::string::npos || s.find ("plug" + label) != std::string::npos
                || s.find (">strip" + label) != std::string::npos)
                got.insert (s);
        // MIDI is checked on its own below.
        std::set<std::string> audioOnly;
        // MIDI ports end in ":m".
        for (auto& s : got)
            if (s.find (":m") == std::string::npos)
                audioOnly.insert (s);
        EXPECT_EQ (audioOnly, expected) << c.what;
    }

    // MIDI reaches every plug-in that accepts it, bypassed or not, and no other.
    auto* instrument = engine->addMidiInstrumentChannel();
    ASSERT_TRUE (instrument->addPlugin (synth, error)) << error;
    ASSERT_TRUE (instrument->addPlugin (gain, error)) << error;
    ASSERT_TRUE (instrument->addPlugin (synth, error)) << error;
    // Index 2 is the second synth. It is bypassed, yet it is still expected to get MIDI.
    instrument->setPluginBypassed (2, true);
    // Whether the gain fixture takes MIDI is a property of the fixture, so its link is expected
    // only when acceptsMidi says so.
    const bool gainTakesMidi = instrument->getPluginInstance (1)->acceptsMidi();
    const auto label = "[" + instrument->name.toStdString() + "]";
    std::set<std::string> midi;
    for (auto& s : connections (*engine))
        if (s.rfind ("midi:", 0) == 0)
            midi.insert (s);
    std::set<std::string> expectedMidi { "midi:m>plug" + label + "#0:m", "midi:m>plug" + label + "#2:m" };
    if (gainTakesMidi)
        expectedMidi.insert ("midi:m>plug" + label + "#1:m");
    std::set<std::string> instrumentMidi;
    // Other instruments made earlier on this engine have MIDI links too, so only this instrument's
    // label is kept.
    for (auto& s : midi)
        if (s.find (label) != std::string::npos)
            instrumentMidi.insert (s);
    EXPECT_EQ (instrumentMidi, expectedMidi);
}

TEST_F (Routing, OutputRuleTable)
{
    auto* input = engine->channels[0];
    auto* monitor = findChannel (*engine, u8 ("モニター"));

    struct Case
    {
        // The inputs of the rule are: whether the row uses the monitor instead of input 1, the
        // channel's send flag, the engine's playing and rollback flags, and whether the strip
        // plays a take. toSend is the expected result.
        bool monitorChannel, send, playing, rollback, stripPlays;
        bool toSend;
    };
    // Example: {false, false, true, true, true, true} is input 1 with send off, but the engine is
    // playing with rollback and the strip is playing a take, so the strip goes to the send
    // plug-in.
    const Case cases[] = {
        // not playing: the send flag decides
        { false, true, false, false, false, true },
        { false, false, false, false, false, false },
        { false, true, false, true, false, true },
        { false, false, false, true, true, false },
        // playing without rollback: everything to the master
        { false, true, true, false, false, false },
        { false, true, true, false, true, false },
        { false, false, true, false, true, false },
        // playing with rollback: playing channels and sending channels
        { false, false, true, true, true, true },
        { false, true, true, true, false, true },
        { false, false, true, true, false, false },
        { false, true, true, true, true, true },
        // the monitor goes back only because of its send flag
        { true, false, true, true, true, false },
        { true, true, true, true, true, true },
        { true, true, true, false, false, false },
        { true, true, false, false, false, true },
    };

    int row = 0;
    for (auto& c : cases)
    {
        // Only one of the two channels is changed per row; the other keeps what earlier rows left.
        auto* channel = c.monitorChannel ? monitor : input;
        channel->send = c.send;
        channel->strip->playing.store (c.stripPlays);
        engine->playing = c.playing;
        engine->rollbackToSyncroom = c.rollback;
        engine->rebuildConnections();

        // Exactly one destination is expected, either the send plug-in or the master, never both.
        const std::set<std::string> expected { c.toSend ? sendLabel : "master" };
        EXPECT_EQ (stripDestinations (*engine, *channel), expected) << "row " << row;

        // The narrow re-wire after a send change follows the same rule.
        channel->send = ! c.send;
        engine->reconnectChannelOutput (channel);
        channel->send = c.send;
        engine->reconnectChannelOutput (channel);
        EXPECT_EQ (stripDestinations (*engine, *channel), expected) << "row " << row << " (reconnect)";

        // The take is stopped so that it does not carry into the next row's rebuild through the
        // other reconnects.
        channel->strip->playing.store (false);
        ++row;
    }
    // The engine flags are restored before the checks that follow rely on them.
    engine->playing = false;
    engine->rollbackToSyncroom = false;

    // The send channel's strip always feeds the master, and without a send
    // target every channel does.
    EXPECT_EQ (stripDestinations (*engine, *engine->bridgeChannel), std::set<std::string> { "master" });
    input->send = true;
    // Once the bridge channel is gone there is no send target. Even with send on, playing,
    // rollback and a playing strip, the input must fall back to the master.
    engine->removeChannel (engine->channels.indexOf (engine->bridgeChannel));
    engine->playing = true;
    engine->rollbackToSyncroom = true;
    input->strip->playing.store (true);
    engine->rebuildConnections();
    EXPECT_EQ (stripDestinations (*engine, *input), std::set<std::string> { "master" });
    input->strip->playing.store (false);
    engine->playing = false;
}

TEST_F (Routing, SendFlagChangeRewiresOnlyThatStrip)
{
    auto* input = engine->channels[0];
    // The input starts out sending, as set up by the fixture (see WholeGraphOfTheExampleSession).
    const auto before = connections (*engine);
    input->send = false;
    engine->reconnectChannelOutput (input);
    const auto after = connections (*engine);

    const auto strip = "strip[" + input->name.toStdString() + "]";
    std::set<std::string> removed, added;
    // set_difference needs sorted ranges, which std::set provides. The two differences are exactly
    // what the narrow re-wire removed and what it added, so any other change to the graph fails
    // the test.
    std::set_difference (before.begin(), before.end(), after.begin(), after.end(), std::inserter (removed, removed.end()));
    std::set_difference (after.begin(), after.end(), before.begin(), before.end(), std::inserter (added, added.end()));
    EXPECT_EQ (removed, (std::set<std::string> { strip + ":0>" + sendLabel + ":0", strip + ":1>" + sendLabel + ":1" }));
    EXPECT_EQ (added, (std::set<std::string> { strip + ":0>master:0", strip + ":1>master:1" }));

    // A null channel must not throw or change the graph.
    engine->reconnectChannelOutput (nullptr);   // harmless
}

TEST_F (Routing, DesktopSoundGoesToTheSendPluginOnly)
{
    // The lambda rebuilds the connection list on each call, so it always reflects the current
    // graph.
    auto loopbackLinks = [&] { return touching (connections (*engine), "loopback"); };
    // Desktop sending is off by default, so no loopback links exist yet.
    ASSERT_TRUE (loopbackLinks().empty());

    engine->setDesktopLoopbackEnabled (true);
    // Enabling it wires the loopback at once. A full rebuild afterwards must keep those links.
    EXPECT_EQ (loopbackLinks(), (std::set<std::string> { "loopback:0>" + sendLabel + ":0", "loopback:1>" + sendLabel + ":1" }));
    engine->rebuildConnections();
    EXPECT_EQ (loopbackLinks(), (std::set<std::string> { "loopback:0>" + sendLabel + ":0", "loopback:1>" + sendLabel + ":1" }));

    // Bypassing the send plug-in's chain link keeps what other channels and
    // the desktop send to it.
    const auto toSend = touching (connections (*engine), ">" + sendLabel);
    // Bypassing the send plug-in and then restoring it rewires the bridge chain. Every link into
    // it, from strips and from the loopback, must come out as before.
    engine->bridgeChannel->setPluginBypassed (0, true);
    engine->bridgeChannel->setPluginBypassed (0, false);
    EXPECT_EQ (touching (connections (*engine), ">" + sendLabel), toSend);

    engine->setDesktopLoopbackEnabled (false);
    EXPECT_TRUE (loopbackLinks().empty());

    // Without a send channel desktop sending connects nothing.
    engine->removeChannel (engine->channels.indexOf (engine->bridgeChannel));
    engine->setDesktopLoopbackEnabled (true);
    EXPECT_TRUE (loopbackLinks().empty());
    // The loopback is switched off again so that it does not carry into later tests.
    engine->setDesktopLoopbackEnabled (false);
}

// The master reaches the device only through the stream tap, on channels 0 and 1.
TEST_F (Routing, MasterReachesTheDeviceOutputsThroughTheStreamTap)
{
    const auto all = connections (*engine);
    std::set<std::string> fromMaster;
    for (auto& s : all)
        if (s.rfind ("master:", 0) == 0 || s.rfind ("streamtap:", 0) == 0)
            fromMaster.insert (s);
    EXPECT_EQ (fromMaster, (std::set<std::string> { "master:0>streamtap:0", "master:1>streamtap:1",
                                                    "streamtap:0>out:0", "streamtap:1>out:1" }));
}
