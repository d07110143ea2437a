// The stage view on a real engine: reading its settings, dragging, the wheel,
// the show-on-stage toggles, the transport and the stand-alone window.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "tests/io/WavTestFiles.h"
#include "tests/stage/StageTestSupport.h"

using namespace stagetest;

namespace
{
    // The literals in this file hold non-ASCII text, so they are decoded as UTF-8.
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
}

class StageView : public StageTest {};

TEST_F (StageView, ReadsItsSettingsFiles)
{
    using View = StageViewComponent;
    // One settings file, its bytes, and the checks on a view that read it.
    struct Case
    {
        const char* what;
        const char* file;
        const char* bytes;
        std::function<void (View&)> check;
    };
    const Case cases[] = {
        { "band name", "stage_name.txt", "  Night Owls \r\n",
          [] (View& v) { EXPECT_EQ (v.bandNameLabel.getText(), "Night Owls"); } },
        { "a name with a tab keys by the text up to the first tab", "stage_pos.txt", "A\tB\t0.25\nC\t0.5\r\n\tX\t0.1\nD\t1.7",
          [] (View& v) {
              // Three keys: the line "\tX\t0.1" has an empty name and is dropped, and C still
              // reads 0.5 despite the CR after it.
              EXPECT_EQ (v.positions.size(), 3u);
              EXPECT_FLOAT_EQ (v.positions.at ("A"), 0.0f);   // "B\t0.25" is no number
              EXPECT_FLOAT_EQ (v.positions.at ("C"), 0.5f);
              EXPECT_FLOAT_EQ (v.positions.at ("D"), 1.7f);   // kept unclamped; the geometry clamps
          } },
        { "a later line of the same name wins", "stage_pos.txt", "A\t0.1\nA\t0.9\n",
          [] (View& v) { EXPECT_FLOAT_EQ (v.positions.at ("A"), 0.9f); } },
        { "nan and inf positions are missing", "stage_pos.txt", "A\tnan\nB\tinf\nC\t-inf\nD\t1e999\nE\t0.5\n",
          [] (View& v) { EXPECT_EQ (v.positions.size(), 1u); EXPECT_EQ (v.positions.count ("E"), 1u); } },
        { "hidden with CR LF and blank lines", "stage_hidden.txt", "Vo\r\n\r\n  \r\n Ba \nDr\r",
          [] (View& v) { EXPECT_EQ (v.hiddenNames, juce::StringArray ({ "Vo", " Ba ", "Dr" })); } },
        { "size empty keeps 1", "stage_size.txt", "  ",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconSize, 1.0f); } },
        { "size abc reads 0 and clamps", "stage_size.txt", "abc",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconSize, 0.5f); } },
        { "size 3 clamps", "stage_size.txt", "3",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconSize, 2.0f); } },
        { "size 1.25", "stage_size.txt", "1.25\n",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconSize, 1.25f); } },
        { "size nan is missing", "stage_size.txt", "nan",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconSize, 1.0f); } },
        { "size inf is missing", "stage_size.txt", "inf",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconSize, 1.0f); } },
        { "background 7 clamps to the picture", "stage_bg.txt", "7",
          [] (View& v) { EXPECT_EQ (v.backgroundMode, 3); EXPECT_TRUE (v.captureButton.isVisible()); } },
        { "background 2x reads its leading integer", "stage_bg.txt", "2x",
          [] (View& v) { EXPECT_EQ (v.backgroundMode, 2); EXPECT_EQ (v.backgroundButton.getButtonText(), utf8 ("背景: 青(クロマ)")); } },
        { "background -1 clamps to black", "stage_bg.txt", "-1",
          [] (View& v) { EXPECT_EQ (v.backgroundMode, 0); EXPECT_FALSE (v.captureButton.isVisible()); } },
        { "background far out of range", "stage_bg.txt", "99999999999999999999999",
          [] (View& v) { EXPECT_EQ (v.backgroundMode, 3); } },
        { "opacity abc reads 0", "stage_opacity.txt", "abc",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconOpacity, 0.0f); EXPECT_DOUBLE_EQ (v.opacitySlider.getValue(), 0.0); } },
        { "opacity 0.4", "stage_opacity.txt", "0.40",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconOpacity, 0.4f); } },
        { "opacity nan is missing", "stage_opacity.txt", "nan",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconOpacity, 1.0f); } },
        { "opacity -inf is missing", "stage_opacity.txt", "-inf",
          [] (View& v) { EXPECT_FLOAT_EQ (v.iconOpacity, 1.0f); } },
        { "depth on", "stage_depth.txt", " 1\n",
          [] (View& v) { EXPECT_TRUE (v.depthEnabled); EXPECT_TRUE (v.depthToggle.getToggleState()); } },
        { "depth: only 1 is on", "stage_depth.txt", "true",
          [] (View& v) { EXPECT_FALSE (v.depthEnabled); } },
        { "on top", "stage_top.txt", "1",
          [] (View& v) { EXPECT_TRUE (v.onTopButton.getToggleState()); } },
    };

    // Each case starts from an empty profile, so a file from the case before cannot leak in. It
    // builds its own view on the shared engine, and that view is destroyed at the end of the pass.
    for (const auto& c : cases)
    {
        // Failures are labelled with the case's description.
        SCOPED_TRACE (c.what);
        testsupport::resetProfile();
        writeAppDataFile (c.file, utf8 (c.bytes));
        StageViewComponent fresh (*engine);
        c.check (fresh);
    }

    // No files at all: the defaults.
    testsupport::resetProfile();
    StageViewComponent defaults (*engine);
    EXPECT_EQ (defaults.bandNameLabel.getText(), "");
    EXPECT_FLOAT_EQ (defaults.iconSize, 1.0f);
    EXPECT_FLOAT_EQ (defaults.iconOpacity, 1.0f);
    EXPECT_EQ (defaults.backgroundMode, 0);
    EXPECT_FALSE (defaults.depthEnabled);
    EXPECT_FALSE (defaults.backgroundImage.isValid());
}

TEST_F (StageView, ReloadReadsTheBandValuesAndKeepsASizeTheBandLacked)
{
    writeAppDataFile ("stage_size.txt", "1.5");
    auto& v = makeView();
    addChannel ("Vo");
    // Lets the engine's change message reach the view, so its toggles know the channel before the
    // reload.
    testsupport::pumpFor (50);

    writeAppDataFile ("stage_name.txt", "New Band");
    writeAppDataFile ("stage_pos.txt", "Vo\t0.75\n");
    writeAppDataFile ("stage_hidden.txt", "Vo");
    getAppDataFile ("stage_size.txt").deleteFile();
    writeAppDataFile ("stage_bg.txt", "2");   // not a band value: not re-read
    v.reloadSettings();

    EXPECT_EQ (v.bandNameLabel.getText(), "New Band");
    EXPECT_FLOAT_EQ (v.positions.at ("Vo"), 0.75f);
    EXPECT_TRUE (v.hiddenNames.contains ("Vo"));
    // The size file is gone, yet the size read at construction stays, because the reload reads
    // only the band values.
    EXPECT_FLOAT_EQ (v.iconSize, 1.5f);
    EXPECT_EQ (v.backgroundMode, 0);
    ASSERT_EQ (v.channelToggles.size(), 1);
    // The toggle for "Vo" turned off because the reloaded hidden list names it.
    EXPECT_FALSE (v.channelToggles[0]->getToggleState());
}

TEST_F (StageView, DragPansEveryChannelOfTheNameAndSavesOnRelease)
{
    auto& a = addChannel ("Duo");
    auto& b = addChannel ("Duo");
    auto& other = addChannel ("Solo");
    auto& v = makeView();
    testsupport::pumpFor (50);
    tick();
    ASSERT_EQ (v.icons.size(), 3);
    // The stage is the 853 x 480 box from (86, 84) to (939, 564) inside the 1024 x 640 view.
    ASSERT_EQ (v.getStageArea(), juce::Rectangle<int> (86, 84, 853, 480));

    ChangeCounter changes;
    engine->addChangeListener (&changes);
    // With the engine's timer stopped, the test can see the release start it again and the drag
    // leave it stopped.
    engine->stopTimer();

    const auto start = discCentre ("Duo");
    // The press lands on the first "Duo" disc, but the drag is kept by name, so both "Duo"
    // channels follow it.
    v.mouseDown (mouseAt (v, start));
    EXPECT_EQ (v.draggingName, "Duo");

    // x = 512 + 0.5 * 370.5, y = 84 + 0.25 * 480: pan 0.5, position 0.25.
    const juce::Point<float> to (512.0f + 185.25f, 204.0f);
    v.mouseDrag (mouseAt (v, to));
    EXPECT_FLOAT_EQ (a.strip->pan.load(), 0.5f);
    EXPECT_FLOAT_EQ (b.strip->pan.load(), 0.5f);
    EXPECT_FLOAT_EQ (other.strip->pan.load(), 0.0f);
    EXPECT_FALSE (getAppDataFile ("stage_pos.txt").exists()) << "nothing is saved during the drag";
    EXPECT_FALSE (engine->isTimerRunning());

    v.mouseUp (mouseAt (v, to));
    // Only on release is the position saved, once, under the name with four decimals.
    EXPECT_EQ (readAppDataFile ("stage_pos.txt"), "Duo\t0.2500\n");
    EXPECT_TRUE (engine->isTimerRunning());
    EXPECT_TRUE (v.draggingName.isEmpty());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return changes.count > 0; }, 1000));
    testsupport::pumpFor (100);
    // Exactly one change message came, from the release; the drag itself sent none.
    EXPECT_EQ (changes.count, 1);

    // Both discs now share the one stored position.
    tick();
    // Both discs read the same position because it is stored per name, not per channel.
    EXPECT_FLOAT_EQ (v.getIconY (v.icons[0], 0), 0.25f);
    EXPECT_FLOAT_EQ (v.getIconY (v.icons[1], 1), 0.25f);

    // A click on empty stage starts no drag.
    v.mouseDown (mouseAt (v, { 90.0f, 560.0f }));
    EXPECT_TRUE (v.draggingName.isEmpty());
    v.mouseDrag (mouseAt (v, { 900.0f, 100.0f }));
    v.mouseUp (mouseAt (v, { 900.0f, 100.0f }));
    // The file is unchanged, so a drag that grabbed nothing saves nothing.
    EXPECT_EQ (readAppDataFile ("stage_pos.txt"), "Duo\t0.2500\n");
    engine->removeChangeListener (&changes);
}

TEST_F (StageView, WheelSizesTheDiscsOnlyOverTheStage)
{
    auto& v = makeView();
    const auto inside = v.getStageArea().getCentre().toFloat();
    juce::MouseWheelDetails wheel {};

    wheel.deltaY = 0.0f;   // a zero delta grows
    v.mouseWheelMove (mouseAt (v, inside), wheel);
    // One step is 0.05: 1.0 grows to 1.05, saved with two decimals.
    EXPECT_FLOAT_EQ (v.iconSize, 1.05f);
    EXPECT_EQ (readAppDataFile ("stage_size.txt"), "1.05");

    wheel.deltaY = -5.0f;   // one step whatever the size
    v.mouseWheelMove (mouseAt (v, inside), wheel);
    // Near, not equal: the float result of stepping back need not be exactly 1.0.
    EXPECT_NEAR (v.iconSize, 1.0f, 1.0e-6f);

    // Ten steps would reach the lower limit; the rest show it holds at 0.5.
    for (int i = 0; i < 40; ++i)
        v.mouseWheelMove (mouseAt (v, inside), wheel);
    EXPECT_FLOAT_EQ (v.iconSize, 0.5f);
    wheel.deltaY = 1.0f;
    // Thirty steps reach 2.0 from 0.5; the rest show the upper limit holds.
    for (int i = 0; i < 60; ++i)
        v.mouseWheelMove (mouseAt (v, inside), wheel);
    EXPECT_FLOAT_EQ (v.iconSize, 2.0f);
    EXPECT_EQ (readAppDataFile ("stage_size.txt"), "2.00");

    wheel.deltaY = -1.0f;
    v.mouseWheelMove (mouseAt (v, { 5.0f, 5.0f }), wheel);   // outside the stage
    // The point is above and left of the stage's corner at (86, 84), so the wheel leaves the size
    // alone.
    EXPECT_FLOAT_EQ (v.iconSize, 2.0f);
}

TEST_F (StageView, TogglesHideDiscsAndTheSendChannelHasNone)
{
    addChannel ("Vo");
    addChannel ("Gt");
    auto& v = makeView();
    tick();
    ASSERT_EQ (v.channelToggles.size(), 2);
    // With two visible discs the second one's default height is 0.75; with one left it drops to
    // 0.5.
    const auto defaultY = v.getIconY (v.icons[1], 1);
    EXPECT_FLOAT_EQ (defaultY, 0.75f);

    v.channelToggles[0]->triggerClick();   // hide "Vo"
    // The click is delivered asynchronously, so the test waits for the toggle to turn off.
    testsupport::pumpUntil ([&] { return ! v.channelToggles[0]->getToggleState(); }, 1000);
    EXPECT_EQ (v.hiddenNames, juce::StringArray ({ "Vo" }));
    EXPECT_EQ (readAppDataFile ("stage_hidden.txt"), "Vo");
    tick();
    ASSERT_EQ (v.icons.size(), 1);
    // The remaining disc's default height moved with the count.
    EXPECT_FLOAT_EQ (v.getIconY (v.icons[0], 0), 0.5f);
    EXPECT_EQ (v.channelToggles.size(), 2) << "hidden channels keep their toggle";

    v.onShowOnStageToggled ("Gt", false);
    // Hiding "Gt" twice stores it once, after "Vo": names keep the order they were hidden in.
    v.onShowOnStageToggled ("Gt", false);
    EXPECT_EQ (readAppDataFile ("stage_hidden.txt"), "Vo\nGt");
    v.onShowOnStageToggled ("Vo", true);
    // Showing "Vo" again takes it out of the file.
    EXPECT_EQ (readAppDataFile ("stage_hidden.txt"), "Gt");

    // A send channel never gets a disc or a toggle.
    engine->channels[0]->kind = (int) MixerChannel::Kind::bridgeSend;
    // Called directly instead of waiting for a change message, so the toggles rebuild at once
    // without the send channel.
    v.changeListenerCallback (engine.get());
    EXPECT_EQ (v.channelToggles.size(), 1);
    v.onShowOnStageToggled ("Gt", true);
    tick();
    EXPECT_EQ (v.icons.size(), 1);
    EXPECT_EQ (v.icons[0].name, "Gt");
    EXPECT_EQ (v.icons[0].channelIndex, 1) << "the colour counts every channel";
}

TEST_F (StageView, ControlsWriteTheirFiles)
{
    auto& v = makeView();
    v.bandNameLabel.setText (utf8 ("夜のバンド"), juce::sendNotificationSync);
    EXPECT_EQ (readAppDataFile ("stage_name.txt"), utf8 ("夜のバンド"));

    // From mode 0 the clicks step through modes 1, 2, 3 and back to 0; the capture button shows
    // only in mode 3, the picture mode.
    const char* texts[] = { "背景: 緑(クロマ)", "背景: 青(クロマ)", "背景: 画像", "背景: 黒" };
    for (int i = 0; i < 4; ++i)
    {
        v.backgroundButton.triggerClick();
        testsupport::pumpUntil ([&] { return v.backgroundMode == (i + 1) % 4; }, 1000);
        EXPECT_EQ (v.backgroundButton.getButtonText(), utf8 (texts[i]));
        EXPECT_EQ (readAppDataFile ("stage_bg.txt"), juce::String ((i + 1) % 4));
        EXPECT_EQ (v.captureButton.isVisible(), i == 2);
    }

    // The handler is called directly after a silent state change; it takes the new state from the
    // toggle.
    v.depthToggle.setToggleState (true, juce::dontSendNotification);
    v.onDepthToggled();
    EXPECT_TRUE (v.depthEnabled);
    EXPECT_EQ (readAppDataFile ("stage_depth.txt"), "1");

    v.opacitySlider.setValue (0.35, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (v.iconOpacity, 0.35f);
    EXPECT_EQ (readAppDataFile ("stage_opacity.txt"), "0.35");
}

TEST_F (StageView, AddButtonsAddChannels)
{
    auto& v = makeView();
    v.onAddAudioClicked();
    v.onAddMidiClicked();
    ASSERT_EQ (engine->channels.size(), 2);
    // Audio comes before MIDI because the channels are appended in click order.
    EXPECT_EQ (engine->channels[0]->kind, (int) MixerChannel::Kind::audioInput);
    EXPECT_EQ (engine->channels[1]->kind, (int) MixerChannel::Kind::midiInstrument);
    // The toggles follow the engine's change message, so they appear only once it is pumped.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return v.channelToggles.size() == 2; }, 1000));
}

TEST_F (StageView, StandAloneWindowStaysOnTopAtSixteenToNine)
{
    // A stored "1" makes the view put its own window on top as soon as it becomes the content.
    writeAppDataFile ("stage_top.txt", "1");
    auto& v = makeView();
    juce::DocumentWindow window ("stage", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setResizable (true, false);
    // These limits are 16:9 themselves; the fixed ratio checked below comes from the view.
    window.setResizeLimits (320, 180, 4000, 4000);
    window.setContentNonOwned (&v, true);
    EXPECT_TRUE (window.isAlwaysOnTop());
    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_DOUBLE_EQ (window.getConstrainer()->getFixedAspectRatio(), 16.0 / 9.0);

    v.onTopButton.triggerClick();
    // The click is asynchronous; turning the button off also clears the window's on-top flag and
    // saves "0".
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! window.isAlwaysOnTop(); }, 1000));
    EXPECT_EQ (readAppDataFile ("stage_top.txt"), "0");
    // The view is not owned by the window and outlives it, so it is detached before the window is
    // destroyed.
    window.clearContentComponent();

    // Embedded, the view leaves its window alone.
    StageViewComponent embedded (*engine);
    // Set before the view becomes content, when it would otherwise adjust the window.
    embedded.embedded = true;
    embedded.onTopButton.setToggleState (true, juce::dontSendNotification);
    juce::DocumentWindow host ("main", juce::Colours::black, juce::DocumentWindow::allButtons);
    host.setContentNonOwned (&embedded, true);
    EXPECT_FALSE (host.isAlwaysOnTop());
    // A ratio of 0 means no fixed aspect ratio in JUCE's constrainer; the host may also have no
    // constrainer at all.
    if (host.getConstrainer() != nullptr)
        EXPECT_EQ (host.getConstrainer()->getFixedAspectRatio(), 0.0);
    host.clearContentComponent();
}

//==============================================================================
class StageTransport : public StageTest
{
protected:
    // A take folder under the recordings root; with `forChannel` it holds the
    // channel's take file (take number 1).
    juce::File makeTake (const juce::String& folderName, const juce::String& forChannel = {})
    {
        auto folder = getRecordingsRoot().getChildFile (folderName);
        EXPECT_TRUE (folder.createDirectory());
        // Without a channel the folder stays empty: a take that no channel can play.
        if (forChannel.isNotEmpty())
            EXPECT_TRUE (wavtest::write (folder.getChildFile ("01_" + forChannel + ".wav"), 2, 48000, 48000.0,
                                         [] (int, int) { return 0.1f; }));
        return folder;
    }
};

TEST_F (StageTransport, PlayTakesTheGreatestFolderName)
{
    addChannel ("Vo");
    auto& v = makeView();

    // No recordings root exists yet, so there is no take to play.
    v.onPlayClicked();   // no recordings root at all
    EXPECT_FALSE (engine->playing);

    // The newest folder has no file of the channel: nothing plays, even
    // though an older take would.
    makeTake ("2026-01-01_10-00-00", "Vo");
    makeTake ("2026-03-01_10-00-00");
    // This name sorts above every folder but is a file, so it is not taken as a take.
    getRecordingsRoot().getChildFile ("2099-zz.txt").replaceWithText ("a file, not a take");
    v.onPlayClicked();
    // The greatest folder is 2026-03-01_10-00-00, which has no "Vo" file, so play does nothing.
    EXPECT_FALSE (engine->playing);

    makeTake ("2026-03-02_10-00-00", "Vo");
    // 2026-03-02_10-00-00 now sorts greatest and holds the channel's file, so play starts.
    v.onPlayClicked();
    // The engine's transport status is printed if play fails.
    EXPECT_TRUE (engine->playing) << engine->transportStatus;

    // The view updates its button and time label only on its timer, so one tick is run by hand.
    v.timerCallback();
    EXPECT_EQ (v.playButton.getButtonText(), utf8 ("■ 停止"));
    EXPECT_EQ (v.timeLabel.getText(), "00:00");

    // While playing, record does nothing.
    v.onRecordClicked();
    EXPECT_FALSE (engine->recording);

    // A second click on play stops it.
    v.onPlayClicked();
    EXPECT_FALSE (engine->playing);
    v.timerCallback();
    EXPECT_EQ (v.playButton.getButtonText(), utf8 ("▶ 再生"));
}

TEST_F (StageTransport, RecordAndItsTimeAndNoPlayWhileRecording)
{
    addChannel ("Vo");
    auto& v = makeView();
    makeTake ("2026-01-01_10-00-00", "Vo");

    v.onRecordClicked();
    ASSERT_TRUE (engine->recording) << engine->transportStatus;
    // 125 000 ms is 2 min 5 s, which the label shows as "02:05".
    engine->recordStartMs -= 125 * 1000;   // as if it started 2:05 ago
    v.timerCallback();
    EXPECT_EQ (v.recordButton.getButtonText(), utf8 ("■ 停止"));
    EXPECT_EQ (v.timeLabel.getText(), "02:05");

    v.onPlayClicked();
    // Play is refused while recording, just as record was refused while playing.
    EXPECT_FALSE (engine->playing);

    v.onRecordClicked();
    EXPECT_FALSE (engine->recording);
    v.timerCallback();
    EXPECT_EQ (v.recordButton.getButtonText(), utf8 ("● 録音"));
    EXPECT_EQ (v.timeLabel.getText(), "00:00");
}
