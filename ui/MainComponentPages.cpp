// The main component's band and settings pages, the actions they run and the
// tool dialogs and windows those actions open.
#include "ui/MainComponent.h"

#include "persistence/DockSettings.h"
#include "persistence/AppDataPaths.h"
#include "ui/ActionPage.h"
#include "ui/BandFiles.h"
#include "ui/StreamOutComponent.h"
#include "ui/TextWrapping.h"
#include "ui/ToolDialog.h"
#include "ui/plugins/OnScreenKeyboard.h"
#include "ui/plugins/VstFoldersComponent.h"

namespace
{
    // Wraps juce::String::fromUTF8 so that the Japanese literals below are read as UTF-8 and not
    // in the default narrow encoding.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Passed to bandfiles::findSavedBands, so the band page lists at most eight saved bands.
    constexpr int maxListedBands = 8;

    // A page row runs an action button's click callback, looked up at the
    // click: a button without one does nothing.
    std::function<void()> clickOf (juce::Button& button)
    {
        // Captures the button by reference. The action buttons are members declared before
        // bandPage and settingsPage, so the pages that hold these callbacks are destroyed first.
        return [&button]
        {
            // onClick is read at click time, not at build time, so a button wired after the page
            // was built still works. A button with no callback makes its row do nothing.
            if (button.onClick)
                button.onClick();
        };
    }
}

//==============================================================================
void MainComponent::createPages()
{
    // Only these six buttons are given callbacks here. Because clickOf looks up onClick at each
    // click, the order of this wiring and the page building does not matter.
    vstFoldersButton.onClick = [this] { onVstFoldersClicked(); };
    bandSaveButton.onClick = [this] { onBandSaveClicked(); };
    bandLoadButton.onClick = [this] { onBandLoadClicked(); };
    midiKeyboardButton.onClick = [this] { onMidiKeyboardClicked(); };
    streamOutputButton.onClick = [this] { onStreamOutputClicked(); };
    resetAllButton.onClick = [this] { onResetAllClicked(); };

    // Both pages start hidden (addChildComponent); layoutPages decides which one is visible.
    bandPage = std::make_unique<ActionPage>();
    settingsPage = std::make_unique<ActionPage>();
    addChildComponent (*bandPage);
    addChildComponent (*settingsPage);
    // Both builders return early while their page is null, so the pages must exist before these
    // calls.
    refreshBandPage();
    buildSettingsPage();
}

void MainComponent::layoutPages (int x, int width, int height, bool roomForPage)
{
    // Pairs each page with the Page value on which it is shown.
    for (auto [page, shownOn] : { std::pair { bandPage.get(), (int) band },
                                  std::pair { settingsPage.get(), (int) settings } })
    {
        if (page == nullptr)
            continue;
        // If roomForPage is false, both pages are hidden. With currentPage == band, only bandPage
        // is shown and placed. A hidden page keeps its old bounds.
        const bool shown = roomForPage && currentPage == shownOn;
        page->setVisible (shown);
        if (shown)
            page->setBounds (x, 0, width, height);
    }
}

void MainComponent::buildSettingsPage()
{
    if (settingsPage == nullptr)
        return;

    auto& page = *settingsPage;
    // Clearing first lets this method run again without adding the rows twice.
    page.clear();

    page.addHeader (utf8 ("オーディオ / VST"));
    // The row runs the same button callback that other callers of that button run, so both paths
    // share one action.
    page.addAction (utf8 ("オーディオ / MIDI 設定…"), utf8 ("入出力デバイス・サンプルレート・バッファ・MIDI 入力"),
                    clickOf (audioMidiButton));
    page.addAction (utf8 ("VST フォルダ設定…"), utf8 ("VST3 を探すフォルダの追加と再スキャン"),
                    clickOf (vstFoldersButton));

    page.addHeader (utf8 ("MIDI"));
    page.addAction (utf8 ("MIDI 鍵盤"), utf8 ("画面の鍵盤／PC キーで MIDI 楽器を演奏"), clickOf (midiKeyboardButton));
    page.addAction (utf8 ("MIDI スイッチ"), utf8 ("MIDI コントローラーのボタンに操作を割り当て"),
                    clickOf (midiSwitchButton));

    page.addHeader (utf8 ("配信"));
    page.addAction (utf8 ("配信出力（OBS 等へ）…"), utf8 ("ミックスを別の出力デバイスへ送る（配信ソフトで拾う）"),
                    clickOf (streamOutputButton));

    // The page is built inside the constructor, before the main window sets
    // the docking callbacks: they are looked up at each change.
    page.addHeader (utf8 ("SYNCROOM の窓"));
    // The current choice comes from readDockEnabled(). The chosen index is passed on unchanged as
    // the dock mode.
    page.addChoice (utf8 ("くっつけ方"),
                    utf8 ("MORVADE を SYNCROOM の窓の左に並べ、高さを合わせて追従（移動・前面・最小化が連動）"),
                    dockSettings::modeNames(), dockSettings::readDockEnabled(),
                    [this] (int mode)
                    {
                        if (onDockModeChanged)
                            onDockModeChanged (mode);
                    });
    // Seven entries, from index i to i * 2 pixels: 0, 2, 4, … 12 px.
    juce::StringArray overlaps;
    for (int i = 0; i <= 6; ++i)
        overlaps.add (juce::String (i * 2) + " px");
    // The stored overlap is turned back into an index by halving and clamping to 0..6. For
    // example, 7 gives 3 (6 px), 20 gives 10 and then 6 (12 px), and a negative value gives 0.
    page.addChoice (utf8 ("隙間の詰め"),
                    utf8 ("窓の間に隙間が見えるときは大きく（MORVADE を SYNCROOM にそのぶん重ねる）"),
                    overlaps, juce::jlimit (0, 6, dockSettings::readOverlap() / 2),
                    [this] (int index)
                    {
                        // Converts the index back to pixels: index 4 sends 8.
                        if (onDockOverlapChanged)
                            onDockOverlapChanged (index * 2);
                    });

    page.addHeader (utf8 ("リセット"));
    // This reset runs at once with no question, unlike the two resets below, which ask for
    // confirmation first.
    page.addAction (utf8 ("内蔵エフェクトを全部オフ"), utf8 ("全チャンネルのゲート／強調／コンプ／リバーブを 0 に戻す"),
                    [this] { engine.resetAllEffects(); });
    page.addAction (utf8 ("メンバーだけリセット…"),
                    utf8 ("メンバー各 CH の音量・PAN・ミュート・ディレイ・エフェクト・VST・アイコン・表示名を初期化"),
                    [this] { onMemberResetClicked(); });
    page.addAction (utf8 ("設定リセット…"), utf8 ("すべての設定を初期状態に戻す（元に戻せません）"),
                    clickOf (resetAllButton));

    page.resized();
}

void MainComponent::refreshBandPage()
{
    if (bandPage == nullptr)
        return;

    auto& page = *bandPage;
    page.clear();

    page.addHeader (utf8 ("バンド設定（.band ファイル）"));
    page.addAction (utf8 ("バンド設定を保存…"),
                    utf8 ("全チャンネルの VST・内蔵エフェクト・音量・PAN・名前・立ち位置をファイルに保存（Ctrl+S）"),
                    clickOf (bandSaveButton));
    page.addAction (utf8 ("バンド設定を読込…"), utf8 ("ファイルを選んで読み込む（Ctrl+O）"), clickOf (bandLoadButton));

    // Reads the saved band files from the bands folder on every refresh, capped at maxListedBands.
    const auto bands = bandfiles::findSavedBands (getBandsFolder(), maxListedBands);
    page.addHeader (utf8 ("保存済みのバンド（クリックで読込）"));
    if (bands.isEmpty())
    {
        // With no saved bands, a row with an empty callback stands in the list. It is disabled so
        // that it cannot be clicked.
        auto& placeholder = page.addAction (utf8 ("（まだありません）"),
                                            utf8 ("「バンド設定を保存…」で MORVADE Bands フォルダに保存すると、ここに並びます"),
                                            {});
        placeholder.button.setEnabled (false);
    }
    // Each row captures its file by value, so a click loads that file. onSavedBandClicked passes
    // refreshList false.
    for (const auto& file : bands)
        page.addAction (file.getFileNameWithoutExtension(), bandfiles::describeWriteTime (file),
                        [this, file] { onSavedBandClicked (file); });

    page.resized();
    // The row count changes the size of the band page. The main window is told only when that page
    // is the one shown and it has set onLayoutChanged.
    if (currentPage == band && onLayoutChanged)
        onLayoutChanged();
}

//==============================================================================
void MainComponent::onVstFoldersClicked()
{
    showVstFolderSettings();
}

void MainComponent::showVstFolderSettings()
{
    tooldialog::launch (std::make_unique<VstFoldersComponent> (*this, engine), utf8 ("SYNCROOM VST のセットアップ / VST フォルダ設定"), true);
}

void MainComponent::onMidiKeyboardClicked()
{
    showFloatingWindow (new OnScreenKeyboard (engine), utf8 ("MIDI鍵盤（クリック/PCキーで演奏）"));
}

void MainComponent::onStreamOutputClicked()
{
    tooldialog::launch (std::make_unique<StreamOutComponent> (engine), utf8 ("配信出力（OBS等へ）"), false);
}

//==============================================================================
void MainComponent::onBandSaveClicked()
{
    const auto folder = getBandsFolder();
    // Creates the folder so that the chooser can open in it. An empty File is not created.
    if (folder != juce::File() && ! folder.isDirectory())
        folder.createDirectory();

    // The chooser is kept in a member because an async juce::FileChooser must stay alive until its
    // callback has run. A new launch replaces the previous chooser.
    bandFileChooser = std::make_unique<juce::FileChooser> (utf8 ("バンド設定を保存"), folder, "*.band");
    bandFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                  [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                                  {
                                      // The SafePointer drops the result if the main component was
                                      // deleted while the dialog was open.
                                      if (safeThis != nullptr)
                                          safeThis->onBandSaveFileChosen (chooser.getResult());
                                  });
}

void MainComponent::onBandSaveFileChosen (const juce::File& chosen)
{
    // An empty File means no file was chosen.
    if (chosen == juce::File())
        return;

    // A name the band page could not list, or that Windows could not hold, is
    // refused before anything is written.
    const auto problem = bandfiles::problemWithBandName (chosen, getBandsFolder());
    if (problem.isNotEmpty())
    {
        textwrap::showMessage (juce::MessageBoxIconType::WarningIcon, utf8 ("バンド設定を保存"), problem, this);
        return;
    }

    // The chooser gives no overwrite warning, and the name may have gained
    // its extension here: an existing file is replaced only when the user says so.
    const auto target = bandfiles::withBandExtension (chosen);
    // A new name is saved at once, with no dialog.
    if (! target.exists())
    {
        saveBandTo (target);
        return;
    }

    textwrap::showOkCancel (juce::MessageBoxIconType::WarningIcon, utf8 ("バンド設定を保存"),
                            utf8 ("「") + target.getFileName() + utf8 ("」はすでにあります。上書きしますか？"),
                            utf8 ("上書きする"), utf8 ("キャンセル"), this,
                            [safeThis = juce::Component::SafePointer<MainComponent> (this), target] (int result)
                            {
                                // Only a result of 1 overwrites the file, and only while the
                                // component still exists.
                                if (safeThis != nullptr && result == 1)
                                    safeThis->saveBandTo (target);
                            });
}

void MainComponent::saveBandTo (const juce::File& file)
{
    // On failure, the full path is shown. The band page is refreshed either way.
    if (! engine.saveBandFile (file))
        textwrap::showMessage (juce::MessageBoxIconType::WarningIcon, utf8 ("バンド設定を保存"),
                               utf8 ("バンド設定を保存できませんでした:\n") + file.getFullPathName(), this);
    // Rebuilds the list so that a newly saved file appears there.
    refreshBandPage();
}

void MainComponent::onBandLoadClicked()
{
    bandFileChooser = std::make_unique<juce::FileChooser> (utf8 ("バンド設定を読み込み"), getBandsFolder(), "*.band");
    bandFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->onBandLoadFileChosen (chooser.getResult());
                                  });
}

void MainComponent::onBandLoadFileChosen (const juce::File& chosen)
{
    // Does nothing if the choice was cancelled or the chosen path is not an existing file.
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return;

    // true rebuilds the list after the load. A click on a listed band passes false, so the page is
    // not cleared while one of its own rows' callbacks is running.
    loadBand (chosen, true);
}

void MainComponent::onSavedBandClicked (const juce::File& bandFile)
{
    loadBand (bandFile, false);
}

void MainComponent::loadBand (const juce::File& bandFile, bool refreshList)
{
    // A band replaces every channel, so a take that records or plays ends with
    // the switch: the user decides first.
    if (engine.recording || engine.playing)
    {
        // If the engine both records and plays, the recording question is the one asked.
        const auto question = engine.recording
            ? utf8 ("録音中です。バンドを読み込むと録音を終了します（録音済みの部分は保存されます）。読み込みますか？")
            : utf8 ("テイクを再生中です。バンドを読み込むと再生を停止します。読み込みますか？");
        textwrap::showOkCancel (juce::MessageBoxIconType::QuestionIcon, utf8 ("バンド設定を読み込み"), question,
                                utf8 ("読み込む"), utf8 ("キャンセル"), this,
                                [safeThis = juce::Component::SafePointer<MainComponent> (this), bandFile, refreshList] (int result)
                                {
                                    if (safeThis != nullptr && result == 1)
                                        safeThis->loadBandNow (bandFile, refreshList);
                                });
        return;
    }
    // Neither recording nor playing, so the band loads at once.
    loadBandNow (bandFile, refreshList);
}

void MainComponent::loadBandNow (const juce::File& bandFile, bool refreshList)
{
    juce::String status;
    // The engine may fill status on failure. An empty status falls back to a generic message.
    const bool loaded = engine.loadBandFile (bandFile, status);
    // Stage settings are re-read only after a successful load.
    if (loaded)
        reloadStageSettings();   // the band brings its own stage files
    else
        textwrap::showMessage (juce::MessageBoxIconType::WarningIcon, utf8 ("バンド設定を読み込み"),
                               status.isNotEmpty() ? status : utf8 ("バンド設定を読み込めませんでした。"), this);

    // The list is rebuilt whether or not the load succeeded.
    if (refreshList)
        refreshBandPage();
}

//==============================================================================
void MainComponent::onMemberResetClicked()
{
    textwrap::showOkCancel (juce::MessageBoxIconType::WarningIcon, utf8 ("メンバーだけリセット"),
                            utf8 ("メンバー各CHの音量・PAN・ミュート・ディレイ・内蔵エフェクト・VST・アイコン・表示名を初期化します"
                                  "（自分の入力・モニターはそのまま）。\nよろしいですか？"),
                            utf8 ("リセットする"), utf8 ("キャンセル"), this,
                            [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result)
                            {
                                // The reset runs only on result 1 and only if the component still
                                // exists when the dialog answers.
                                if (safeThis != nullptr && result == 1)
                                    safeThis->engine.resetMembers();
                            });
}

void MainComponent::onResetAllClicked()
{
    textwrap::showOkCancel (juce::MessageBoxIconType::WarningIcon, utf8 ("設定をリセット"),
                            utf8 ("すべての設定（VSTフォルダ・音量・パン・追加チャンネル・部屋設定など）を初期状態に戻します。\n"
                                  "この操作は元に戻せません。よろしいですか？"),
                            utf8 ("リセットする"), utf8 ("キャンセル"), this,
                            [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result)
                            {
                                // As with the member reset, resetAllSettings runs only after
                                // confirmation and is guarded by the SafePointer.
                                if (safeThis != nullptr && result == 1)
                                    safeThis->engine.resetAllSettings();
                            });
}
