// The session rows: volume, input choices, selection, refresh and the REC switch.
#include "tests/ui/SessionPanelTestSupport.h"

#include "tests/engine/FakeAudioDevice.h"
#include "tests/support/MouseEvents.h"

#include <cmath>

using namespace sessionpaneltest;

namespace
{
    class SessionRows : public SessionPanelTest
    {
    protected:
        SessionRow& inputRow()
        {
            auto* row = rowOf (&channelOfKind (MixerChannel::Kind::audioInput));
            if (row == nullptr)
                throw std::runtime_error ("no session row for the audio input");
            return *row;
        }
    };
}

TEST_F (SessionRows, VolumeBarsMapTheirTravelToGainAndStayEqual)
{
    auto& mc = makeWithPlugins();
    auto& row = inputRow();
    auto* strip = row.channel->strip;
    ASSERT_NE (strip, nullptr);

    struct Case { double proportion; float gain; const char* text; };
    const Case cases[] = {
        { 0.0, 0.0f,                                   "-inf dB" },
        { 0.5, (float) std::pow (10.0, -8.0 / 20.0),   "-8.0 dB" },
        { 1.0, (float) std::pow (10.0, 12.0 / 20.0),   "12.0 dB" },
    };
    // Moving either bar sets the gain, both bars and the save timer.
    for (auto* moved : { &row.volumeBar, &row.compactVolumeBar })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.proportion);
            strip->gain.store (0.5f);
            moved->setValue (0.3, false);
            mc.engine.stopTimer();
            moved->setValue (c.proportion, true);
            if (c.gain == 0.0f)
                EXPECT_EQ (strip->gain.load(), 0.0f);
            else
                EXPECT_NEAR (strip->gain.load(), c.gain, 1e-5f);
            EXPECT_EQ (row.volumeBar.getValue(), row.compactVolumeBar.getValue());
            EXPECT_EQ (row.volumeBar.valueToText (row.volumeBar.getValue()), c.text);
            EXPECT_TRUE (mc.engine.isTimerRunning());
        }
    }

    // A double-click on either bar restores exactly 0 dB.
    for (auto* bar : { &row.volumeBar, &row.compactVolumeBar })
    {
        bar->setValue (0.1, true);
        bar->mouseDoubleClick (testsupport::mouseEventAt (*bar, { 5.0f, 5.0f }));
        EXPECT_EQ (strip->gain.load(), 1.0f);
        EXPECT_EQ (row.volumeBar.valueToText (row.volumeBar.getValue()), "0.0 dB");
    }

    // Pressing at the far left stores silence.
    row.setExpanded (true);
    row.setBounds (0, 0, 248, SessionRow::expandedHeight);
    row.volumeBar.mouseDown (testsupport::mouseEventAt (row.volumeBar, { 0.0f, 5.0f }));
    row.volumeBar.mouseUp (testsupport::mouseEventAt (row.volumeBar, { 0.0f, 5.0f }));
    EXPECT_EQ (strip->gain.load(), 0.0f);

    // The texts near silence, and the refresh from a gain set elsewhere.
    EXPECT_EQ (SessionRow::volumeText (-59.9), "-inf dB");
    EXPECT_EQ (SessionRow::volumeText (-59.8), "-59.8 dB");
    EXPECT_EQ (SessionRow::volumeText (-0.01), "0.0 dB");
    strip->gain.store ((float) std::pow (10.0, -8.0 / 20.0));
    row.update();
    EXPECT_NEAR (row.volumeBar.getValue(), 0.5, 1e-6);
    EXPECT_EQ (row.compactVolumeBar.getValue(), row.volumeBar.getValue());
}

TEST_F (SessionRows, InputChoicesFollowTheDeviceAndRewireWithoutSaving)
{
    auto& mc = makeWithPlugins();
    auto& row = inputRow();
    auto& channel = *row.channel;

    // The engine counts at least one input on an open device.
    struct Case { const char* device; const char* items; };
    const Case cases[] = {
        { "Fake 5x2", "1:In 1,2:In 2,3:In 3,4:In 4,5:In 5,1000:In 1+2,1001:In 3+4" },
        { "Fake 2x2", "1:In 1,2:In 2,1000:In 1+2" },
        { "Fake 1x2", "1:In 1" },
        { "Fake 0x2", "1:In 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device);
        ASSERT_NE (openFakeDevice (mc.engine.deviceManager, c.device), nullptr);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return FakeAudioDeviceType::current() != nullptr
                                                          && FakeAudioDeviceType::current()->getName() == c.device; }));
        // The next refresh rebuilds the list for the new count.
        row.update();
        juce::StringArray items;
        for (int i = 0; i < row.inputBox.getNumItems(); ++i)
            items.add (juce::String (row.inputBox.getItemId (i)) + ":" + row.inputBox.getItemText (i));
        EXPECT_EQ (items.joinIntoString (","), c.items);
    }

    ASSERT_NE (openFakeDevice (mc.engine.deviceManager, "Fake 5x2"), nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.engine.getNumInputChannels() == 5; }));
    channel.inputCh = 2;
    channel.mono = false;
    row.update();
    EXPECT_EQ (row.inputBox.getSelectedId(), 1001);
    EXPECT_EQ (row.inputBox.getText(), "In 3+4");

    // Choosing rewires the graph and leaves the save timer alone; an id of 0
    // changes no field.
    struct Choice { int id; int inputCh; bool mono; };
    const Choice choices[] = { { 5, 4, true }, { 1000, 0, false }, { 0, 0, false }, { 2, 1, true } };
    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.id);
        mc.engine.stopTimer();
        const int publishes = mc.engine.getGraphPublishCount();
        row.inputBox.setSelectedId (c.id, juce::dontSendNotification);
        row.onInputChosen();
        EXPECT_EQ (channel.inputCh, c.inputCh);
        EXPECT_EQ (channel.mono, c.mono);
        EXPECT_GT (mc.engine.getGraphPublishCount(), publishes);
        EXPECT_FALSE (mc.engine.isTimerRunning());
    }

    // The chosen input is the one connected to the channel's chain.
    bool fromInputTwo = false;
    for (const auto& connection : mc.engine.graph.getConnections())
        if (connection.source.nodeID == mc.engine.audioIn->nodeID && connection.source.channelIndex == 1)
            fromInputTwo = true;
    EXPECT_TRUE (fromInputTwo);
}

TEST_F (SessionRows, AClickOnACollapsedRowSelectsItAndNothingElseDoes)
{
    auto& mc = makeWithPlugins();
    auto* second = mc.engine.addAudioInputChannel();
    auto* third = mc.engine.addMidiInstrumentChannel();
    deliverChangeMessage();
    ASSERT_EQ (panel().rows.size(), 3);
    EXPECT_EQ (expandedRow(), &inputRow());

    int layoutChanges = 0;
    mc.onLayoutChanged = [&] { ++layoutChanges; };
    auto& row = *rowOf (second);
    ASSERT_FALSE (row.expanded);

    // A right-click release and a release after a drag do nothing.
    row.mouseUp (release (row, testsupport::rightButton, false));
    row.mouseUp (release (row, testsupport::leftButton, true));
    EXPECT_FALSE (row.expanded);
    EXPECT_EQ (layoutChanges, 0);

    // The collapsed row's name and icon leave the click to the row; its REC
    // switch and compact bar take it themselves.
    const auto centreOf = [&] (juce::Component& c) { return c.getBounds().getCentre(); };
    EXPECT_EQ (row.getComponentAt (centreOf (row.nameLabel)), &row);
    EXPECT_EQ (row.getComponentAt (centreOf (row.icon)), &row);
    EXPECT_EQ (row.getComponentAt (centreOf (row.recButton)), &row.recButton);
    EXPECT_EQ (row.getComponentAt (centreOf (row.compactVolumeBar)), &row.compactVolumeBar);

    const bool armed = second->arm;
    row.recButton.setToggleState (! armed, juce::sendNotificationSync);
    EXPECT_EQ (second->arm, ! armed);
    row.compactVolumeBar.mouseDown (testsupport::mouseEventAt (row.compactVolumeBar, { 0.0f, 4.0f }));
    row.compactVolumeBar.mouseUp (testsupport::mouseEventAt (row.compactVolumeBar, { 0.0f, 4.0f }));
    EXPECT_EQ (second->strip->gain.load(), 0.0f);
    EXPECT_FALSE (row.expanded);
    EXPECT_EQ (layoutChanges, 0);

    // A plain click expands it, collapses the others, and reports the layout once.
    row.mouseUp (release (row, testsupport::leftButton, false));
    EXPECT_EQ (expandedRow(), &row);
    EXPECT_EQ (layoutChanges, 1);
    EXPECT_EQ (row.getHeight(), SessionRow::expandedHeight);
    EXPECT_EQ (rowOf (third)->getY(), SessionRow::collapsedHeight + 6 + SessionRow::expandedHeight + 6);
    EXPECT_EQ (row.getComponentAt (centreOf (row.nameLabel)), &row.nameLabel);

    // A click on the expanded row changes nothing.
    row.mouseUp (release (row, testsupport::leftButton, false));
    EXPECT_EQ (layoutChanges, 1);
}

TEST_F (SessionRows, TheSelectionStaysOnItsChannelAcrossRebuilds)
{
    auto& mc = makeWithPlugins();
    auto& engine = mc.engine;
    auto* first = &channelOfKind (MixerChannel::Kind::audioInput);

    // Channel indexes are the channel count at creation: after a delete, a
    // new channel can share the index of one still there.
    auto* doomed = engine.addAudioInputChannel();
    auto* kept = engine.addAudioInputChannel();
    engine.removeChannel (engine.channels.indexOf (doomed));
    auto* twin = engine.addMidiInstrumentChannel();
    deliverChangeMessage();
    ASSERT_EQ (kept->index, twin->index);

    panel().selectRow (*rowOf (kept));
    engine.sendChangeMessage();
    deliverChangeMessage();
    EXPECT_EQ (expandedRow()->channel.get(), kept) << "not the later channel of the same index";

    // Adding a channel keeps it.
    engine.addAudioInputChannel();
    deliverChangeMessage();
    EXPECT_EQ (expandedRow()->channel.get(), kept);

    // Deleting it takes its row at once and expands the first.
    panel().selectRow (*rowOf (twin));
    const int rowsBefore = panel().rows.size();
    engine.removeChannel (engine.channels.indexOf (twin));
    EXPECT_EQ (panel().rows.size(), rowsBefore - 1);
    EXPECT_EQ (expandedRow()->channel.get(), first);
    deliverChangeMessage();
    EXPECT_EQ (expandedRow()->channel.get(), first);
}

TEST_F (SessionRows, ChangesMadeElsewhereShowAtTheNextRefreshUnlessTheControlIsInUse)
{
    auto& mc = makeWithPlugins();
    auto& row = inputRow();
    auto& channel = *row.channel;
    auto* strip = channel.strip;
    row.setExpanded (true);
    row.setBounds (0, 0, 248, SessionRow::expandedHeight);

    channel.mute = true;
    channel.send = ! channel.send;
    channel.arm = false;
    strip->gain.store (0.0f);
    strip->gateAmount.store (0.25f);
    strip->vocalAmount.store (0.5f);
    strip->compAmount.store (0.75f);
    strip->reverbAmount.store (1.0f);
    strip->reverbSize.store (0.1f);
    channel.setName ("Vox");
    row.update();

    EXPECT_TRUE (row.muteButton.getToggleState());
    EXPECT_EQ (row.sendButton.getToggleState(), channel.send);
    EXPECT_FALSE (row.recButton.getToggleState());
    EXPECT_EQ (row.volumeBar.getValue(), 0.0);
    EXPECT_EQ (row.compactVolumeBar.getValue(), 0.0);
    EXPECT_FLOAT_EQ ((float) row.gateBar.getValue(), 0.25f);
    EXPECT_FLOAT_EQ ((float) row.vocalBar.getValue(), 0.5f);
    EXPECT_FLOAT_EQ ((float) row.compBar.getValue(), 0.75f);
    EXPECT_FLOAT_EQ ((float) row.reverbBar.getValue(), 1.0f);
    EXPECT_FLOAT_EQ ((float) row.reverbSizeBar.getValue(), 0.1f);
    EXPECT_EQ (row.gateBar.valueToText (row.gateBar.getValue()), "25");
    EXPECT_EQ (row.nameLabel.getText(), "Vox");

    // A bar held down keeps where the user put it.
    row.gateBar.mouseDown (testsupport::mouseEventAt (row.gateBar, { (float) row.gateBar.getWidth() / 2, 5.0f }));
    row.volumeBar.mouseDown (testsupport::mouseEventAt (row.volumeBar, { (float) row.volumeBar.getWidth(), 5.0f }));
    const double held = row.gateBar.getValue();
    strip->gateAmount.store (0.9f);
    strip->gain.store (0.0f);
    row.update();
    EXPECT_EQ (row.gateBar.getValue(), held);
    EXPECT_EQ (row.volumeBar.getValue(), 1.0);
    EXPECT_EQ (row.compactVolumeBar.getValue(), 1.0);
    row.gateBar.mouseUp (testsupport::mouseEventAt (row.gateBar, { 0.0f, 5.0f }));
    row.volumeBar.mouseUp (testsupport::mouseEventAt (row.volumeBar, { 0.0f, 5.0f }));
    row.update();
    EXPECT_FLOAT_EQ ((float) row.gateBar.getValue(), 0.9f);
    EXPECT_EQ (row.volumeBar.getValue(), 0.0);

    // The name being typed is kept, by the refresh and by a change message;
    // the rows are rebuilt once the editor closes.
    row.nameLabel.showEditor();
    ASSERT_TRUE (row.isEditingName());
    row.nameLabel.getCurrentTextEditor()->setText ("Lead", false);
    channel.setName ("Chorus");
    row.update();
    mc.engine.sendChangeMessage();
    deliverChangeMessage();
    EXPECT_TRUE (panel().isRebuildPending());
    ASSERT_EQ (rowOf (&channel), &row);
    EXPECT_EQ (row.nameLabel.getCurrentTextEditor()->getText(), "Lead");

    // The rebuilt row may be given the old one's memory: the old row's end
    // shows the rebuild, not a new address.
    juce::Component::SafePointer<SessionRow> oldRow (&row);
    row.nameLabel.hideEditor (false);
    EXPECT_EQ (channel.name, "Lead");
    EXPECT_TRUE (mc.engine.isTimerRunning());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! panel().isRebuildPending() && oldRow == nullptr; }));
    ASSERT_NE (rowOf (&channel), nullptr);
    EXPECT_EQ (rowOf (&channel)->nameLabel.getText(), "Lead");
}

TEST_F (SessionRows, RowTogglesWriteTheChannelAndRecSilencesAPlayingTake)
{
    auto& mc = makeWithPlugins();
    auto& row = inputRow();
    auto& channel = *row.channel;
    auto* strip = channel.strip;

    mc.engine.stopTimer();
    row.muteButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (channel.mute);
    EXPECT_TRUE (strip->mute.load());
    EXPECT_TRUE (mc.engine.isTimerRunning());

    // Send switches the strip's output between the send plug-in and the master.
    ASSERT_NE (mc.engine.sendTargetNode.uid, 0u);
    for (bool send : { true, false })
    {
        row.sendButton.setToggleState (send, juce::sendNotificationSync);
        EXPECT_EQ (channel.send, send);
        EXPECT_EQ (pluginuitest::connects (mc.engine.graph, channel.stripNode, mc.engine.sendTargetNode), send);
        EXPECT_EQ (pluginuitest::connects (mc.engine.graph, channel.stripNode, mc.engine.masterNode->nodeID), ! send);
    }

    // Without playback REC changes only the arm flag; while takes play it
    // also silences or restores the channel's take, as a strip's REC does.
    row.recButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (channel.arm);
    EXPECT_FALSE (strip->playbackMuted.load());

    mc.engine.playing = true;
    row.recButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (channel.arm);
    EXPECT_FALSE (strip->playbackMuted.load());
    row.recButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (strip->playbackMuted.load());
    mc.engine.playing = false;

    // The effect bars store their amounts, clamped, and save.
    mc.engine.stopTimer();
    row.reverbSizeBar.setValue (0.8, true);
    EXPECT_FLOAT_EQ (strip->reverbSize.load(), 0.8f);
    EXPECT_TRUE (mc.engine.isTimerRunning());
    EXPECT_EQ (row.reverbSizeBar.defaultValue, 0.4);
}
