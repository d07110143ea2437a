#include "tests/support/SpawnedProcess.h"
#include "tests/ui/MixPageTestSupport.h"

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/FakeAudioDevice.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/MouseEvents.h"

#include "persistence/AppDataPaths.h"

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

using namespace mixpagetest;

class RecordPanel : public MixPageTest
{
protected:
    RecordPanelComponent& panel() { return *main->recordPanel; }

    // The main component on the fake 2x2 device, driven block by block.
    FakeAudioDevice& makeOnFakeDevice()
    {
        auto& mc = makeMixPage();
        auto* device = openFakeDevice (mc.engine.deviceManager, "Fake 2x2");
        if (device == nullptr)
            throw std::runtime_error ("the fake device did not open");
        testsupport::pumpFor (100);
        return *device;
    }

    static void runBlocks (FakeAudioDevice& device, int blocks)
    {
        const std::vector<std::vector<float>> inputs (2, std::vector<float> ((size_t) device.getCurrentBufferSizeSamples(), 0.25f));
        for (int i = 0; i < blocks; ++i)
            device.process (inputs);
    }

    // A take recorded through the panel's button: a few blocks of every armed channel.
    juce::File recordTake (FakeAudioDevice& device, int blocks = 20)
    {
        panel().onRecordClicked();
        EXPECT_TRUE (main->engine.recording) << main->engine.transportStatus;
        runBlocks (device, blocks);
        panel().onRecordClicked();
        EXPECT_FALSE (main->engine.recording);
        return main->engine.currentTakeFolder;
    }

    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (auto& f : panel().takeFolders)
            names.add (f.getFileName());
        return names;
    }

    static juce::String answerAndText (const juce::String& button)
    {
        testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; });
        const auto text = pluginuitest::topAlertText();
        EXPECT_TRUE (testsupport::answerTopModal (button)) << text << " / " << button;
        testsupport::pumpFor (50);
        return text;
    }
};

TEST_F (RecordPanel, TheTakeListShowsTheFoldersNewestFirstAndKeepsTheChosenOne)
{
    makeMixPage();
    const auto root = getRecordingsRoot();
    root.deleteRecursively();

    // No root, then an empty root: nothing listed, play only refreshes the
    // buttons, mixdown asks for a take.
    for (bool createRoot : { false, true })
    {
        if (createRoot)
        {
            ASSERT_TRUE (root.createDirectory());
        }
        panel().refreshTakeList();
        EXPECT_EQ (panel().getNumRows(), 0);
        EXPECT_EQ (panel().chosenTake(), juce::File());
        panel().onPlayClicked();
        EXPECT_FALSE (main->engine.playing);
        EXPECT_EQ (testsupport::topModalComponent(), nullptr);
        panel().onMixdownClicked();
        EXPECT_EQ (answerAndText ("OK"), utf8 ("合成. 合成するテイクを一覧から選んでください。"));
    }

    // Two dated folders (and a file, which is no take): newest first.
    ASSERT_TRUE (root.getChildFile ("2026-12-01_10-00-00").createDirectory());
    ASSERT_TRUE (root.getChildFile ("2026-12-02_09-00-00").createDirectory());
    ASSERT_TRUE (root.getChildFile ("notes.txt").replaceWithText ("x"));
    panel().refreshTakeList();
    EXPECT_EQ (listedNames(), juce::StringArray ({ "2026-12-02_09-00-00", "2026-12-01_10-00-00" }));
    EXPECT_EQ (panel().chosenTake().getFileName(), "2026-12-02_09-00-00") << "no selection: the newest";

    // A selection follows its folder when a newer take moves the rows.
    panel().takeList.selectRow (1);
    ASSERT_TRUE (root.getChildFile ("2026-12-03_08-00-00").createDirectory());
    main->engine.sendChangeMessage();
    deliverChangeMessage();
    EXPECT_EQ (panel().getNumRows(), 3);
    EXPECT_EQ (panel().takeList.getSelectedRow(), 2);
    EXPECT_EQ (panel().chosenTake().getFileName(), "2026-12-01_10-00-00");

    // The chosen take was deleted outside the program: the stale row is not
    // used, the newest take is.
    ASSERT_TRUE (root.getChildFile ("2026-12-01_10-00-00").deleteRecursively());
    EXPECT_EQ (panel().chosenTake().getFileName(), "2026-12-03_08-00-00");
    EXPECT_EQ (panel().getNumRows(), 2);

    // Rows outside the list paint nothing and offer no menu.
    juce::Image image (juce::Image::ARGB, 100, 20, true);
    juce::Graphics g (image);
    panel().paintListBoxItem (5, g, 100, 20, true);
    EXPECT_EQ (image.getPixelAt (50, 10).getAlpha(), 0);
    panel().listBoxItemClicked (5, testsupport::mouseEventAt (panel().takeList, { 5.0f, 5.0f }, testsupport::rightButton));
    testsupport::pumpFor (50);
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);
}

TEST_F (RecordPanel, TheTransportFollowsTheEngine)
{
    auto& device = makeOnFakeDevice();
    auto& engine = main->engine;
    auto& p = panel();

    // Stepped by hand through the engine's flags.
    p.timerCallback();
    EXPECT_EQ (p.recordButton.getButtonText(), utf8 ("● 録音"));
    EXPECT_EQ (p.playButton.getButtonText(), utf8 ("▶ 再生"));
    EXPECT_TRUE (p.recordButton.isEnabled());
    EXPECT_TRUE (p.playButton.isEnabled());
    EXPECT_FALSE (p.positionSlider.isEnabled());
    EXPECT_EQ (p.timeLabel.getText(), "00:00");

    engine.recording = true;
    engine.recordStartMs = juce::Time::currentTimeMillis() - 65500;
    p.timerCallback();
    EXPECT_EQ (p.recordButton.getButtonText(), utf8 ("■ 停止"));
    EXPECT_EQ (p.recordButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffb02020));
    EXPECT_FALSE (p.playButton.isEnabled());
    EXPECT_FALSE (p.positionSlider.isEnabled());
    EXPECT_EQ (p.timeLabel.getText(), "01:05");
    // The play handler checks the engine at the click, not the button.
    p.playButton.setEnabled (true);
    p.onPlayClicked();
    EXPECT_FALSE (engine.playing);
    engine.recording = false;

    // A real take, played back to its end on the fake device.
    const auto take = recordTake (device);
    ASSERT_TRUE (take.isDirectory());
    EXPECT_EQ (p.takeFolders.getFirst(), take) << "listed after the stop";
    engine.recording = true;   // the engine itself refuses to play over a recording
    EXPECT_FALSE (engine.startPlayback (take));
    EXPECT_FALSE (engine.playing);
    engine.recording = false;
    p.takeList.deselectAllRows();
    p.onPlayClicked();
    ASSERT_TRUE (engine.playing) << engine.transportStatus;
    EXPECT_EQ (engine.playingTakeFolder, take);
    p.timerCallback();
    EXPECT_EQ (p.playButton.getButtonText(), utf8 ("■ 停止"));
    EXPECT_FALSE (p.recordButton.isEnabled());
    EXPECT_TRUE (p.positionSlider.isEnabled());

    // Recording is refused while the take plays, from any button.
    p.recordButton.setEnabled (true);
    p.onRecordClicked();
    EXPECT_FALSE (engine.recording);
    main->onSessionRecordRequested();
    EXPECT_FALSE (engine.recording);
    testsupport::pumpFor (50);
    pluginuitest::PluginUiTest::closeModalComponents();

    // The timer never seeks: a value set without the mouse moves nothing.
    runBlocks (device, 3);
    const double position = engine.getPlaybackPosition();
    p.positionSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getPlaybackPosition(), position);

    // Auto-stop once every take reached its end.
    runBlocks (device, 40);
    p.timerCallback();
    EXPECT_FALSE (engine.playing);
    EXPECT_EQ (p.playButton.getButtonText(), utf8 ("▶ 再生"));
    EXPECT_TRUE (p.recordButton.isEnabled());
    EXPECT_FALSE (p.positionSlider.isEnabled());
}

// The position slider under a real mouse (through the window's peer): a
// press and a drag seek the playing take, and while the button is held the
// timer leaves the slider where the hand put it; released, it follows the
// take again.
TEST_F (RecordPanel, TheSliderSeeksWhileTheMouseHoldsIt)
{
    auto& device = makeOnFakeDevice();
    auto& engine = main->engine;
    auto& p = panel();

    // About 2 s of take, recorded in chunks that the recorders' queues hold.
    p.onRecordClicked();
    ASSERT_TRUE (engine.recording) << engine.transportStatus;
    for (int chunk = 0; chunk < 10; ++chunk)
    {
        runBlocks (device, 40);
        testsupport::pumpFor (20);
    }
    p.onRecordClicked();
    p.takeList.deselectAllRows();
    p.onPlayClicked();
    ASSERT_TRUE (engine.playing) << engine.transportStatus;
    runBlocks (device, 2);
    p.timerCallback();
    const double length = engine.getPlaybackLength();
    ASSERT_GT (length, 1.5);
    ASSERT_NEAR (p.positionSlider.getMaximum(), length, 0.01);

    // The presses below are hit-tested against the desktop's windows (on
    // Windows through WindowFromPoint): another program's window over the
    // slider, such as a test running beside this one on the same desktop,
    // would take them.
    main->setAlwaysOnTop (true);
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto track = main->getLocalArea (&p.positionSlider, p.positionSlider.getLocalBounds()).toFloat();
    const auto at = [&track] (float proportion)
    {
        return juce::Point<float> (track.getX() + proportion * track.getWidth(), track.getCentreY());
    };
    const auto mouse = [peer] (juce::Point<float> position, juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    const juce::ModifierKeys none, left (juce::ModifierKeys::leftButtonModifier);
    // Where the take plays one block after a seek to the slider's value.
    const auto seeksToTheSlider = [&]
    {
        runBlocks (device, 1);
        const double block = 256.0 / 48000.0;
        return std::abs (engine.getPlaybackPosition() - p.positionSlider.getValue()) <= 2.0 * block + 0.01;
    };

    mouse (at (0.75f), none);
    for (float proportion : { 0.75f, 0.3f, 0.6f })
    {
        SCOPED_TRACE (proportion);
        mouse (at (proportion), left);   // the press, then drags with the button held
        ASSERT_TRUE (p.positionSlider.isMouseButtonDown());
        EXPECT_NEAR (p.positionSlider.getValue(), proportion * length, 0.1 * length);
        EXPECT_TRUE (seeksToTheSlider()) << engine.getPlaybackPosition() << " / " << p.positionSlider.getValue();

        // The take plays on; the timer does not move the slider under the hand.
        const double held = p.positionSlider.getValue();
        runBlocks (device, 20);
        p.timerCallback();
        EXPECT_EQ (p.positionSlider.getValue(), held);
        EXPECT_GT (engine.getPlaybackPosition(), held + 0.05);
    }

    // Released: the next tick puts the slider where the take plays.
    mouse (at (0.6f), none);
    EXPECT_FALSE (p.positionSlider.isMouseButtonDown());
    runBlocks (device, 5);
    const double before = engine.getPlaybackPosition();
    p.timerCallback();
    EXPECT_NEAR (p.positionSlider.getValue(), before, 0.011);
    EXPECT_EQ (engine.getPlaybackPosition(), before) << "following the take is no seek";

    engine.stopPlayback();
}

TEST_F (RecordPanel, MissingChannelsAreAskedForOnlyForNumberedTakeFiles)
{
    auto& device = makeOnFakeDevice();
    auto& engine = main->engine;
    const auto take = recordTake (device);
    ASSERT_TRUE (take.isDirectory());

    // Files that never ask: the master, an unnumbered mix, the DRY folder.
    const auto tiny = [] (const juce::File& f) { return wavtest::write (f, 1, 64, 48000.0, [] (int, int) { return 0.1f; }); };
    ASSERT_TRUE (tiny (take.getChildFile ("mix.wav")));
    ASSERT_TRUE (take.getChildFile ("DRY").createDirectory());
    ASSERT_TRUE (tiny (take.getChildFile ("DRY").getChildFile ("09_Dry_Only.wav")));
    panel().onPlayClicked();
    EXPECT_TRUE (engine.playing) << "started at once, without a question";
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    panel().onPlayClicked();
    EXPECT_FALSE (engine.playing);

    // A numbered file no channel plays: "Guitar L" is asked for.
    ASSERT_TRUE (tiny (take.getChildFile ("07_Guitar_L.wav")));
    struct Case { const char* button; bool adds; };
    for (const auto& c : { Case { "そのまま再生", false }, Case { "追加して再生", true } })
    {
        const int channels = engine.channels.size();
        panel().onPlayClicked();
        EXPECT_FALSE (engine.playing) << "waits for the answer";
        const auto text = answerAndText (utf8 (c.button));
        EXPECT_TRUE (text.contains (utf8 ("今は無いチャンネルがあります：\nGuitar L\n"))) << text;
        EXPECT_TRUE (engine.playing) << c.button;
        EXPECT_EQ (engine.channels.size(), channels + (c.adds ? 1 : 0)) << c.button;
        panel().onPlayClicked();
        EXPECT_FALSE (engine.playing);
    }
    EXPECT_NE (enginetest::findChannel (engine, "Guitar L"), nullptr);
    EXPECT_TRUE (engine.findTakeFiles (take).isEmpty()) << "the new channel finds its file";

    // The panel goes while the question is open: the answer reaches nothing.
    ASSERT_TRUE (tiny (take.getChildFile ("08_Bass.wav")));
    panel().onPlayClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    main->recordPanel.reset();
    EXPECT_TRUE (testsupport::answerTopModal (utf8 ("追加して再生")));
    testsupport::pumpFor (50);
    EXPECT_FALSE (engine.playing);
}

TEST_F (RecordPanel, MixdownAndDeleteOfTakes)
{
    auto& device = makeOnFakeDevice();
    auto& engine = main->engine;
    const auto take = recordTake (device);
    ASSERT_TRUE (take.isDirectory());
    const auto root = getRecordingsRoot();

    // Failure: the engine's text in the warning box, never the success box.
    const auto empty = root.getChildFile ("2000-01-01_00-00-00");
    ASSERT_TRUE (empty.createDirectory());
    panel().mixdownTake (empty);
    auto text = answerAndText ("OK");
    EXPECT_TRUE (text.startsWith (utf8 ("合成できません. "))) << text;
    EXPECT_GT (text.length(), juce::String (utf8 ("合成できません. ")).length()) << "the engine says why";

    // Success.
    panel().takeList.selectRow (panel().takeFolders.indexOf (take));
    panel().onMixdownClicked();
    text = answerAndText (utf8 ("閉じる"));
    EXPECT_TRUE (text.startsWith (utf8 ("合成しました. 1つの WAV に書き出しました:\n"))) << text;

    // The take being recorded is neither mixed down nor deleted.
    engine.recording = true;
    engine.currentTakeFolder = take;
    auto menu = panel().createTakeMenu (take);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_EQ (it.getItem().isEnabled, it.getItem().itemID == RecordPanelComponent::openFolder);
    panel().onTakeMenuResult (RecordPanelComponent::deleteTake, take);
    EXPECT_TRUE (answerAndText ("OK").contains (utf8 ("録音中のテイク")));
    panel().mixdownTake (take);
    EXPECT_TRUE (answerAndText ("OK").contains (utf8 ("録音中のテイク")));
    EXPECT_TRUE (take.isDirectory());
    engine.recording = false;
    menu = panel().createTakeMenu (take);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_TRUE (it.getItem().isEnabled);

   #if ! JUCE_WINDOWS
    // A link inside the take that points outside: the delete removes the link
    // only. (Symbolic links and a folder that its owner cannot write are POSIX
    // set-ups; the Windows build leaves them out.)
    const auto outside = testsupport::profileRoot().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("keep.wav").replaceWithText ("keep"));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), take.getChildFile ("link").getFullPathName().toRawUTF8()), 0);
   #endif

    // Cancel keeps the take; confirm deletes it and the list follows.
    panel().onTakeMenuResult (RecordPanelComponent::deleteTake, take);
    text = answerAndText (utf8 ("キャンセル"));
    EXPECT_TRUE (text.contains (utf8 ("」の録音ファイルをすべて削除します。元に戻せません。よろしいですか？"))) << text;
    EXPECT_TRUE (take.isDirectory());
    panel().onTakeMenuResult (RecordPanelComponent::deleteTake, take);
    answerAndText (utf8 ("削除する"));
    EXPECT_FALSE (take.exists());
    EXPECT_FALSE (panel().takeFolders.contains (take));
   #if ! JUCE_WINDOWS
    EXPECT_TRUE (outside.getChildFile ("keep.wav").existsAsFile());

    // A delete that fails is said.
    const auto locked = root.getChildFile ("2000-01-02_00-00-00");
    ASSERT_TRUE (locked.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (locked.getChildFile ("sub").getChildFile ("01_a.wav").replaceWithText ("x"));
    ASSERT_EQ (::chmod (locked.getChildFile ("sub").getFullPathName().toRawUTF8(), 0500), 0);
    if (::geteuid() != 0)
    {
        panel().onDeleteTakeConfirmed (1, locked);
        EXPECT_TRUE (answerAndText ("OK").contains (utf8 ("を削除できませんでした。")));
    }
    ::chmod (locked.getChildFile ("sub").getFullPathName().toRawUTF8(), 0700);
   #endif
}

// A mixdown killed half-way leaves its temporary file in the take folder; the
// next reading of the take list clears it, and only it.
TEST_F (RecordPanel, ReadingTheTakeListRemovesWhatAKilledMixdownLeft)
{
    makeMixPage();
    const auto take = getRecordingsRoot().getChildFile ("2026-12-14_10-00-00");
    ASSERT_TRUE (take.getChildFile ("DRY").createDirectory());

    struct Case { const char* name; bool kept; };
    const Case cases[] = {
        { "01_In_1.wav",                      true },
        { "00_master.wav",                    true },
        { "MORVADE_mix.wav",                  true },
        { ".MORVADE_mix.wav.tmp-0a1b2c3d",    false },   // the program's own name
        { ".MORVADE_mix_temp5f3e2a1.wav",     false },   // the framework's, as earlier versions wrote it
        { ".notes.txt",                       true },
        { "MORVADE_mix.wav.tmp-0a1b2c3d",     true },    // not hidden: not one of the program's
        { "DRY/01_In_1.wav",                  true },
    };
    for (auto& c : cases)
        ASSERT_TRUE (take.getChildFile (c.name).replaceWithText ("x")) << c.name;

    panel().refreshTakeList();
    EXPECT_TRUE (panel().takeFolders.contains (take));
    for (auto& c : cases)
        EXPECT_EQ (take.getChildFile (c.name).existsAsFile(), c.kept) << c.name;
}

TEST_F (RecordPanel, Screenshots)
{
    auto& device = makeOnFakeDevice();
    auto& engine = main->engine;
    const auto take = recordTake (device);
    ASSERT_TRUE (take.isDirectory());
    getRecordingsRoot().getChildFile ("2026-01-05_21-30-00").createDirectory();
    panel().refreshTakeList();
    panel().setSize (320, 700);
    panel().timerCallback();
    testsupport::writeScreenshot (snapshot (panel()), "record_panel_idle.png");

    engine.recording = true;
    engine.recordStartMs = juce::Time::currentTimeMillis() - 83000;
    panel().timerCallback();
    testsupport::writeScreenshot (snapshot (panel()), "record_panel_recording.png");
    engine.recording = false;

    panel().takeList.selectRow (0);
    panel().onPlayClicked();
    ASSERT_TRUE (engine.playing);
    runBlocks (device, 5);
    panel().timerCallback();
    testsupport::writeScreenshot (snapshot (panel()), "record_panel_playing.png");
    panel().onPlayClicked();
}

// (JACK is a device type of the Linux build only; Windows records through
// Windows Audio, which WindowsAudioTest covers.)
#if JUCE_JACK
// A take recorded and played back through the panel on the JACK server's
// device (the test command runs one on its dummy driver).
TEST_F (RecordPanel, RecordsAndPlaysATakeOnTheJackDevice)
{
    const auto name = enginetest::jackDeviceName();
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server");

    ASSERT_TRUE (enginetest::writeJackSession (name));
    auto& mc = makeMixPage();
    auto& engine = mc.engine;
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        for (auto* c : engine.channels)
            if (c->strip != nullptr && c->strip->peakL.load() > 0.0f)
                return true;
        return false;
    }, 10000)) << "the device runs no callbacks";

    panel().onRecordClicked();
    ASSERT_TRUE (engine.recording) << engine.transportStatus;
    testsupport::pumpFor (1500);
    EXPECT_EQ (panel().timeLabel.getText().substring (0, 3), "00:");
    panel().onRecordClicked();
    ASSERT_FALSE (engine.recording);
    const auto take = engine.currentTakeFolder;
    ASSERT_EQ (panel().takeFolders.getFirst(), take);

    // soxi reads every file as the device's rate, 24 bits, over a second long.
    const auto rate = engine.getSampleRate();
    const auto files = take.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_FALSE (files.isEmpty());
    // soxi answers one question a call.
    const auto soxi = [] (const char* option, const juce::File& f)
    {
        testsupport::SpawnedProcess process;
        if (! process.start (juce::StringArray { "soxi", option, f.getFullPathName() }))
            return juce::String();
        return process.readAllProcessOutput().trim();
    };
    for (const auto& f : files)
    {
        EXPECT_EQ (soxi ("-r", f).getIntValue(), (int) rate) << f.getFileName();
        EXPECT_EQ (soxi ("-b", f).getIntValue(), 24) << f.getFileName();
        EXPECT_GT (soxi ("-s", f).getLargeIntValue(), (juce::int64) (rate)) << f.getFileName();
    }

    // Played back through the panel until the timer stops it at the end.
    panel().onPlayClicked();
    ASSERT_TRUE (engine.playing) << engine.transportStatus;
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return engine.getPlaybackPosition() > 0.2; }, 5000));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! engine.playing; }, 10000)) << "auto-stop at the end";
    EXPECT_EQ (panel().playButton.getButtonText(), utf8 ("▶ 再生"));
}
#endif
