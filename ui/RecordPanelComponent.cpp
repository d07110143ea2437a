/*
 * Drives the engine's transport and manages the take folders on disk from one panel. Button
 * handlers read the engine's recording and playing flags, call its start and stop methods and then
 * updateTransportButtons. timerCallback, run by the ticking helper, ends a finished playback and
 * refreshes the buttons, the clock and the seek slider. The list rows come from takeFolders, which
 * refreshTakeList reads anew from the recordings root, while selectedFolder keeps the user's
 * choice by folder. Actions answered later in a dialog or menu go through SafePointer callbacks
 * and check again whether the take has become busy.
 */
#include "ui/RecordPanelComponent.h"

#include "io/TakeFiles.h"

#include "persistence/AppDataPaths.h"
#include "persistence/SessionDocument.h"

namespace
{
    // Literals are UTF-8 encoded; fromUTF8 keeps their multi-byte characters instead of reading
    // each byte as one character.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    void setupHintLabel (juce::Label& label, const char* text)
    {
        label.setText (utf8 (text), juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (juce::Font (12.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    }

    // Takes the text after the last backslash and then after the last slash, so either path style
    // works; a folder at C:\rec\take1 gives take1.
    juce::String folderName (const juce::File& folder)
    {
        return folder.getFullPathName().fromLastOccurrenceOf ("\\", false, false)
                                       .fromLastOccurrenceOf ("/", false, false);
    }

    using SafePanel = juce::Component::SafePointer<RecordPanelComponent>;
}

// The list box gets this panel as its model, so its rows come from takeFolders; the checkboxes and
// the rollback button start from the engine's current flags.
RecordPanelComponent::RecordPanelComponent (AudioEngine& audioEngine)
    : engine (audioEngine),
      takeList ({}, this)
{
    timeLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    timeLabel.setJustificationType (juce::Justification::centred);
    timeLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    takeListLabel.setText (utf8 ("録音したテイク（ダブルクリックでフォルダを開く）"), juce::dontSendNotification);
    takeListLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    setupHintLabel (recordHint, "RECがオンのチャンネルを録音");
    setupHintLabel (playHint, "再生中も各CHの音量・VSTを調整可");

    recordButton.onClick = [this] { onRecordClicked(); };
    playButton.onClick = [this] { onPlayClicked(); };

    openFolderButton.setButtonText (utf8 ("保存フォルダを開く"));
    openFolderButton.onClick = [this] { onOpenFolderClicked(); };

    rollbackButton.setButtonText (utf8 ("ロールバック: 再生をSYNCROOMへ返す"));
    rollbackButton.setClickingTogglesState (true);
    // A click flips the toggle state first, and onRollbackToggled then copies the new state into
    // the engine.
    rollbackButton.setToggleState (engine.rollbackToSyncroom, juce::dontSendNotification);
    rollbackButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2e7d32));
    rollbackButton.onClick = [this] { onRollbackToggled(); };

    mixdownButton.setButtonText (utf8 ("選択テイクを1つのWAVに合成"));
    mixdownButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2f5fae));
    mixdownButton.onClick = [this] { onMixdownClicked(); };

    recordDryToggle.setButtonText (utf8 ("ドライも録音（VST前も保存）"));
    recordDryToggle.setToggleState (engine.recordDry, juce::dontSendNotification);
    recordDryToggle.setTooltip (utf8 ("ONにすると、VSTを挿したCHの“かける前”の音もテイクのDRYフォルダに保存します"));
    recordDryToggle.onClick = [this] { onRecordDryToggled(); };

    lockToRamToggle.setButtonText (utf8 ("再生をRAMに展開（Lock to RAM）"));
    lockToRamToggle.setToggleState (engine.playFromRam, juce::dontSendNotification);
    lockToRamToggle.setTooltip (utf8 ("ON（推奨）: 再生時にテイクをメモリへ丸ごと読み込みます。ディスクの読み込みが無くなるので、"
                                      "ASIOバッファを小さく詰めていても音がブツ切れしにくくなります（メモリを使用：ステレオ約23MB/分/トラック）。\n"
                                      "OFF: ディスクから少しずつ読みながら再生します。メモリ節約になりますが、"
                                      "バッファが小さいと音切れが出ることがあります（低メモリPCや長時間テイク向け）。"));
    lockToRamToggle.onClick = [this] { onLockToRamToggled(); };

    positionSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    positionSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // This 0..1 range holds only until playback starts; timerCallback then sets the range to the
    // playback length.
    positionSlider.setRange (0.0, 1.0, 0.001);
    positionSlider.onValueChange = [this] { onPositionChanged(); };

    takeList.setColour (juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    takeList.setMultipleSelectionEnabled (false);

    for (auto* child : std::initializer_list<juce::Component*> {
             &timeLabel, &takeListLabel, &recordHint, &playHint, &recordButton, &playButton, &openFolderButton,
             &rollbackButton, &mixdownButton, &recordDryToggle, &lockToRamToggle, &positionSlider, &takeList })
        addAndMakeVisible (child);

    refreshTakeList();
    updateTransportButtons();
}

RecordPanelComponent::~RecordPanelComponent()
{
    // The timer is stopped and the model detached first, so that no tick or row callback reaches
    // members that are being destroyed.
    stopTimer();
    takeList.setModel (nullptr);
}

//==============================================================================
void RecordPanelComponent::refreshTakeList()
{
    takeFolders = takefiles::listTakeFolders (getRecordingsRoot());

    // Sorted by folder name in descending order, which this panel treats as newest first.
    std::sort (takeFolders.begin(), takeFolders.end(), [] (const juce::File& a, const juce::File& b)
    {
        return folderName (a).compare (folderName (b)) > 0;
    });

    // The rows move when takes come and go; the user's choice stays on its folder.
    const auto keep = selectedFolder;
    // Changing rows and selecting can call back selectedRowsChanged, which rewrites
    // selectedFolder; keep holds the choice across those calls.
    takeList.updateContent();
    const int row = takeFolders.indexOf (keep);
    // The two trues scroll the row into view and drop any other selection.
    if (row >= 0)
        takeList.selectRow (row, true, true);
    else
        takeList.deselectAllRows();
    // Set again after the calls so the result does not depend on whether they notified: the kept
    // folder if it is still listed, otherwise none.
    selectedFolder = row >= 0 ? keep : juce::File();
    takeList.repaint();
}

void RecordPanelComponent::selectedRowsChanged (int lastRowSelected)
{
    // An out-of-range row, such as -1 when the selection is cleared, clears the remembered folder.
    selectedFolder = juce::isPositiveAndBelow (lastRowSelected, takeFolders.size()) ? takeFolders[lastRowSelected]
                                                                                   : juce::File();
}

juce::File RecordPanelComponent::chosenTake()
{
    // Reading the folders first keeps a take deleted outside the app from being returned from a
    // stale row.
    refreshTakeList();
    const int row = takeList.getSelectedRow();
    if (juce::isPositiveAndBelow (row, takeFolders.size()))
        return takeFolders[row];
    return takeFolders.isEmpty() ? juce::File() : takeFolders.getFirst();
}

void RecordPanelComponent::updateTransportButtons()
{
    const bool recording = engine.recording;
    const bool playing = engine.playing;

    recordButton.setButtonText (utf8 (recording ? "■ 停止" : "● 録音"));
    recordButton.setColour (juce::TextButton::buttonColourId, juce::Colour (recording ? 0xffb02020 : 0xff3a3f48));
    // Each transport button is disabled while the other transport runs, so this panel starts only
    // one of them at a time.
    recordButton.setEnabled (! playing);

    playButton.setButtonText (utf8 (playing ? "■ 停止" : "▶ 再生"));
    playButton.setColour (juce::TextButton::buttonColourId, juce::Colour (playing ? 0xff2e7d32 : 0xff3a3f48));
    playButton.setEnabled (! recording);
}

//==============================================================================
void RecordPanelComponent::onRecordClicked()
{
    const bool wasRecording = engine.recording;
    bool ok = true;
    if (wasRecording)
    {
        // Stopping finishes a take folder, so the list is read anew to show it.
        ok = engine.stopRecording();
        refreshTakeList();
    }
    else if (! engine.playing)   // the engine's flag now, not the button's last state
    {
        ok = engine.startRecording();
    }
    updateTransportButtons();

    // A failure without status text shows no message.
    if (! ok && engine.transportStatus.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                utf8 (wasRecording ? "録音の停止" : "録音の開始"),
                                                engine.transportStatus, {}, this);
}

void RecordPanelComponent::onPlayClicked()
{
    if (engine.playing)
    {
        engine.stopPlayback();
        updateTransportButtons();
        return;
    }

    // While recording there is nothing to play: an empty File is not a directory, so the check
    // below only refreshes the buttons.
    const auto take = engine.recording ? juce::File() : chosenTake();
    if (! take.isDirectory())
    {
        updateTransportButtons();
        return;
    }

    const auto names = engine.findTakeFiles (take);
    // No names means no question: playback starts at once, as if the user had chosen the second
    // button (result 0).
    if (names.isEmpty())
    {
        onMissingChannelsAnswered (0, take, {});
        return;
    }

    // The box is asynchronous and the panel can be deleted before it is answered; the SafePointer
    // then turns the answer into a no-op.
    SafePanel safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, utf8 ("チャンネルを追加しますか？"),
                                        utf8 ("この録音には、今は無いチャンネルがあります：\n") + names.joinIntoString (utf8 ("、"))
                                            + utf8 ("\n\n追加して再生すると、これらのテイクも鳴らせます。"),
                                        utf8 ("追加して再生"), utf8 ("そのまま再生"), this,
                                        juce::ModalCallbackFunction::create ([safeThis, take, names] (int result)
                                        {
                                            if (safeThis != nullptr)
                                                safeThis->onMissingChannelsAnswered (result, take, names);
                                        }));
}

void RecordPanelComponent::onMissingChannelsAnswered (int result, const juce::File& take, const juce::StringArray& names)
{
    // A take started elsewhere while the question was open plays on.
    if (engine.recording || engine.playing)
    {
        updateTransportButtons();
        return;
    }

    juce::String notAdded;
    if (result == 1 && ! names.isEmpty())
    {
        // addInputChannels returns how many it added, and the shortfall is reported; 3 names with
        // 2 added reports 1, followed by the channel-limit text.
        const int added = engine.addInputChannels (names);
        if (added < names.size())
            notAdded = juce::String (names.size() - added) + utf8 (" 個のチャンネルを追加できませんでした。")
                       + sessiondoc::channelLimitMessage();
    }

    // Playback starts even when some channels could not be added; both problems then share one
    // message box.
    const bool ok = engine.startPlayback (take);
    updateTransportButtons();
    if (notAdded.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("再生"),
                                                notAdded + (ok ? juce::String() : "\n" + engine.transportStatus), {}, this);
    else if (! ok && engine.transportStatus.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("再生"),
                                                engine.transportStatus, {}, this);
}

void RecordPanelComponent::onPositionChanged()
{
    // Only a drag by the user seeks: timerCallback sets the value without notification, and the
    // mouse check keeps other value changes from moving playback.
    if (engine.playing && positionSlider.isMouseButtonDown())
        engine.setPlaybackPosition (positionSlider.getValue());
}

void RecordPanelComponent::onRollbackToggled()
{
    engine.rollbackToSyncroom = rollbackButton.getToggleState();
    // The engine's routing depends on this flag, so its connections are rebuilt at once.
    engine.rebuildConnections();
}

void RecordPanelComponent::onRecordDryToggled()
{
    engine.recordDry = recordDryToggle.getToggleState();
}

void RecordPanelComponent::onLockToRamToggled()
{
    engine.setPlayFromRam (lockToRamToggle.getToggleState());
}

void RecordPanelComponent::onMixdownClicked()
{
    const auto take = chosenTake();
    if (take.isDirectory())
        mixdownTake (take);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, utf8 ("合成"),
                                                utf8 ("合成するテイクを一覧から選んでください。"), {}, this);
}

void RecordPanelComponent::onOpenFolderClicked()
{
    // The recordings root is created on first use so that the button works before any take exists;
    // if creating it fails, nothing opens.
    const auto root = getRecordingsRoot();
    if (! root.isDirectory())
        root.createDirectory();
    if (root.isDirectory())
        root.startAsProcess();
}

//==============================================================================
bool RecordPanelComponent::isBusyTake (const juce::File& take) const
{
    // A take counts as busy only while its own transport runs, matched by folder.
    return (engine.recording && take == engine.currentTakeFolder)
        || (engine.playing && take == engine.playingTakeFolder);
}

bool RecordPanelComponent::refuseBusyTake (const juce::File& take, const juce::String& title)
{
    if (! isBusyTake (take))
        return false;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title,
                                            utf8 (engine.recording ? "録音中のテイクです。録音を止めてからにしてください。"
                                                                   : "再生中のテイクです。再生を止めてからにしてください。"),
                                            {}, this);
    return true;
}

void RecordPanelComponent::mixdownTake (const juce::File& takeFolder)
{
    if (refuseBusyTake (takeFolder, utf8 ("合成できません")))
        return;

    juce::String error;
    // The engine returns the written file, or an empty File with error filled in; a file that does
    // not exist also counts as failure, with a generic message when error is empty.
    const auto file = engine.mixdownTake (takeFolder, error);
    if (file == juce::File() || ! file.existsAsFile())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("合成できません"),
                                                error.isNotEmpty() ? error : utf8 ("不明なエラー"), {}, this);
        return;
    }

    // The list is read anew after a successful write, in case the write changed the recordings
    // folder.
    refreshTakeList();
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, utf8 ("合成しました"),
                                        utf8 ("1つの WAV に書き出しました:\n") + folderName (file)
                                            + utf8 ("\n（各CHの音量・パン・VST・ディレイ反映済み）\n\nフォルダを開きますか？"),
                                        utf8 ("フォルダを開く"), utf8 ("閉じる"), this,
                                        juce::ModalCallbackFunction::create ([file] (int result)
                                        {
                                            if (result == 1)
                                                file.revealToUser();
                                        }));
}

juce::PopupMenu RecordPanelComponent::createTakeMenu (const juce::File& take) const
{
    // Mixdown and delete are greyed out for a busy take; opening its folder stays allowed.
    const bool busy = isBusyTake (take);
    juce::PopupMenu menu;
    menu.addItem (openFolder, utf8 ("フォルダを開く"));
    menu.addItem (mixdown, utf8 ("1つのWAVに合成"), ! busy);
    menu.addItem (deleteTake, utf8 ("このテイクを削除"), ! busy);
    return menu;
}

void RecordPanelComponent::onTakeMenuResult (int result, const juce::File& take)
{
    // Results are TakeMenuItem ids; a dismissed menu gives 0, which matches none of them.
    if (result == openFolder)
    {
        if (take.isDirectory())
            take.startAsProcess();
    }
    else if (result == mixdown)
    {
        mixdownTake (take);
    }
    else if (result == deleteTake)
    {
        // Checked before asking, and again in onDeleteTakeConfirmed once the answer comes.
        if (refuseBusyTake (take, utf8 ("テイクを削除")))
            return;
        SafePanel safeThis (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, utf8 ("テイクを削除"),
                                            utf8 ("「") + folderName (take)
                                                + utf8 ("」の録音ファイルをすべて削除します。元に戻せません。よろしいですか？"),
                                            utf8 ("削除する"), utf8 ("キャンセル"), this,
                                            juce::ModalCallbackFunction::create ([safeThis, take] (int answer)
                                            {
                                                if (safeThis != nullptr)
                                                    safeThis->onDeleteTakeConfirmed (answer, take);
                                            }));
    }
}

void RecordPanelComponent::onDeleteTakeConfirmed (int result, const juce::File& take)
{
    if (result != 1)
        return;
    // The take may have started recording or playing while the box was open.
    if (refuseBusyTake (take, utf8 ("テイクを削除")))
        return;

    // Links inside the take are removed as links: what they point at, perhaps
    // outside the take, is left alone.
    const bool deleted = ! take.exists() || take.deleteRecursively (false);
    // A take that is already gone counts as deleted; the list is read anew either way, so a
    // removed folder's row goes away.
    refreshTakeList();
    if (! deleted)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("テイクを削除"),
                                                utf8 ("「") + folderName (take) + utf8 ("」を削除できませんでした。"),
                                                {}, this);
}

//==============================================================================
void RecordPanelComponent::timerCallback()
{
    // A playback that reached its end is stopped here, which is why the ticking must also run
    // while playing with the panel hidden.
    if (engine.playing && engine.isPlaybackFinished())
        engine.stopPlayback();

    updateTransportButtons();

    juce::int64 seconds = 0;
    if (engine.recording)
    {
        // Recording time is wall-clock time since the start stamp; 125,400 ms gives 125 s, shown
        // as 02:05.
        seconds = (juce::Time::currentTimeMillis() - engine.recordStartMs) / 1000;
        positionSlider.setEnabled (false);
    }
    else if (engine.playing)
    {
        // The position in seconds is truncated toward zero for the clock.
        seconds = (juce::int64) engine.getPlaybackPosition();
        positionSlider.setEnabled (true);
        const double length = engine.getPlaybackLength();
        // The range is reset only when the length differs by more than 0.01, so an unchanged
        // length does not reset the slider on every tick.
        if (length > 0.0 && std::abs (length - positionSlider.getMaximum()) > 0.01)
            positionSlider.setRange (0.0, length, 0.01);
        // While the thumb is held the engine's position is not written back, so it does not jump
        // away from under a drag.
        if (! positionSlider.isMouseButtonDown())
            positionSlider.setValue (engine.getPlaybackPosition(), juce::dontSendNotification);
    }
    else
    {
        positionSlider.setEnabled (false);
        positionSlider.setValue (0.0, juce::dontSendNotification);
    }

    // Clamped at zero so a clock step backwards cannot show a negative time; minutes do not wrap,
    // so 3725 s shows 62:05.
    seconds = juce::jmax ((juce::int64) 0, seconds);
    timeLabel.setText (juce::String::formatted ("%02d:%02d", (int) (seconds / 60), (int) (seconds % 60)),
                       juce::dontSendNotification);
}

//==============================================================================
void RecordPanelComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff20242c));
    g.setColour (juce::Colours::black);
    // A 2-px black strip on the left edge, narrower when the panel itself is narrower.
    g.fillRect (0, 0, juce::jmin (2, getWidth()), getHeight());
}

void RecordPanelComponent::resized()
{
    auto r = getLocalBounds().reduced (10);
    // Each call cuts the next h pixels off the top of r; a nullptr component leaves that strip as
    // a gap.
    auto top = [&r] (juce::Component* c, int h)
    {
        auto slice = r.removeFromTop (h);
        if (c != nullptr)
            c->setBounds (slice);
    };

    top (&recordButton, 40);
    top (&recordHint, 15);
    top (nullptr, 2);
    top (&recordDryToggle, 22);
    top (nullptr, 2);
    top (&lockToRamToggle, 22);
    top (nullptr, 4);
    top (&playButton, 36);
    top (&playHint, 15);
    top (nullptr, 6);
    top (&positionSlider, 22);
    top (nullptr, 2);
    top (&timeLabel, 24);
    top (nullptr, 6);
    top (&rollbackButton, 32);
    top (nullptr, 10);

    // The two bottom buttons are cut from the bottom, so the take list gets whatever height is
    // left over.
    openFolderButton.setBounds (r.removeFromBottom (30));
    r.removeFromBottom (6);
    mixdownButton.setBounds (r.removeFromBottom (30));
    r.removeFromBottom (8);

    takeListLabel.setBounds (r.removeFromTop (36));
    takeList.setBounds (r);
}

//==============================================================================
int RecordPanelComponent::getNumRows()
{
    return takeFolders.size();
}

void RecordPanelComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list can ask for rows beyond takeFolders, for example while it is being refreshed; those
    // are left blank.
    if (! juce::isPositiveAndBelow (row, takeFolders.size()))
        return;
    if (selected)
        g.fillAll (juce::Colour (0xff00008b));
    g.setColour (juce::Colours::white);
    g.drawText (folderName (takeFolders[row]), 6, 0, juce::jmax (0, width - 12), height,
                juce::Justification::centredLeft, true);
}

void RecordPanelComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // Only a right click on a real row opens the menu; a left click keeps the ListBox's normal
    // selection.
    if (! e.mods.isRightButtonDown() || ! juce::isPositiveAndBelow (row, takeFolders.size()))
        return;

    const auto take = takeFolders[row];
    SafePanel safeThis (this);
    // The take is captured by value, so a refresh while the menu is open cannot change which
    // folder the answer acts on.
    createTakeMenu (take).showMenuAsync (juce::PopupMenu::Options(), [safeThis, take] (int result)
    {
        if (safeThis != nullptr)
            safeThis->onTakeMenuResult (result, take);
    });
}

void RecordPanelComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Opens the folder only if it still exists on disk.
    if (juce::isPositiveAndBelow (row, takeFolders.size()) && takeFolders[row].isDirectory())
        takeFolders[row].startAsProcess();
}
