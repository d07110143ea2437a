/*
 * Exercises the mix page's channel strips and master bar through the test fixture. It checks which
 * channels get strips and in what order, and how the level, pan and delay text entries read and
 * clamp input. It also checks which controls restart the engine's save timer, how strips pick up
 * values written elsewhere, member-to-member drag swapping, deleting added channels behind a
 * confirmation box, layout in full and collapsed form, and screenshots. Each test builds a fresh
 * page with makeMixPage, finds strips by channel with strip(), and uses deliverChangeMessage to
 * pass on the engine's change broadcast, after which the strip list reflects added channels. The
 * engine timer running is read as a pending save.
 */
#include "tests/ui/MixPageTestSupport.h"

#include "persistence/IconStore.h"

#include <cmath>

using namespace mixpagetest;

namespace
{
    // Checks the three processor values that the text entries write, so an entry that lets NaN or
    // infinity through fails with the input text that caused it.
    void expectFinite (const ChannelStripProcessor& s, const char* after)
    {
        EXPECT_TRUE (std::isfinite (s.gain.load())) << after;
        EXPECT_TRUE (std::isfinite (s.pan.load())) << after;
        EXPECT_TRUE (std::isfinite (s.playbackDelayMs.load())) << after;
    }
}

class ChannelStrips : public MixPageTest {};

// Strips must match engine.channels one for one, in the same order, skipping only the bridge send.
// The member check makes sure the order check covers at least one member channel.
TEST_F (ChannelStrips, EveryChannelButTheSendHasAStripInChannelOrder)
{
    auto& mc = makeMixPage();
    juce::Array<MixerChannel*> expected;
    for (auto* c : mc.engine.channels)
        if (c->kind != (int) MixerChannel::Kind::bridgeSend)
            expected.add (c);
    ASSERT_EQ (mc.strips.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (mc.strips[i]->channel.get(), expected[i]);
    EXPECT_FALSE (channelsOfKind (MixerChannel::Kind::member).isEmpty());

    // A fresh strip takes the channel's values without restarting the save timer
    // and without rounding the gain to the fader's step.
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    // An off-step gain and a cleared name make both rules visible: rounding to the fader step
    // would change 0.123456, and the empty name must fall back to "CH " plus the one-based index,
    // so index 0 shows CH 1.
    input.strip->gain.store (0.123456f);
    input.name = {};
    // The timer is stopped first, so a running timer afterwards could only come from the rebuild.
    mc.engine.stopTimer();
    mc.rebuildStrips();
    EXPECT_FALSE (mc.engine.isTimerRunning());
    EXPECT_EQ (input.strip->gain.load(), 0.123456f);
    EXPECT_EQ (strip (input).nameLabel.getText(), "CH " + juce::String (input.index + 1));
}

TEST_F (ChannelStrips, EntriesNeverLeaveANonFiniteValue)
{
    auto& mc = makeMixPage();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto& s = strip (input);
    auto& processor = *input.strip;

    // Each row holds the typed text, the dB value the fader must take and the text shown back.
    struct Level { const char* text; double db; const char* shown; };
    // From these rows: -100 clamps to the -60 dB floor, which is shown as -inf, while -59.9 stays
    // a number. inf clamps to the 12 dB top, and nan or abc fall back to 0 dB.
    const Level levels[] = { { "-6 dB", -6.0, "-6.0 dB" }, { "-100", -60.0, "-inf" }, { "-59.9", -59.9, "-59.9 dB" },
                             { "abc", 0.0, "0.0 dB" }, { "-inf", -60.0, "-inf" }, { "nan", 0.0, "0.0 dB" },
                             { "inf", 12.0, "12.0 dB" } };
    for (const auto& c : levels)
    {
        enter (s.levelLabel, c.text);
        EXPECT_NEAR (s.fader.getValue(), c.db, 1e-9) << c.text;
        EXPECT_EQ (s.levelLabel.getText(), c.shown) << c.text;
        // The processor gain must be the linear value of the fader's dB, compared against
        // mixentry::gainFromDb.
        EXPECT_NEAR (processor.gain.load(), mixentry::gainFromDb (c.db), 1e-7) << c.text;
        expectFinite (processor, c.text);
    }
    enter (s.levelLabel, "-100");
    // -60 dB must give exactly 0 gain, not a tiny positive value, so the floor really silences the
    // channel.
    EXPECT_EQ (processor.gain.load(), 0.0f) << "exactly 0 at -60 dB";

    struct Pan { const char* text; float pan; const char* shown; };
    // From the rows: L or R prefixes work in either case, and a bare number means right, as does a
    // leading minus (-30 gives R30). Magnitudes clamp to 100, and L alone, empty text, x or nan
    // give centre. The stored pan is the percentage over 100, negative for left, so L5 gives
    // -0.05.
    const Pan pans[] = { { "l30", -0.30f, "L30" }, { "c", 0.0f, "C" }, { "R 150", 1.0f, "R100" }, { "45", 0.45f, "R45" },
                         { "-30", 0.30f, "R30" }, { "L", 0.0f, "C" }, { "R1", 0.01f, "R1" }, { "", 0.0f, "C" },
                         { "R2", 0.02f, "R2" }, { "x", 0.0f, "C" }, { "L5", -0.05f, "L5" }, { "nan", 0.0f, "C" } };
    for (const auto& c : pans)
    {
        enter (s.panLabel, c.text);
        EXPECT_NEAR (processor.pan.load(), c.pan, 1e-6) << c.text;
        EXPECT_EQ (s.panLabel.getText(), c.shown) << c.text;
        expectFinite (processor, c.text);
    }

    struct Delay { const char* text; double ms; const char* shown; };
    // The stored delay keeps fractions while the shown text drops them: 12.7 stores 12.7 and shows
    // 12 ms. The range clamps to -2000..2000 (3000 gives 2000, -inf gives -2000), and x or nan
    // give 0.
    const Delay delays[] = { { "-150 ms", -150.0, "-150 ms" }, { "12.7", 12.7, "12 ms" }, { "3000", 2000.0, "2000 ms" },
                             { "x", 0.0, "0 ms" }, { "5", 5.0, "5 ms" }, { "nan", 0.0, "0 ms" }, { "-inf", -2000.0, "-2000 ms" } };
    for (const auto& c : delays)
    {
        enter (s.delayLabel, c.text);
        EXPECT_DOUBLE_EQ (processor.playbackDelayMs.load(), c.ms) << c.text;
        EXPECT_EQ (s.delayLabel.getText(), c.shown) << c.text;
        expectFinite (processor, c.text);
    }

    // The master's text box reads through the same rule.
    auto& bar = *mc.masterBar;
    auto& master = *mc.engine.masterStrip;
    const Level masters[] = { { "-6 dB", -6.0, "-6.0 dB" }, { "nan", 0.0, "0.0 dB" }, { "-inf", -60.0, "-inf" },
                              { "inf", 12.0, "12.0 dB" }, { "x", 0.0, "0.0 dB" } };
    for (const auto& c : masters)
    {
        // The master entry goes through the fader's own text conversion, and the synchronous
        // notification makes the master gain update before the checks run.
        bar.fader.setValue (bar.fader.getValueFromText (c.text), juce::sendNotificationSync);
        EXPECT_NEAR (bar.fader.getValue(), c.db, 1e-9) << c.text;
        EXPECT_EQ (bar.fader.getTextFromValue (bar.fader.getValue()), c.shown) << c.text;
        EXPECT_NEAR (master.gain.load(), mixentry::gainFromDb (c.db), 1e-7) << c.text;
        EXPECT_TRUE (std::isfinite (master.gain.load())) << c.text;
    }
}

TEST_F (ChannelStrips, EveryControlButSoloRestartsTheSaveTimer)
{
    auto& mc = makeMixPage();
    auto& engine = mc.engine;
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);

    // Clearing the flags first means each click below turns its flag on, which the checks after
    // the loop depend on; the rebuild makes the strip show them.
    input.send = input.mute = input.solo = input.col = false;
    mc.rebuildStrips();

    struct Case { const char* what; std::function<void (ChannelStripComponent&)> act; bool saves; };
    const Case cases[] = {
        { "SOLO",     [] (auto& s) { click (s.soloButton); },                                  false },
        { "MUTE",     [] (auto& s) { click (s.muteButton); },                                  true },
        { "REC",      [] (auto& s) { click (s.recButton); },                                   true },
        { "send",     [] (auto& s) { click (s.sendButton); },                                  true },
        { "fader",    [] (auto& s) { s.fader.setValue (-12.0, juce::sendNotificationSync); },  true },
        { "pan",      [] (auto& s) { s.panSlider.setValue (0.5, juce::sendNotificationSync); }, true },
        { "level",    [] (auto& s) { enter (s.levelLabel, "-3"); },                             true },
        { "pan text", [] (auto& s) { enter (s.panLabel, "L10"); },                              true },
        { "delay",    [] (auto& s) { enter (s.delayLabel, "40"); },                             true },
        { "collapse", [] (auto& s) { s.onCollapseClicked(); },                                 true },
        { "name",     [] (auto& s) { enter (s.nameLabel, "Vox"); },                            true },
    };
    // Each case stops the timer, acts once on the input strip and checks the timer again. SOLO is
    // the only control expected to leave it stopped.
    for (const auto& c : cases)
    {
        // Pending change messages are delivered before each case so one from the previous case
        // cannot land inside the next. strip(input) is looked up afresh each time.
        deliverChangeMessage();
        engine.stopTimer();
        c.act (strip (input));
        EXPECT_EQ (engine.isTimerRunning(), c.saves) << c.what;
    }
    EXPECT_TRUE (input.solo);
    EXPECT_TRUE (input.mute);
    EXPECT_TRUE (input.effectiveMute);
    EXPECT_TRUE (input.send);
    EXPECT_TRUE (input.col);
    EXPECT_EQ (input.name, "Vox");
    EXPECT_DOUBLE_EQ (input.strip->playbackDelayMs.load(), 40.0);

    // The rename reaches the other views through the change message.
    deliverChangeMessage();
    EXPECT_EQ (strip (input).nameLabel.getText(), "Vox");

    // REC while takes play silences or restores the channel's take; without
    // playback it only changes the arm flag.
    auto& s = strip (input);
    input.arm = true;
    // refreshFromChannel makes the REC button match the arm flag set directly above, so the next
    // click disarms.
    s.refreshFromChannel();
    engine.playing = true;
    click (s.recButton);
    EXPECT_FALSE (input.arm);
    EXPECT_TRUE (input.strip->playbackMuted.load());
    click (s.recButton);
    EXPECT_TRUE (input.arm);
    EXPECT_FALSE (input.strip->playbackMuted.load());
    engine.playing = false;
    click (s.recButton);
    EXPECT_FALSE (input.arm);
    EXPECT_FALSE (input.strip->playbackMuted.load());
}

TEST_F (ChannelStrips, StripsAndTheMasterBarFollowChangesMadeElsewhere)
{
    auto& mc = makeMixPage();
    auto& engine = mc.engine;
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);

    // The session rows write the fields without a change message: the strip's
    // timer reads them back.
    input.mute = true;
    input.solo = true;
    input.strip->gain.store (0.5f);
    input.strip->pan.store (-0.25f);
    input.strip->playbackDelayMs.store (-80.0);
    // Setting only reverbAmount is enough to switch fxActive and the settings tooltip on the next
    // tick.
    input.strip->reverbAmount.store (0.5f);
    auto& s = strip (input);
    EXPECT_FALSE (s.fxActive);
    EXPECT_EQ (s.settingsButton.getTooltip(), utf8 ("チャンネルの設定・VST・内蔵エフェクト"));
    // Pumping the message loop for 600 ms gives the strip's timer room to read the fields back.
    testsupport::pumpFor (600);
    EXPECT_TRUE (s.muteButton.getToggleState());
    EXPECT_TRUE (s.soloButton.getToggleState());
    // Gain 0.5 shows as -6.0 dB (20·log10 0.5 ≈ -6.02), and pan -0.25 shows as L25.
    EXPECT_EQ (s.levelLabel.getText(), "-6.0 dB");
    EXPECT_EQ (s.panLabel.getText(), "L25");
    EXPECT_EQ (s.delayLabel.getText(), "-80 ms");
    EXPECT_TRUE (s.fxActive) << "within one tick";
    EXPECT_EQ (s.settingsButton.getTooltip(), utf8 ("内蔵エフェクトが有効（リバーブ / ボーカル強調 / コンプ）。設定で調整"));
    EXPECT_EQ (input.strip->gain.load(), 0.5f) << "reading back never writes";

    // The master bar reads the master again after a band load and a reset.
    auto& master = *engine.masterStrip;
    // Gain 0.25 is about -12 dB (20·log10 0.25 ≈ -12.04), which the fader must show once the band
    // file is loaded back; the 0.05 tolerance covers that rounding.
    master.gain.store (0.25f);
    master.mute.store (true);
    const auto band = testsupport::profileRoot().getChildFile ("quiet.band");
    ASSERT_TRUE (engine.saveBandFile (band));
    // After the reset the master must read 0 dB and unmuted, so the values seen after the load can
    // only come from the file.
    engine.resetAllSettings();
    deliverChangeMessage();
    EXPECT_EQ (mc.masterBar->fader.getValue(), 0.0);
    EXPECT_FALSE (mc.masterBar->muteButton.getToggleState());

    juce::String status;
    ASSERT_TRUE (engine.loadBandFile (band, status)) << status;
    // Channels are rebuilt while the message loop runs. The test waits up to 30 s for
    // areChannelsBuilt before the change message so the bar reads the loaded state.
    testsupport::pumpUntil ([&] { return engine.areChannelsBuilt(); }, 30000);
    deliverChangeMessage();
    EXPECT_NEAR (mc.masterBar->fader.getValue(), -12.0, 0.05);
    EXPECT_TRUE (mc.masterBar->muteButton.getToggleState());
}

TEST_F (ChannelStrips, MemberSwapExchangesExactlyTheMembersSettings)
{
    auto& mc = makeMixPage();
    auto& engine = mc.engine;
    const auto members = channelsOfKind (MixerChannel::Kind::member);
    ASSERT_GE (members.size(), 2);
    auto& a = *members[0];
    auto& b = *members[1];
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto& monitor = channelOfKind (MixerChannel::Kind::monitor);

    // Who takes a drop from whom: member to member only, never itself.
    auto details = [] (ChannelStripComponent& source)
    {
        // The memberSwap description, with the source strip as the component, stands for a drag
        // started on that strip.
        return juce::DragAndDropTarget::SourceDetails ("memberSwap", &source, {});
    };
    struct Interest { MixerChannel* target; MixerChannel* source; bool interested; };
    // Each row asks the target whether it accepts a drag from the source. Only two different
    // member channels accept each other; input and monitor strips neither give nor take.
    const Interest matrix[] = { { &b, &a, true }, { &a, &b, true }, { &a, &a, false }, { &input, &a, false },
                                { &a, &input, false }, { &monitor, &monitor, false }, { &a, &monitor, false } };
    for (const auto& c : matrix)
        EXPECT_EQ (strip (*c.target).isInterestedInDragSource (details (strip (*c.source))), c.interested)
            << c.target->name << " <- " << c.source->name;

    // Only member strips carry the handle.
    for (auto* s : mc.strips)
        EXPECT_EQ (s->dragHandle.getParentComponent() == s, s->channel->kind == (int) MixerChannel::Kind::member);

    // Settings on both sides, then a drop of A on B.
    a.name = "Alice"; b.name = "Bob";
    // A and B get opposite values in every field, so each swapped or kept field shows up in the
    // checks after the drop.
    a.arm = true;     b.arm = false;
    a.mute = true;    b.mute = false;
    a.solo = false;   b.solo = true;
    a.send = true;    b.send = false;
    a.col = false;    b.col = true;
    a.strip->gain.store (0.5f);  b.strip->gain.store (0.25f);
    a.strip->pan.store (-0.5f);  b.strip->pan.store (0.75f);
    a.strip->playbackDelayMs.store (10.0); b.strip->playbackDelayMs.store (-20.0);
    a.strip->reverbAmount.store (0.3f); b.strip->reverbAmount.store (0.0f);
    a.strip->gateAmount.store (0.0f);   b.strip->gateAmount.store (0.6f);
    // A bypassed plugin on A checks that the plugin chain and its per-slot bypass state move with
    // the member.
    auto* gainA = addPlugin (a, "Test Gain");
    a.setPluginBypassed (0, true);
    // Solo flags were written directly, so solo states are recomputed before the views are
    // refreshed.
    engine.updateSoloStates();
    deliverChangeMessage();
    // Copied before the drop so that B's nodes can be compared with what A held.
    const auto pluginNodesA = a.pluginNodes;
    const int generation = IconStore::generation;
    juce::ignoreUnused (generation);

    auto& target = strip (b);
    target.itemDragEnter (details (strip (a)));
    EXPECT_TRUE (target.dropHighlight);
    // The publish count and the stopped timer are baselines that show whether the drop rebuilt the
    // connections and scheduled a save.
    const int publishes = engine.getGraphPublishCount();
    engine.stopTimer();
    target.itemDropped (details (strip (a)));
    EXPECT_FALSE (target.dropHighlight);

    // Name, arm, mute, solo, gain, pan, delay and the plugin chain trade places; the send and
    // collapse flags and the effect amounts stay with the channel.
    EXPECT_EQ (a.name, "Bob");                 EXPECT_EQ (b.name, "Alice");
    EXPECT_FALSE (a.arm);                      EXPECT_TRUE (b.arm);
    EXPECT_FALSE (a.mute);                     EXPECT_TRUE (b.mute);
    EXPECT_TRUE (a.solo);                      EXPECT_FALSE (b.solo);
    EXPECT_EQ (a.strip->gain.load(), 0.25f);   EXPECT_EQ (b.strip->gain.load(), 0.5f);
    EXPECT_EQ (a.strip->pan.load(), 0.75f);    EXPECT_EQ (b.strip->pan.load(), -0.5f);
    EXPECT_EQ (a.strip->playbackDelayMs.load(), -20.0); EXPECT_EQ (b.strip->playbackDelayMs.load(), 10.0);
    EXPECT_TRUE (a.pluginNodes.isEmpty());
    EXPECT_EQ (b.pluginNodes, pluginNodesA);
    EXPECT_EQ (b.getPluginInstance (0), gainA);
    EXPECT_TRUE (b.isPluginBypassed (0));
    // What stays with the channel.
    EXPECT_TRUE (a.send);                      EXPECT_FALSE (b.send);
    EXPECT_FALSE (a.col);                      EXPECT_TRUE (b.col);
    EXPECT_EQ (a.strip->reverbAmount.load(), 0.3f); EXPECT_EQ (b.strip->gateAmount.load(), 0.6f);
    // The connections were rebuilt, the save timer restarted, the views told.
    EXPECT_GT (engine.getGraphPublishCount(), publishes);
    EXPECT_TRUE (engine.isTimerRunning());
    deliverChangeMessage();
    EXPECT_EQ (strip (b).nameLabel.getText(), "Alice");
    // The icon is checked by its component name, which must follow the swapped member names.
    EXPECT_EQ (strip (b).icon.getName(), "Alice") << "the icon follows the name";
    EXPECT_EQ (strip (a).icon.getName(), "Bob");
}

// An added channel with a plugin window open is deleted through the confirmation box in three
// settings: a plain confirm, a strip rebuild while the box is open, and the channel removed
// elsewhere before the answer.
TEST_F (ChannelStrips, DeletingAnAddedChannelWhileEverythingTicks)
{
    auto& mc = makeMixPage();
    auto& engine = mc.engine;
    auto* added = engine.addAudioInputChannel();
    ASSERT_NE (added, nullptr);
    addPlugin (*added, "Test Gain");
    deliverChangeMessage();

    // "✕" only on the channels the user added.
    for (auto* s : mc.strips)
        EXPECT_EQ (s->deleteButton.isVisible(), s->channel->added) << s->channel->name;
    EXPECT_TRUE (strip (*added).deleteButton.isVisible());

    // The window opened here must be gone after the confirm, and must still be open after a
    // cancel.
    mc.openPluginWindow (*added, 0);
    ASSERT_EQ (mc.pluginWindows.size(), 1);

    // Cancel does nothing.
    strip (*added).onDeleteClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    EXPECT_TRUE (pluginuitest::topAlertText().contains (utf8 ("」を削除しますか？")));
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("キャンセル")));
    testsupport::pumpFor (100);
    EXPECT_TRUE (engine.channels.contains (added));
    EXPECT_EQ (mc.pluginWindows.size(), 1);

    // Confirm: the window closes and the channel goes while rows, strips and
    // meters tick on (AddressSanitizer reports any read of the deleted channel).
    strip (*added).onDeleteClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("削除する")));
    EXPECT_FALSE (engine.channels.contains (added));
    EXPECT_TRUE (mc.pluginWindows.isEmpty());
    // The check runs right away and again after 600 ms of ticking, so timers that fire after the
    // delete also run against only the remaining channels.
    expectStripsOnLiveChannels();
    testsupport::pumpFor (600);
    expectStripsOnLiveChannels();

    // The strip destroyed while the box is open (a rebuild), then confirm.
    auto* second = engine.addAudioInputChannel();
    deliverChangeMessage();
    strip (*second).onDeleteClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    // The rebuild replaces the strip that opened the box; the later confirm must still remove the
    // channel.
    mc.rebuildStrips();
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("削除する")));
    EXPECT_FALSE (engine.channels.contains (second));
    testsupport::pumpFor (200);
    expectStripsOnLiveChannels();

    // The channel deleted elsewhere while the box is open: the answer acts on nothing.
    auto* third = engine.addAudioInputChannel();
    deliverChangeMessage();
    const int count = engine.channels.size();
    strip (*third).onDeleteClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    // Removing the channel directly leaves count - 1 channels, and the later confirm must not
    // remove another.
    engine.removeChannel (engine.channels.indexOf (third));
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("削除する")));
    EXPECT_EQ (engine.channels.size(), count - 1);
    testsupport::pumpFor (200);
    expectStripsOnLiveChannels();
}

TEST_F (ChannelStrips, LayoutOfFullAndCollapsedStrips)
{
    auto& mc = makeMixPage();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto& member = *channelsOfKind (MixerChannel::Kind::member)[0];
    auto& monitor = channelOfKind (MixerChannel::Kind::monitor);

    auto& s = strip (input);
    // In full form the strip is 86 px high with a 6 px margin. The 18 px collapse button starts at
    // x 6 and spans 74 px (86 - 2·6), and mute starts at x 214 (6 + 18 + 4 + 176 + 10).
    ASSERT_EQ (s.getHeight(), 86);
    EXPECT_EQ (s.getWidth(), mc.stripViewport.getMaximumVisibleWidth()) << "full width above 700 px";
    EXPECT_GT (s.getWidth(), 700);
    EXPECT_EQ (s.muteButton.getBounds(), juce::Rectangle<int> (6 + 18 + 4 + 176 + 10, 15, 80, 26));
    EXPECT_EQ (s.settingsButton.getY(), 45);
    // REC keeps the same 6 px margin at the right edge, so its x is width - 52.
    EXPECT_EQ (s.recButton.getBounds(), juce::Rectangle<int> (s.getWidth() - 6 - 46, 15, 46, 26));
    EXPECT_EQ (s.soloButton.getY(), 45);
    EXPECT_EQ (s.meter.getY(), 6);
    EXPECT_EQ (s.meter.getHeight(), 16);
    EXPECT_EQ (s.fader.getY(), 25);
    EXPECT_EQ (s.fader.getHeight(), 27);
    EXPECT_EQ (s.panSlider.getY(), 52);
    EXPECT_EQ (s.panSlider.getHeight(), 28);
    // panSliderArea must match the slider's bounds in full form and be empty when collapsed.
    EXPECT_EQ (s.panSliderArea, s.panSlider.getBounds());
    EXPECT_EQ (s.collapseButton.getBounds(), juce::Rectangle<int> (6, 6, 18, 74));

    // "→SR送信" on audio inputs and MIDI instruments only.
    for (auto* each : mc.strips)
    {
        const int kind = each->channel->kind;
        EXPECT_EQ (each->sendButton.isVisible(), kind == 1 || kind == 6) << each->channel->name;
    }
    EXPECT_EQ (s.sendButton.getHeight(), 20);
    EXPECT_EQ (strip (member).dragHandle.getWidth(), 24);
    EXPECT_EQ (strip (monitor).dragHandle.getWidth(), 0);

    // Collapsed: 32 px, and the controls that are not shown have empty bounds.
    for (auto* channel : { &input, &member })
    {
        // The strip is fetched again after collapsing rather than reusing a reference taken before
        // the click.
        strip (*channel).onCollapseClicked();
        auto& c = strip (*channel);
        ASSERT_EQ (c.getHeight(), 32);
        for (auto* hidden : std::initializer_list<juce::Component*> { &c.fader, &c.panSlider, &c.deleteButton, &c.dragHandle, &c.sendButton })
            EXPECT_TRUE (hidden->getBounds().isEmpty());
        EXPECT_TRUE (c.panSliderArea.isEmpty());
        EXPECT_EQ (c.icon.getBounds().getWidth(), 20);
        EXPECT_EQ (c.meter.getHeight(), 14);
        // Collapsed REC is 40×22 at the right margin, centred on a 20 px row that starts at y 6.
        // (20 - 22) / 2 is -1 in integer division, so y is 5.
        EXPECT_EQ (c.recButton.getBounds(), juce::Rectangle<int> (c.getWidth() - 6 - 40, 6 + (20 - 22) / 2, 40, 22));
    }
    // The member number has its own place after the icon; other kinds have none.
    EXPECT_EQ (strip (member).nameLabel.getX(), strip (member).icon.getRight() + 1 + 3 + 20);
    EXPECT_EQ (strip (input).nameLabel.getX(), strip (input).icon.getRight() + 1 + 3);
}

// Peaks and a reverb amount are set so meters and the effect indicator appear in the images. Every
// channel is then collapsed by setting col and rebuilding, for the collapsed shot and the whole
// page.
TEST_F (ChannelStrips, Screenshots)
{
    auto& mc = makeMixPage();
    auto& engine = mc.engine;
    auto* added = engine.addAudioInputChannel();
    auto* midi = engine.addMidiInstrumentChannel();
    ASSERT_NE (added, nullptr);
    ASSERT_NE (midi, nullptr);
    deliverChangeMessage();
    added->strip->reverbAmount.store (0.4f);
    for (auto* c : engine.channels)
        if (c->strip != nullptr)
        {
            c->strip->peakL.store (0.6f);
            c->strip->peakR.store (0.3f);
        }
    engine.masterStrip->peakL.store (0.7f);
    engine.masterStrip->peakR.store (0.5f);
    testsupport::pumpFor (600);
    testsupport::writeScreenshot (snapshot (mc.stripContainer), "mix_strips_full.png");
    testsupport::writeScreenshot (snapshot (*mc.masterBar), "mix_master_bar.png");

    for (auto* c : engine.channels)
        c->col = true;
    mc.rebuildStrips();
    testsupport::pumpFor (100);
    testsupport::writeScreenshot (snapshot (mc.stripContainer), "mix_strips_collapsed.png");
    testsupport::writeScreenshot (snapshot (mc), "mix_page.png");
}
