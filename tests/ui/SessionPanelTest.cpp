// The session panel: plug-in slots, the record and desktop-send buttons, rows
// over deleted channels, the main window's height, and a take recorded from
// the panel's button.
#include "tests/ui/SessionPanelTestSupport.h"

#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"

using namespace sessionpaneltest;

namespace
{
    // Fixture that adds helpers for reaching the session row of the single audio input that
    // makeWithPlugins sets up.
    class SessionPanel : public SessionPanelTest
    {
    protected:
        MixerChannel& input() { return channelOfKind (MixerChannel::Kind::audioInput); }

        // Throws instead of returning null, so a missing row fails the test at once. Selecting the
        // row expands it, and the layout checks in the slot test depend on that expanded width.
        SessionRow& expandedInputRow()
        {
            auto* row = rowOf (&input());
            if (row == nullptr)
                throw std::runtime_error ("no session row for the audio input");
            panel().selectRow (*row);
            return *row;
        }

        // Gathers the names of the visible slots in their order. A slot the row could not fit
        // stays a hidden child, so it is left out here.
        static juce::StringArray shownSlots (SessionRow& row)
        {
            juce::StringArray shown;
            for (auto* slot : row.pluginSlots)
                if (slot->isVisible())
                    shown.add (slot->pluginName);
            return shown;
        }
    };
}

TEST_F (SessionPanel, SlotsThatDoNotFitAreHiddenAndTheButtonCountsThem)
{
    makeWithPlugins();
    auto& row = expandedInputRow();
    ASSERT_EQ (row.getWidth(), 248);   // 172 pixels for the slots beside the button

    // Short names take the narrowest slot (72), "W" names the widest (150).
    const juce::String wide = juce::String::repeatedString ("W", 30);
    // Each case gives the slot names, the visible names joined by commas (with the long name
    // shortened to "W"), and the add button's caption. When every slot fits, the caption is
    // "VST…". Once a slot is hidden, it shows the total count: for a, b and c, two 72-pixel slots
    // fit in the 172 pixels, so "VST 3…".
    struct Case { juce::StringArray names; const char* shown; const char* caption; };
    const Case cases[] = {
        { {},                           "",        "＋VST" },
        { { "a" },                      "a",       "VST…" },
        { { "a", "b" },                 "a,b",     "VST…" },
        { { "a", "b", "c" },            "a,b",     "VST 3…" },
        { { wide, "a" },                "W",       "VST 2…" },
        { { "a", wide, "b" },           "a,b",     "VST 3…" },   // the narrower later slot after a hidden wide one
        { { "a", "b", "c", "d", "e" },  "a,b",     "VST 5…" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.names.joinIntoString (","));
        // Slots as the row builds them, named at will.
        row.pluginSlots.clear();
        for (int i = 0; i < c.names.size(); ++i)
        {
            auto* slot = new PluginSlot (row.channel.get(), i, c.names[i]);
            // The slot starts hidden, and only the row's layout decides whether it shows.
            row.addChildComponent (slot);
            row.pluginSlots.add (slot);
        }
        // Expanding runs the layout that shows or hides slots and sets the button caption, so the
        // checks below need it.
        row.setExpanded (true);
        EXPECT_EQ (shownSlots (row).joinIntoString (",").replace (wide, "W"), c.shown);
        EXPECT_EQ (row.addVstButton.getButtonText(), utf8 (c.caption));
        for (auto* slot : row.pluginSlots)
        {
            if (slot->isVisible())
            {
                // Any visible slot ends at least 4 pixels left of the add button.
                EXPECT_LE (slot->getRight(), row.addVstButton.getX() - 4);
            }
        }
    }
}

TEST_F (SessionPanel, SlotsRemoveReorderAndBypassRealPlugins)
{
    auto& mc = makeWithPlugins();
    auto& channel = input();
    auto* gain = addPlugin (channel, "Test Gain");
    addPlugin (channel, "Test Synth");
    auto& row = expandedInputRow();
    row.update();
    ASSERT_EQ (row.pluginSlots.size(), 2);
    // Each slot is written as name, then "+" when enabled or "-" when bypassed, then "|".
    EXPECT_EQ (row.slotSignature, "Test Gain+|Test Synth+|");
    EXPECT_TRUE (row.pluginSlots[0]->isVisible());
    EXPECT_EQ (row.pluginSlots[0]->owner, &channel);

    // The power toggle bypasses the plug-in it shows.
    mc.engine.stopTimer();
    row.pluginSlots[1]->powerButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (channel.isPluginBypassed (1));
    EXPECT_TRUE (mc.engine.isTimerRunning());
    row.update();
    EXPECT_EQ (row.slotSignature, "Test Gain+|Test Synth-|");
    EXPECT_TRUE (row.pluginSlots[1]->bypassed);

    // Reordering moves the plug-ins with their flags; the slots follow after
    // the drop has returned.
    row.pluginSlots[0]->onReorder (0, 1);
    EXPECT_EQ (channel.getPluginName (0), "Test Synth");
    EXPECT_TRUE (channel.isPluginBypassed (0));
    EXPECT_EQ (row.pluginSlots[0]->pluginName, "Test Gain");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return row.pluginSlots[0]->pluginName == "Test Synth"; }));

    // A posted rebuild whose row is gone by then does nothing.
    row.onSlotReordered (0, 1);
    mc.engine.sendChangeMessage();
    deliverChangeMessage();
    testsupport::pumpFor (100);
    EXPECT_EQ (channel.getPluginName (0), "Test Gain");
    // The old row was replaced by the rebuild, so the channel's new row is looked up and used from
    // here on.
    auto& newRow = *rowOf (&channel);

    // Removing from the menu closes the plug-in's editor window and learn list first.
    const auto gainNode = channel.pluginNodes[0];
    ASSERT_EQ (channel.getPluginInstance (0), gain);
    mc.openPluginWindow (channel, 0);
    ASSERT_EQ (mc.pluginWindows.size(), 1);
    // Opening the learn dialog happens on the message loop, so the test waits for it.
    newRow.onSlotMenuResult (gainNode, PluginSlot::midiLearn);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return learnDialogs().size() == 1; }));
    newRow.onSlotMenuResult (gainNode, PluginSlot::remove);
    // The editor window closes synchronously with the removal, while the learn dialog closes
    // later, hence the wait below.
    EXPECT_EQ (mc.pluginWindows.size(), 0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return learnDialogs().isEmpty(); }));
    EXPECT_EQ (channel.pluginNodes.size(), 1);
    EXPECT_EQ (newRow.pluginSlots.size(), 1);
    // Test Synth is still bypassed, because its flag moved with it during the reorder.
    EXPECT_EQ (newRow.slotSignature, "Test Synth-|");

    // A result for a plug-in that is gone does nothing.
    newRow.onSlotMenuResult (gainNode, PluginSlot::remove);
    EXPECT_EQ (channel.pluginNodes.size(), 1);

    // A change made in the chain call-out shows at the next refresh.
    PluginChainComponent callout (mc, mc.engine, channel, true);
    // Enabling the plug-in clears its bypass on the channel. The row only shows this after its
    // next update.
    callout.onSlotEnabledChanged (0, true);
    newRow.update();
    EXPECT_EQ (newRow.slotSignature, "Test Synth+|");
    EXPECT_FALSE (newRow.pluginSlots[0]->bypassed);
}

TEST_F (SessionPanel, RowsNeverReachADeletedChannel)
{
    auto& mc = makeWithPlugins();
    auto& engine = mc.engine;
    // Three extra inputs leave rows standing after each case deletes or replaces channels. The
    // cases run in turn on whatever state the case before left.
    for (int i = 0; i < 3; ++i)
        engine.addAudioInputChannel();
    addPlugin (input(), "Test Gain");
    deliverChangeMessage();
    // The band is saved here, so the "band load" case later swaps every channel for this saved
    // set.
    const auto band = testsupport::profileRoot().getChildFile ("two.band");
    ASSERT_TRUE (engine.saveBandFile (band));

    // Each deleting path runs with the rows ticking and a posted slot rebuild
    // pending; AddressSanitizer reports any read of a deleted record.
    struct Case { const char* what; std::function<void()> run; };
    const Case cases[] = {
        { "strip delete", [&] { engine.removeChannel (engine.channels.size() - 2); } },
        { "band load",    [&] { juce::String status; EXPECT_TRUE (engine.loadBandFile (band, status)) << status; } },
        { "reset all",    [&] { engine.resetAllSettings(); } },
        { "rescan",       [&] { mc.startPluginScan (true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deliverChangeMessage();
        ASSERT_FALSE (panel().rows.isEmpty());
        // The last row gets a pending slot rebuild and the selection. Both the posted callback and
        // the expanded state must then cope with their channel disappearing during run.
        panel().rows.getLast()->onSlotReordered (0, 1);
        panel().selectRow (*panel().rows.getLast());
        c.run();
        // This is checked before any message is pumped, so rows over deleted channels must already
        // be gone when the deleting call returns.
        expectRowsOnLiveChannels();
        for (auto* row : panel().rows)
            row->update();
        // The wait covers the rescan overlay and the rebuild of the channels, up to 60 seconds.
        // The extra 250 ms then lets the posted rebuilds run before the rows are checked again.
        testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr && engine.areChannelsBuilt(); }, 60000);
        testsupport::pumpFor (250);
        expectRowsOnLiveChannels();
        // After every deleting path, exactly one row is still expanded.
        EXPECT_NE (expandedRow(), nullptr);
    }
}

TEST_F (SessionPanel, RecordButtonShowsTheElapsedTimeAndWaitsForPlayback)
{
    auto& mc = makeWithPlugins();
    auto& button = panel().recButton;
    EXPECT_EQ (button.getName(), "rec");
    EXPECT_EQ (panel().loopbackButton.getName(), "loopback");

    struct Case { juce::int64 elapsedMs; const char* text; };
    // Elapsed milliseconds become minutes and seconds, with seconds truncated (999 ms gives
    // 00:00). Minutes do not wrap: 6005 s gives 100:05.
    const Case cases[] = { { 65000, "01:05" }, { 999, "00:00" }, { (99 * 60 + 59) * 1000, "99:59" },
                           { (100 * 60 + 5) * 1000, "100:05" } };
    // The engine flags are set directly, so only the button's display is exercised and no device
    // has to record.
    mc.engine.recording = true;
    for (const auto& c : cases)
    {
        // The start is placed the case's elapsed time before now, and the button computes now
        // minus this start.
        mc.engine.recordStartMs = juce::Time::currentTimeMillis() - c.elapsedMs;
        panel().updateRecordButton();
        EXPECT_TRUE (button.recording);
        EXPECT_EQ (button.timeText, c.text);
    }
    mc.engine.recording = false;
    panel().updateRecordButton();
    EXPECT_FALSE (button.recording);
    EXPECT_EQ (button.timeText, "100:05") << "kept while not recording";

    // While playback runs, the record button is disabled.
    mc.engine.playing = true;
    panel().updateRecordButton();
    EXPECT_FALSE (button.isEnabled());
    mc.engine.playing = false;
    panel().updateRecordButton();
    EXPECT_TRUE (button.isEnabled());
}

TEST_F (SessionPanel, DesktopSendShowsItsNoticeOnceOnTheFirstSwitchOn)
{
    auto& mc = makeWithPlugins();
    auto& button = panel().loopbackButton;

    // Yields 1 when the top alert holds the notice text and 0 otherwise.
    auto noticeCount = [] { return pluginuitest::topAlertText().contains (utf8 ("デスクトップ音の送信")) ? 1 : 0; };

    panel().onLoopbackClicked();
    EXPECT_TRUE (mc.engine.desktopLoopbackEnabled);
    EXPECT_TRUE (button.sending);
    // Capture may not be running without a capture device, so the button is compared with the
    // engine's state rather than expected to be on.
    EXPECT_EQ (button.captureActive, mc.engine.loopbackCapture.running.load());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return noticeCount() == 1; }));
    EXPECT_TRUE (pluginuitest::topAlertText().contains (utf8 ("YouTube などを流す間だけ ON にしてください。")));
    if (auto* alert = testsupport::topModalComponent())
        testsupport::writeScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()),
                                      "session_panel_desktop_send_notice.png");
    closeModalComponents();

    panel().onLoopbackClicked();
    EXPECT_FALSE (mc.engine.desktopLoopbackEnabled);
    EXPECT_FALSE (button.sending);
    panel().onLoopbackClicked();
    EXPECT_TRUE (mc.engine.desktopLoopbackEnabled);
    testsupport::pumpFor (200);
    EXPECT_EQ (noticeCount(), 0) << "shown once per run";
    // Turns sending off again.
    panel().onLoopbackClicked();
}

TEST_F (SessionPanel, WithEightRowsTheWindowHeightKeepsTheAddButtonsInView)
{
    auto& mc = makeWithPlugins();
    // The change message is delivered after each add, so the row count is current before the loop
    // tests it.
    while (panel().rows.size() < 8)
    {
        mc.engine.addAudioInputChannel();
        deliverChangeMessage();
    }
    EXPECT_EQ (panel().rows.size(), 8);

    // Rail row, then the panel: 6 + seven collapsed rows + one expanded + 114.
    const int expected = 54 + 6 + 7 * 38 + 164 + 114;
    EXPECT_EQ (mc.getPreferredHeight(), expected);
    mc.setSize (mc.getPreferredWidth(), mc.getPreferredHeight());
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 54, 260, expected - 54));

    const auto view = panel().viewport.getBounds();
    for (auto* button : { &panel().addAudioInputButton, &panel().addMidiInstrumentButton })
    {
        // The button's bounds are converted into panel coordinates, so they can be compared with
        // the viewport's bounds.
        const auto inPanel = panel().getLocalArea (button, button->getLocalBounds());
        EXPECT_TRUE (view.contains (inPanel)) << inPanel.toString() << " in " << view.toString();
    }
    // The record button sits at least 6 pixels below the viewport's bottom.
    EXPECT_GE (panel().recButton.getY(), view.getBottom() + 6);

    // Another selection keeps one row expanded, so the height stays.
    panel().selectRow (*panel().rows.getLast());
    EXPECT_EQ (mc.getPreferredHeight(), expected);

    testsupport::writeScreenshot (snapshot (mc), "session_panel_eight_rows.png");
}

TEST_F (SessionPanel, Screenshots)
{
    auto& mc = makeWithPlugins();
    auto& channel = input();
    addPlugin (channel, "Test Gain");
    addPlugin (channel, "Test Synth");
    addPlugin (channel, "Test Gain");
    // The bypassed middle slot and the nonzero amounts give the picture every state a row can
    // show.
    channel.setPluginBypassed (1, true);
    channel.strip->gateAmount.store (0.3f);
    channel.strip->reverbAmount.store (0.6f);
    channel.setName (utf8 ("ボーカル"));
    mc.engine.addMidiInstrumentChannel();
    mc.engine.addAudioInputChannel();
    mc.engine.sendChangeMessage();
    deliverChangeMessage();
    panel().selectRow (*rowOf (&channel));
    mc.setSize (260, mc.getPreferredHeight());
    // The rows are updated so they show the values that were stored straight into the channel and
    // its strip.
    for (auto* row : panel().rows)
        row->update();
    testsupport::writeScreenshot (snapshot (mc), "session_panel_rows.png");

    // The bottom bar while recording and while sending desktop sound.
    mc.engine.recording = true;
    mc.engine.recordStartMs = juce::Time::currentTimeMillis() - 65000;
    panel().updateRecordButton();
    mc.engine.desktopLoopbackEnabled = true;
    mc.engine.loopbackCapture.running.store (true);
    panel().updateLoopbackButton();
    // The bar region runs from 6 pixels above the record button down to the bottom of the panel.
    const auto bar = panel().getLocalBounds().withTop (panel().recButton.getY() - 6);
    testsupport::writeScreenshot (snapshot (panel()).getClippedImage (bar), "session_panel_bar_recording.png");
    mc.engine.loopbackCapture.running.store (false);
    panel().updateLoopbackButton();
    testsupport::writeScreenshot (snapshot (panel()).getClippedImage (bar), "session_panel_bar_capture_down.png");
    // The flags are reset so the fixture's teardown sees the engine idle.
    mc.engine.recording = false;
    mc.engine.desktopLoopbackEnabled = false;
}

// (JACK is a device type of the Linux build only; Windows records through
// Windows Audio, which WindowsAudioTest covers.)
#if JUCE_JACK
// The panel's record button through the real engine on the JACK server's
// device (the test command runs one on its dummy driver).
TEST_F (SessionPanel, TheRecordButtonRecordsATakeOnTheJackDevice)
{
    const auto name = enginetest::jackDeviceName();
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server");

    // The session is written before the main component is made, so the engine opens the JACK
    // device, as the next assertion checks.
    ASSERT_TRUE (enginetest::writeJackSession (name));
    auto& mc = makeWithPlugins();
    ASSERT_EQ (mc.engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    // The multi-output fixture's pairs carry sound once the device calls back.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        for (auto* c : mc.engine.channels)
            if (c->strip != nullptr && c->strip->peakL.load() > 0.0f)
                return true;
        return false;
    }, 10000)) << "the device runs no callbacks";

    panel().onRecordClicked();
    ASSERT_TRUE (mc.engine.recording) << mc.engine.transportStatus;
    EXPECT_TRUE (panel().recButton.recording);
    // The 1.5 s of recording makes each file longer than the half second checked below, and keeps
    // the time text in its first minute.
    testsupport::pumpFor (1500);
    EXPECT_EQ (panel().recButton.timeText.substring (0, 3), "00:");
    panel().onRecordClicked();
    EXPECT_FALSE (mc.engine.recording);
    EXPECT_FALSE (panel().recButton.recording);

    const auto take = mc.engine.currentTakeFolder;
    ASSERT_TRUE (take.isDirectory());
    const auto rate = mc.engine.getSampleRate();
    juce::StringArray names;
    for (const auto& f : take.findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        names.add (f.getFileName());
        juce::WavAudioFormat wav;
        // release hands the stream to the reader, and true lets the reader delete it if opening
        // fails.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << f.getFileName();
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        // Each file must hold more than half a second of samples at the device's rate.
        EXPECT_GT (reader->lengthInSamples, (juce::int64) (0.5 * rate)) << f.getFileName();
    }
    // The sort only makes the failure messages easier to read.
    names.sort (false);
    EXPECT_TRUE (names.contains ("00_master.wav")) << names.joinIntoString (",");
    EXPECT_TRUE (names.contains (utf8 ("01_入力_1.wav"))) << names.joinIntoString (",");
}
#endif

// At the channel limit (the SYNCROOM channels count, as the session file holds
// them) the panel's add buttons are off, and an add that still arrives, from
// the panel or from the main window's actions, answers with the limit.
TEST_F (SessionPanel, AtTheChannelLimitTheAddButtonsAreOffAndAnAddSaysSo)
{
    auto& mc = makeWithPlugins();
    testsupport::pumpFor (250);
    EXPECT_TRUE (panel().addAudioInputButton.isEnabled());

    // Counts every channel except bridge sends, which are the channels the limit applies to.
    auto written = [&]
    {
        int n = 0;
        for (auto* c : mc.engine.channels)
            if (c->kind != (int) MixerChannel::Kind::bridgeSend)
                ++n;
        return n;
    };
    // The 300-pass bound ends the loop even if the count never reaches 256.
    for (int i = 0; i < 300 && written() < 256; ++i)
        mc.engine.addAudioInputChannel();
    // At the limit, both engine add calls return null instead of adding a channel.
    EXPECT_EQ (mc.engine.addAudioInputChannel(), nullptr);
    EXPECT_EQ (mc.engine.addMidiInstrumentChannel(), nullptr);
    deliverChangeMessage();
    testsupport::pumpFor (250);
    ASSERT_EQ (written(), 256);

    for (auto* button : { &panel().addAudioInputButton, &panel().addMidiInstrumentButton })
        EXPECT_FALSE (button->isEnabled());

    // The click handlers are called directly, so each add arrives even though the buttons are
    // disabled.
    const std::function<void()> adds[] = { panel().addAudioInputButton.onClick, panel().addMidiInstrumentButton.onClick,
                                           mc.addAudioInputButton.onClick, mc.addMidiInstrumentButton.onClick };
    for (auto& add : adds)
    {
        ASSERT_TRUE (add != nullptr);
        add();
        // The alert comes up through the message loop, so the test waits until an AlertWindow is
        // the top modal component.
        ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()) != nullptr; }));
        EXPECT_EQ (pluginuitest::topAlertText(),
                   utf8 ("チャンネルを追加. チャンネルは SYNCROOM のチャンネルを含めて最大 256 までです。"));
        closeModalComponents();
        testsupport::pumpFor (50);
        // Closing the alert leaves the channel count at the limit.
        EXPECT_EQ (written(), 256);
    }
}
