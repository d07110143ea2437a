// The settings and band pages of the main component: their rows and the
// actions they run, the docking choices, the band list, band save and load,
// and the three resets, in a real X server.
#include "tests/ui/PagesTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "stage/StageViewComponent.h"
#include "ui/ActionPage.h"
#include "ui/ChannelStripComponent.h"
#include "ui/MasterBarComponent.h"
#include "ui/RecordPanelComponent.h"
#include "ui/FloatingWindow.h"
#include "ui/PluginWindow.h"
#include "ui/StreamOutComponent.h"
#include "ui/plugins/OnScreenKeyboard.h"
#include "ui/plugins/VstFoldersComponent.h"

using pagestest::PagesTest;
using pagestest::utf8;
using pluginuitest::topAlertText;

namespace
{
    // The captions of a page's rows, headers marked with "#".
    juce::StringArray rowTexts (const ActionPage& page)
    {
        juce::StringArray texts;
        for (const auto& row : page.rows)
            texts.add (row.isHeader ? "#" + page.headers[row.index]->getText()
                                    : page.items[row.index]->choice != nullptr
                                          ? page.items[row.index]->choiceLabel.getText()
                                          : page.items[row.index]->button.getButtonText());
        return texts;
    }

    ActionPage::Item* findRow (ActionPage& page, const juce::String& caption)
    {
        for (auto* item : page.items)
            if (item->button.getButtonText() == caption || item->choiceLabel.getText() == caption)
                return item;
        ADD_FAILURE() << "no row " << caption;
        return nullptr;
    }

    void click (ActionPage& page, const char* caption)
    {
        if (auto* item = findRow (page, utf8 (caption)))
            item->button.triggerClick();
        testsupport::pumpFor (30);
    }

    juce::File writeBand (const juce::String& name, juce::int64 ageMinutes)
    {
        auto file = getBandsFolder().getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<MORVADE/>");
        // 1 May 2024, 12:00 (the framework counts months from 0), less the age.
        file.setLastModificationTime (juce::Time (2024, 4, 1, 12, 0) - juce::RelativeTime::minutes ((double) ageMinutes));
        return file;
    }

    void screenshotTopModal (const juce::String& name)
    {
        auto* top = testsupport::topModalComponent();
        ASSERT_NE (top, nullptr);
        testsupport::writeScreenshot (top->createComponentSnapshot (top->getLocalBounds(), true, 1.0f), name);
    }
}

TEST_F (PagesTest, TheSettingsPageListsItsRowsAndRunsTheActionButtons)
{
    auto& mc = makeWithoutChannels();
    ASSERT_NE (mc.settingsPage, nullptr);
    auto& page = *mc.settingsPage;

    const juce::StringArray expected {
        utf8 ("#オーディオ / VST"), utf8 ("オーディオ / MIDI 設定…"), utf8 ("VST フォルダ設定…"),
        utf8 ("#MIDI"), utf8 ("MIDI 鍵盤"), utf8 ("MIDI スイッチ"),
        utf8 ("#配信"), utf8 ("配信出力（OBS 等へ）…"),
        utf8 ("#SYNCROOM の窓"), utf8 ("くっつけ方"), utf8 ("隙間の詰め"),
        utf8 ("#リセット"), utf8 ("内蔵エフェクトを全部オフ"), utf8 ("メンバーだけリセット…"), utf8 ("設定リセット…"),
    };
    EXPECT_EQ (rowTexts (page), expected);
    EXPECT_EQ (page.getContentHeight(), 14 + 28 + 4 * 44 + 10 * 38 + 14);

    // The page is shown on its rail page and sizes the window.
    mc.showPage (MainComponent::settings);
    mc.setSize (820, 700);
    EXPECT_TRUE (page.isVisible());
    EXPECT_FALSE (mc.bandPage->isVisible());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (260, 0, 560, 700));
    EXPECT_EQ (mc.getPreferredHeight(), page.getContentHeight());
    mc.setSize (300, 700);   // no room for a page
    EXPECT_FALSE (page.isVisible());
    mc.setSize (820, page.getContentHeight());
    testsupport::writeScreenshot (mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f), "settings-page.png");

    // Each dialog row opens a new dialog of its kind.
    struct DialogCase { const char* row; const char* title; bool resizable; };
    const DialogCase dialogs[] = {
        { "オーディオ / MIDI 設定…", "オーディオ / MIDI 設定", true },
        { "VST フォルダ設定…", "SYNCROOM VST のセットアップ / VST フォルダ設定", true },
        { "配信出力（OBS 等へ）…", "配信出力（OBS等へ）", false },
    };
    for (const auto& d : dialogs)
    {
        for (int i = 0; i < 2; ++i)
            click (page, d.row);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; })) << d.row;
        auto* dialog = dynamic_cast<juce::DialogWindow*> (testsupport::topModalComponent());
        ASSERT_NE (dialog, nullptr) << d.row;
        EXPECT_EQ (dialog->getName(), utf8 (d.title));
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_EQ (dialog->isResizable(), d.resizable) << d.row;
        EXPECT_EQ (dialog->getBackgroundColour().getARGB(), 0xff555555u);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2) << d.row;
        mc.dismissModalComponents();
    }
    EXPECT_TRUE ((topDialogContent<VstFoldersComponent>() == nullptr));

    // The keyboard opens in a floating window each time.
    click (page, "MIDI 鍵盤");
    click (page, "MIDI 鍵盤");
    ASSERT_EQ (mc.floatingWindows.size(), 2);
    EXPECT_EQ (mc.floatingWindows[0]->getName(), utf8 ("MIDI鍵盤（クリック/PCキーで演奏）"));
    EXPECT_NE (dynamic_cast<OnScreenKeyboard*> (mc.floatingWindows[1]->getContentComponent()), nullptr);

    // "MIDI スイッチ" runs whatever the MIDI switch button carries at the click.
    int switchClicks = 0;
    mc.midiSwitchButton.onClick = nullptr;
    click (page, "MIDI スイッチ");
    mc.midiSwitchButton.onClick = [&] { ++switchClicks; };
    click (page, "MIDI スイッチ");
    EXPECT_EQ (switchClicks, 1);
}

TEST_F (PagesTest, DockingChoicesShowTheSavedValuesAndReportChangesToCallbacksSetLater)
{
    struct Case
    {
        const char* dock;      // nullptr: no file
        const char* overlap;
        int modeId, overlapId;
    };
    const Case cases[] = {
        { nullptr, nullptr, 2, 1 },
        { "0",     "0",     1, 1 },
        { "1",     "5",     2, 3 },   // 5 px shows 4 px
        { "7",     "14",    2, 7 },
        { "abc",   "24",    1, 7 },   // no number: off; 24 shows 12 px
    };

    for (const auto& c : cases)
    {
        testsupport::resetProfile();
        getAppDataFolder().createDirectory();
        if (c.dock != nullptr)
            getAppDataFile ("dock.txt").replaceWithText (c.dock);
        if (c.overlap != nullptr)
            getAppDataFile ("dock_overlap.txt").replaceWithText (c.overlap);

        main = std::make_unique<MainComponent>();
        auto& page = *main->settingsPage;
        auto* mode = findRow (page, utf8 ("くっつけ方"));
        auto* overlap = findRow (page, utf8 ("隙間の詰め"));
        ASSERT_TRUE (mode != nullptr && overlap != nullptr);
        EXPECT_EQ (mode->choice->getSelectedId(), c.modeId) << (c.dock ? c.dock : "none");
        EXPECT_EQ (overlap->choice->getSelectedId(), c.overlapId) << (c.overlap ? c.overlap : "none");
        EXPECT_EQ (mode->choice->getText(), c.modeId == 1 ? utf8 ("くっつけない") : utf8 ("SYNCROOM の左に（高さを合わせる）"));
        EXPECT_EQ (overlap->choice->getNumItems(), 7);
        EXPECT_EQ (overlap->choice->getItemText (6), "12 px");

        // The main window sets its callbacks after the page was built.
        juce::Array<int> modes, overlaps;
        main->onDockModeChanged = [&] (int m) { modes.add (m); };
        main->onDockOverlapChanged = [&] (int px) { overlaps.add (px); };
        mode->choice->setSelectedId (c.modeId == 1 ? 2 : 1, juce::sendNotificationSync);
        overlap->choice->setSelectedId (4, juce::sendNotificationSync);
        EXPECT_EQ (modes, juce::Array<int> ({ c.modeId == 1 ? 1 : 0 }));
        EXPECT_EQ (overlaps, juce::Array<int> ({ 6 }));
        main.reset();
    }
}

TEST_F (PagesTest, TheBandPageListsTheEightNewestBandsOfTheBandFolder)
{
    struct Case { int bands; };
    for (const Case c : { Case { 0 }, Case { 3 }, Case { 9 } })
    {
        testsupport::resetProfile();
        // Written in a shuffled order; "band 0" is the newest.
        for (int i : { 4, 0, 8, 2, 6, 1, 7, 3, 5 })
            if (i < c.bands)
                writeBand ("band " + juce::String (i) + ".band", i * 10);
        if (c.bands > 0)
        {
            writeBand ("notes.txt", -100);                     // newer, not a band
            getBandsFolder().getChildFile ("x.band").createDirectory();
            writeBand ("sub/nested.band", -100);               // not listed: not recursive
        }

        main = std::make_unique<MainComponent>();
        auto& page = *main->bandPage;
        juce::StringArray expected { utf8 ("#バンド設定（.band ファイル）"), utf8 ("バンド設定を保存…"),
                                     utf8 ("バンド設定を読込…"), utf8 ("#保存済みのバンド（クリックで読込）") };
        if (c.bands == 0)
            expected.add (utf8 ("（まだありません）"));
        for (int i = 0; i < juce::jmin (8, c.bands); ++i)
            expected.add ("band " + juce::String (i));
        EXPECT_EQ (rowTexts (page), expected) << c.bands;

        auto* first = page.items[2];
        if (c.bands == 0)
        {
            EXPECT_FALSE (first->button.isEnabled());
            EXPECT_EQ (first->description.getText(),
                       utf8 ("「バンド設定を保存…」で MORVADE Bands フォルダに保存すると、ここに並びます"));
        }
        else
        {
            EXPECT_TRUE (first->button.isEnabled());
            const auto expectedTime = getBandsFolder().getChildFile ("band 0.band").getLastModificationTime();
            EXPECT_EQ (first->description.getText(), expectedTime.formatted ("%Y/%m/%d %H:%M") + utf8 ("  更新"));
            EXPECT_TRUE (first->description.getText().startsWith ("2024/05/01 12:00"));
        }
        EXPECT_EQ (page.getContentHeight(), 14 + 28 + 44 + 38 * (expected.size() - 2) + 14);

        if (c.bands == 9)
        {
            main->showPage (MainComponent::band);
            main->setSize (820, page.getContentHeight());
            testsupport::writeScreenshot (main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f),
                                          "band-page.png");
        }
        main.reset();
    }
}

TEST_F (PagesTest, SelectingTheBandPageRelistsTheFolderAndRelaysTheLayout)
{
    auto& mc = makeWithoutChannels();
    int layouts = 0;
    mc.onLayoutChanged = [&] { ++layouts; };
    EXPECT_EQ (mc.bandPage->items.size(), 3);

    writeBand ("new.band", 0);
    mc.showPage (MainComponent::band);
    EXPECT_EQ (rowTexts (*mc.bandPage)[4], "new");
    EXPECT_GE (layouts, 1);
    EXPECT_EQ (mc.getPreferredHeight(), 520);   // the page is shorter than the window's least height
    EXPECT_TRUE (mc.bandPage->isVisible());
    EXPECT_EQ (mc.bandPage->getBounds(), juce::Rectangle<int> (260, 0, 560, 700));
}

TEST_F (PagesTest, BandSaveAppendsTheExtensionAndAsksBeforeReplacingAFile)
{
    auto& mc = makeWithChannels();
    mc.bandSaveButton.onClick();   // the chooser starts in the band folder, which it creates
    EXPECT_TRUE (getBandsFolder().isDirectory());
    ASSERT_NE (mc.bandFileChooser, nullptr);
    mc.bandFileChooser.reset();

    const auto folder = getBandsFolder();
    struct Case { const char* chosen; const char* written; };
    const Case cases[] = {
        { "a",               "a.band" },
        { "a.txt",           "a.txt.band" },
        { "b.BAND",          "b.BAND" },   // (a name of its own: Windows' "a.BAND" is "a.band")
        { "Live 2024.06.01", "Live 2024.06.01.band" },
    };
    int minutesAhead = 0;
    for (const auto& c : cases)
    {
        mc.onBandSaveFileChosen (folder.getChildFile (c.chosen));
        const auto written = folder.getChildFile (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.chosen;
        EXPECT_TRUE (written.loadFileAsString().contains ("<Stage")) << c.chosen;
        EXPECT_EQ (testsupport::topModalComponent(), nullptr) << c.chosen;
        // The newest on the list (file times are kept to the second).
        written.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (++minutesAhead));
        mc.refreshBandPage();
        EXPECT_EQ (mc.bandPage->items[2]->button.getButtonText(), written.getFileNameWithoutExtension());
    }
    EXPECT_FALSE (folder.getChildFile ("a.txt").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 4);

    // An existing file: the user is asked, and only "上書きする" replaces it.
    const auto existing = folder.getChildFile ("keep.band");
    existing.replaceWithText ("mine");
    for (const char* answer : { "キャンセル", "上書きする" })
    {
        mc.onBandSaveFileChosen (folder.getChildFile ("keep"));
        ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
        EXPECT_TRUE (topAlertText().contains (utf8 ("「keep.band」はすでにあります。上書きしますか？"))) << topAlertText();
        if (utf8 (answer) == utf8 ("上書きする"))
            screenshotTopModal ("band-save-overwrite.png");
        EXPECT_TRUE (testsupport::answerTopModal (utf8 (answer)));
    }
    EXPECT_TRUE (existing.loadFileAsString().contains ("<Stage"));

    // A file that cannot be written is reported.
    const auto blocker = testsupport::profileRoot().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    mc.onBandSaveFileChosen (blocker.getChildFile ("band"));
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    EXPECT_TRUE (topAlertText().contains (utf8 ("バンド設定を保存できませんでした"))) << topAlertText();
    mc.dismissModalComponents();

    // A cancelled chooser writes nothing.
    mc.onBandSaveFileChosen ({});
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 5);
}

TEST_F (PagesTest, BandNamesThePageCannotListOrWindowsCannotHoldAreRefused)
{
    auto& mc = makeWithChannels();
    const auto folder = getBandsFolder();
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());

    // As the chooser hands back what was typed in the band folder.
    const char* const names[] = {
        "new/line-up",      // would make a sub-folder
        "sub/line-up",      // below the band folder, where the page never looks
        "a\\b",            // a sub-folder on Windows
        "   ",              // a blank button
        "...",
        " . ",
        "CON", "con.live", "Com1", "LPT9 ", "nul.band",
        "trailing.", "trailing ", "x .band",
        "a<b", "a>b", "a:b", "a\"b", "a|b", "a?b", "a*b", "tab\tname",
    };
    bool shown = false;
    for (auto* name : names)
    {
        mc.onBandSaveFileChosen (folder.getChildFile (juce::String::fromUTF8 (name)));
        ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; })) << name;
        EXPECT_TRUE (topAlertText().contains (utf8 ("という名前では保存できません"))) << name << ": " << topAlertText();
        if (! shown)
        {
            screenshotTopModal ("band-save-refused-name.png");
            shown = true;
        }
        mc.dismissModalComponents();
    }

    // Nothing was written, anywhere below the documents folder.
    EXPECT_TRUE (testsupport::documentsRoot().findChildFiles (juce::File::findFiles, true).isEmpty());
    EXPECT_FALSE (folder.getChildFile ("new").exists());
    mc.refreshBandPage();
    EXPECT_EQ (mc.bandPage->items.size(), 3) << "no band is listed";

    // A name with dots and spaces inside, and Japanese, is fine.
    for (auto* name : { "Live 2024.06.01", "本番 セット" })
    {
        mc.onBandSaveFileChosen (folder.getChildFile (juce::String::fromUTF8 (name)));
        EXPECT_TRUE (folder.getChildFile (juce::String::fromUTF8 (name) + ".band").existsAsFile()) << name;
        EXPECT_EQ (testsupport::topModalComponent(), nullptr) << name;
    }
}

// A band replaces every channel: a take that records or plays would end with
// it, so the user is asked first; no keeps the take and the line-up, yes loads
// the band and the notice says that the take ended and where it is kept.
TEST_F (PagesTest, ABandLoadAsksBeforeItEndsARunningTake)
{
    auto& mc = makeWithChannels();
    auto memberName = [&]
    {
        auto* m = firstOfKind (mc.engine, MixerChannel::Kind::member);
        return m == nullptr ? juce::String() : m->name;
    };
    firstOfKind (mc.engine, MixerChannel::Kind::member)->setName ("Bob");
    getBandsFolder().createDirectory();
    ASSERT_TRUE (mc.engine.saveBandFile (getBandsFolder().getChildFile ("line-up.band")));

    // A take for "入力 1" to play back, long enough that it is still playing
    // when the question has been answered on a busy machine (a take that ends
    // meanwhile stops the playback by itself).
    const auto played = getRecordingsRoot().getChildFile ("2026-01-01_00-00-00");
    {
        played.createDirectory();
        juce::WavAudioFormat wav;
        auto file = played.getChildFile (utf8 ("01_入力_1.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(),
                                                                              48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> second (2, 48000);
        second.clear();
        for (int seconds = 0; seconds < 60; ++seconds)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples()));
    }

    struct Case { const char* what; bool record; const char* asks; };
    const Case cases[] = {
        { "recording", true,  "録音中です" },
        { "playing",   false, "再生中です" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        firstOfKind (mc.engine, MixerChannel::Kind::member)->setName ("Carol");
        mc.refreshBandPage();
        ASSERT_EQ (mc.bandPage->items.size(), 3);
        ASSERT_TRUE (c.record ? mc.engine.startRecording() : mc.engine.startPlayback (played)) << mc.engine.transportStatus;
        const auto take = c.record ? mc.engine.currentTakeFolder : played;
        auto running = [&] { return c.record ? mc.engine.recording : mc.engine.playing; };

        // No: the take runs on and the line-up stays.
        mc.bandPage->items[2]->button.triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
        EXPECT_TRUE (topAlertText().contains (utf8 (c.asks))) << topAlertText();
        if (c.record)
            screenshotTopModal ("band-load-while-recording.png");
        ASSERT_TRUE (testsupport::answerTopModal (utf8 ("キャンセル")));
        testsupport::pumpFor (30);
        EXPECT_TRUE (running());
        EXPECT_EQ (memberName(), "Carol");

        // Yes: the band loads, the take has ended, and the notice says where it is.
        mc.bandPage->items[2]->button.triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
        ASSERT_TRUE (testsupport::answerTopModal (utf8 ("読み込む")));
        testsupport::pumpFor (60);
        EXPECT_FALSE (running());
        EXPECT_EQ (memberName(), "Bob");
        EXPECT_EQ (testsupport::topModalComponent(), nullptr);
        EXPECT_TRUE (mc.engineNotice.getText().contains (take.getFullPathName())) << mc.engineNotice.getText();
        EXPECT_TRUE (mc.engineNotice.isVisible());
    }

    // Nothing runs: the band loads without a question.
    firstOfKind (mc.engine, MixerChannel::Kind::member)->setName ("Carol");
    mc.bandPage->items[2]->button.triggerClick();
    testsupport::pumpFor (30);
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    EXPECT_EQ (memberName(), "Bob");
}

TEST_F (PagesTest, BandLoadRestoresTheBandAndRefreshesOnlyFromTheChooser)
{
    auto& mc = makeWithChannels();
    auto* member = firstOfKind (mc.engine, MixerChannel::Kind::member);
    ASSERT_NE (member, nullptr);
    member->setName ("Bob");
    const auto band = getBandsFolder().getChildFile ("line-up.band");
    getBandsFolder().createDirectory();
    ASSERT_TRUE (mc.engine.saveBandFile (band));

    auto memberName = [&]
    {
        auto* m = firstOfKind (mc.engine, MixerChannel::Kind::member);
        return m == nullptr ? juce::String() : m->name;
    };
    firstOfKind (mc.engine, MixerChannel::Kind::member)->setName ("Carol");
    mc.refreshBandPage();
    ASSERT_EQ (mc.bandPage->items.size(), 3);

    // Nothing to load: nothing happens.
    for (const auto& nothing : { juce::File(), getBandsFolder().getChildFile ("gone.band"), getBandsFolder() })
    {
        mc.onBandLoadFileChosen (nothing);
        EXPECT_EQ (memberName(), "Carol");
        EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    }

    // A saved row loads the band; the list stays as it was.
    writeBand ("later.band", -10);
    mc.bandPage->items[2]->button.triggerClick();
    testsupport::pumpFor (30);
    EXPECT_EQ (memberName(), "Bob");
    EXPECT_EQ (mc.bandPage->items.size(), 3);

    // From the chooser the band loads and the list is rebuilt.
    firstOfKind (mc.engine, MixerChannel::Kind::member)->setName ("Carol");
    mc.onBandLoadFileChosen (band);
    EXPECT_EQ (memberName(), "Bob");
    EXPECT_TRUE (rowTexts (*mc.bandPage).contains ("later"));

    // A file that is no band says so and changes nothing.
    const auto damaged = getBandsFolder().getChildFile ("damaged.band");
    damaged.replaceWithText ("<not");
    mc.onBandLoadFileChosen (damaged);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    EXPECT_TRUE (topAlertText().contains (utf8 ("バンド"))) << topAlertText();
    mc.dismissModalComponents();
    EXPECT_EQ (memberName(), "Bob");

    mc.bandLoadButton.onClick();   // the chooser is kept by the main component
    EXPECT_NE (mc.bandFileChooser, nullptr);
}

// What nobody sees does not refresh: the views of a hidden page (the strips,
// their meters, the master bar's meter, the record panel, the stage view) keep
// their timers stopped and start them when their page shows; a window that
// is hidden stops them all.
TEST_F (PagesTest, OnlyTheViewsOfTheShownPageRefresh)
{
    auto& mc = makeWithChannels (2);
    mc.setVisible (true);
    mc.addToDesktop (0);
    testsupport::pumpFor (100);
    ASSERT_FALSE (mc.strips.isEmpty());
    ASSERT_NE (mc.stageView, nullptr);
    ASSERT_NE (mc.recordPanel, nullptr);
    ASSERT_NE (mc.masterBar, nullptr);

    struct Expected { int page; bool mix, stage; };
    for (const auto& c : { Expected { MainComponent::session, false, false }, Expected { MainComponent::mix, true, false },
                           Expected { MainComponent::stage, false, true }, Expected { MainComponent::settings, false, false } })
    {
        if (mc.currentPage != c.page)
            mc.showPage (c.page);
        testsupport::pumpFor (50);
        const auto page = "page " + juce::String (c.page);
        for (auto* strip : mc.strips)
        {
            EXPECT_EQ (strip->isTimerRunning(), c.mix) << page << ", strip " << strip->getName();
            EXPECT_EQ (strip->meter.isTicking(), c.mix) << page << ", meter of " << strip->getName();
        }
        EXPECT_EQ (mc.masterBar->meter.isTicking(), c.mix) << page;
        EXPECT_EQ (mc.recordPanel->isTimerRunning(), c.mix) << page;
        EXPECT_EQ (mc.stageView->isTimerRunning(), c.stage) << page;
    }

    mc.showPage (MainComponent::mix);
    testsupport::pumpFor (50);
    mc.setVisible (false);
    testsupport::pumpFor (50);
    for (auto* strip : mc.strips)
        EXPECT_FALSE (strip->isTimerRunning() || strip->meter.isTicking()) << strip->getName();
    EXPECT_FALSE (mc.recordPanel->isTimerRunning());
}
