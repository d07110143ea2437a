/*
 * Builds and maintains the session panel. The constructor puts rowContainer into the viewport,
 * sets up the bottom-bar buttons and the two add buttons, then builds the rows. rebuildRows makes
 * one SessionRow per audio-input or MIDI-instrument channel and restores the selection, and
 * removeRowsOf drops rows ahead of their channels. applySelection expands the chosen row and
 * records its channel and index. resized places the bottom bar and the viewport, and layoutRows
 * stacks the rows, then the add buttons, and sizes rowContainer to fit. timerCallback, run through
 * the RunWhileShowing member, refreshes the record, loopback and add buttons and every row.
 */
#include "ui/SessionPanelComponent.h"

#include "persistence/SessionDocument.h"
#include "ui/MainComponent.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Channels of any other kind in engine.channels get no row.
    bool isSessionRowKind (int kind)
    {
        return kind == (int) MixerChannel::Kind::audioInput || kind == (int) MixerChannel::Kind::midiInstrument;
    }

    // Pads to at least two digits: 5 gives "05", while 123 stays "123".
    juce::String twoDigits (juce::int64 n)
    {
        return juce::String (n).paddedLeft ('0', 2);
    }
}

SessionPanelComponent::SessionPanelComponent (MainComponent& main, AudioEngine& audioEngine)
    : mainComponent (main), engine (audioEngine)
{
    // false: the viewport does not own rowContainer, which is a member of this panel.
    viewport.setViewedComponent (&rowContainer, false);
    // Vertical scroll bar only; rows always take the viewport's full visible width.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    recButton.setComponentID ("rec");
    recButton.setName ("rec");
    recButton.setTooltip (utf8 ("録音の開始／停止（RECがオンの入力を録音）"));
    recButton.onClick = [this] { onRecordClicked(); };
    addAndMakeVisible (recButton);

    loopbackButton.setName ("loopback");
    loopbackButton.setTooltip (utf8 ("デスクトップの音（YouTube など）を SYNCROOM の相手に送る（ON の間だけ。自分には二重に聞こえません）"));
    loopbackButton.onClick = [this] { onLoopbackClicked(); };
    addAndMakeVisible (loopbackButton);

    addAudioInputButton.setButtonText (utf8 ("＋ 音声入力"));
    // At the channel limit the buttons are disabled (timerCallback); a click
    // that still gets through is answered with the limit.
    addAudioInputButton.onClick = [this] { if (engine.addAudioInputChannel() == nullptr) showChannelLimit(); };
    addMidiInstrumentButton.setButtonText (utf8 ("＋ MIDI楽器"));
    addMidiInstrumentButton.onClick = [this] { if (engine.addMidiInstrumentChannel() == nullptr) showChannelLimit(); };
    for (auto* button : { &addAudioInputButton, &addMidiInstrumentButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::white);
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff1e2350));
        rowContainer.addAndMakeVisible (button);
    }

    // Building the rows and setting the add buttons here makes the panel correct before the first
    // timer tick.
    rebuildRows();
    updateAddButtons();
}

SessionPanelComponent::~SessionPanelComponent()
{
    stopTimer();
    rows.clear();
    onRecord = nullptr;
    onLayoutChanged = nullptr;
}

//==============================================================================
void SessionPanelComponent::rebuildRows()
{
    // One row with an open name editor is enough to postpone the whole rebuild; onRowNameEditEnded
    // picks it up later.
    for (auto* row : rows)
    {
        if (row->isEditingName())
        {
            rebuildPending = true;
            return;
        }
    }
    rebuildPending = false;

    // Clearing the OwnedArray deletes the old rows, which also takes them out of rowContainer.
    rows.clear();
    for (auto* channel : engine.channels)
    {
        if (channel == nullptr || ! isSessionRowKind (channel->kind))
            continue;
        auto* row = new SessionRow (mainComponent, engine, *channel);
        // Capturing the row pointer is sound because the row owns this callback and dies with it.
        row->onClick = [this, row] { selectRow (*row); };
        row->onNameEditEnded = [this] { onRowNameEditEnded(); };
        rowContainer.addAndMakeVisible (row);
        rows.add (row);
    }

    // The same channel record first; its index only when the record is gone
    // (the last match, as the index is not unique); else the first row.
    SessionRow* selected = nullptr;
    // A live weak reference finds its row even when the channel's index has changed.
    for (auto* row : rows)
        if (selectedChannel != nullptr && row->channel == selectedChannel)
            selected = row;
    if (selected == nullptr && selectedChannel == nullptr)
        for (auto* row : rows)
            if (row->channel->index == selectedChannelId)
                selected = row;
    // With no rows getFirst gives nullptr; applySelection then collapses nothing and keeps the
    // stored channel and index.
    if (selected == nullptr)
        selected = rows.getFirst();

    applySelection (selected);
    updateRecordButton();
    // resized also runs layoutRows, which sizes rowContainer for the new rows.
    resized();
}

void SessionPanelComponent::removeRowsOf (const juce::Array<MixerChannel*>& channelsGoing)
{
    bool selectedGoes = false;
    bool any = false;
    // Walking backwards keeps the indices of rows not yet visited valid when one is removed.
    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows.getUnchecked (i);
        if (channelsGoing.contains (row->channel.get()))
        {
            // Only the selected row is expanded (applySelection), so an expanded row going means
            // the selection goes.
            selectedGoes = selectedGoes || row->expanded;
            // remove deletes the row, because rows owns its elements.
            rows.remove (i);
            any = true;
        }
    }
    if (! any)
        return;

    if (selectedGoes)
    {
        // Once the channel is gone its index may name another channel; the
        // first row takes the selection unless no row is left.
        if (! rows.isEmpty())
            applySelection (rows.getFirst());
        else
            selectedChannel = nullptr;
    }
    // Only the stacking changes here; onLayoutChanged is not called.
    layoutRows();
}

void SessionPanelComponent::applySelection (SessionRow* selected)
{
    // At most one row ends expanded: the selected one, or none for nullptr.
    for (auto* row : rows)
        row->setExpanded (row == selected);
    if (selected != nullptr)
    {
        selectedChannel = selected->channel;
        selectedChannelId = selected->channel->index;
    }
}

void SessionPanelComponent::selectRow (SessionRow& row)
{
    // A row whose channel record is gone cannot be selected.
    if (row.channel == nullptr)
        return;
    applySelection (&row);
    layoutRows();
    // Expanding one row and collapsing another changes getPreferredHeight, so the owner is told.
    if (onLayoutChanged)
        onLayoutChanged();
}

void SessionPanelComponent::onRowNameEditEnded()
{
    // Without a postponed rebuild, closing the editor needs nothing more.
    if (! rebuildPending)
        return;
    // The editor's row may be the one handling this: rebuild after it returns.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<SessionPanelComponent> (this)]
    {
        // The panel may have been deleted, or another rebuild may already have cleared the flag,
        // before this posted call runs; if some row is still editing, rebuildRows postpones again.
        if (safeThis != nullptr && safeThis->rebuildPending)
        {
            safeThis->rebuildRows();
            if (safeThis->onLayoutChanged)
                safeThis->onLayoutChanged();
        }
    });
}

//==============================================================================
int SessionPanelComponent::getPreferredHeight() const
{
    // Margins, add buttons and bottom bar: with no rows 6 + 26 + 6 + 72 + 10 = 120; each row adds
    // its height plus 6.
    int height = 6 + addButtonHeight + rowGap + bottomBarHeight + 10;
    for (auto* row : rows)
        height += (row->expanded ? SessionRow::expandedHeight : SessionRow::collapsedHeight) + rowGap;
    return height;
}

void SessionPanelComponent::resized()
{
    // 6 px margin on each side.
    const int w = juce::jmax (0, getWidth() - 12);
    const int x = 6;

    auto area = getLocalBounds();
    area.removeFromTop (6);
    area.removeFromBottom (10);
    const auto bar = area.removeFromBottom (bottomBarHeight);

    // Loopback and record share the bar around a 6 px gap: w = 288 gives 141 and 141.
    const int loopbackWidth = juce::jmin (w, (w - 6) / 2);
    loopbackButton.setBounds (x, bar.getY(), juce::jmax (0, loopbackWidth), bar.getHeight());
    recButton.setBounds (x + loopbackWidth + 6, bar.getY(), juce::jmax (0, w - loopbackWidth - 6), bar.getHeight());

    // The viewport runs from 6 px down to rowGap above the bottom bar.
    viewport.setBounds (x, 6, w, juce::jmax (0, area.getHeight() - rowGap));
    layoutRows();
}

void SessionPanelComponent::layoutRows()
{
    // The visible width leaves out the scroll bar; the 100 px floor keeps rows laid out when the
    // viewport is very narrow.
    const int w = juce::jmax (100, viewport.getMaximumVisibleWidth());
    int y = 0;
    for (auto* row : rows)
    {
        const int h = row->expanded ? SessionRow::expandedHeight : SessionRow::collapsedHeight;
        row->setBounds (0, y, w, h);
        y += h + rowGap;
    }

    // The add buttons split the width like the bottom bar, with a 6 px gap.
    const int left = (w - 6) / 2;
    addAudioInputButton.setBounds (0, y, left, addButtonHeight);
    addMidiInstrumentButton.setBounds (left + 6, y, w - left - 6, addButtonHeight);
    // rowContainer is as tall as the stacked rows plus the add buttons, so the viewport scrolls
    // when they do not fit.
    rowContainer.setSize (w, juce::jmax (1, y + addButtonHeight));
}

//==============================================================================
void SessionPanelComponent::updateRecordButton()
{
    // When not recording, the last shown time stays on the button.
    juce::String timeText = recButton.timeText;
    if (engine.recording)
    {
        // Whole seconds since the start: 125000 ms gives 125 s, shown as "02:05".
        const auto s = (juce::Time::currentTimeMillis() - engine.recordStartMs) / 1000;
        timeText = twoDigits (s / 60) + ":" + twoDigits (s % 60);
    }
    // Drawn again only when what it shows changed (the enabled state repaints by itself).
    if (recButton.recording != engine.recording || recButton.timeText != timeText)
    {
        recButton.recording = engine.recording;
        recButton.timeText = timeText;
        recButton.repaint();
    }
    // Recording cannot be started or stopped from here while the engine is playing.
    recButton.setEnabled (! engine.playing);
}

void SessionPanelComponent::updateLoopbackButton()
{
    const bool sending = engine.desktopLoopbackEnabled;
    // Capture counts as active only while sending is on; running is an atomic that is loaded here.
    const bool active = sending && engine.loopbackCapture.running.load();
    if (sending != loopbackButton.sending || active != loopbackButton.captureActive)
    {
        loopbackButton.sending = sending;
        loopbackButton.captureActive = active;
        loopbackButton.repaint();
    }
}

void SessionPanelComponent::onRecordClicked()
{
    if (onRecord)
        onRecord();
    // Updates at once rather than waiting for the next tick.
    updateRecordButton();
}

void SessionPanelComponent::showChannelLimit()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8 ("チャンネルを追加"),
                                            sessiondoc::channelLimitMessage(), {}, this);
}

void SessionPanelComponent::updateAddButtons()
{
    // One room check covers both kinds of channel.
    const bool room = engine.canAddChannel();
    for (auto* button : { &addAudioInputButton, &addMidiInstrumentButton })
    {
        button->setEnabled (room);
        // The tooltip carries the limit message only while the buttons are disabled.
        button->setTooltip (room ? juce::String() : sessiondoc::channelLimitMessage());
    }
}

void SessionPanelComponent::onLoopbackClicked()
{
    // The click toggles the engine's current setting.
    const bool on = ! engine.desktopLoopbackEnabled;
    // The device type is known once the device has opened.
    if (on)
        engine.completeDeviceOpening();

    // The notice appears at most once per panel, only when turning sending on with a device type
    // other than the one checked here.
    if (on && ! loopbackNoticeShown && engine.deviceManager.getCurrentAudioDeviceType() != "ASIO")
    {
        loopbackNoticeShown = true;
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::InfoIcon, utf8 ("デスクトップ音の送信"),
            utf8 ("出力デバイスが ASIO ではないため、MORVADE 自身のモニター音（メンバーの声など）もデスクトップ音として送られ、相手にエコーが返る可能性があります。\n"
                  "YouTube などを流す間だけ ON にしてください。"));
    }

    // The message box is asynchronous, so the setting applies at once, whether or not a notice was
    // shown.
    engine.setDesktopLoopbackEnabled (on);
    updateLoopbackButton();
}

void SessionPanelComponent::timerCallback()
{
    // Each tick refreshes the panel's own buttons first, then every row.
    updateRecordButton();
    updateLoopbackButton();
    updateAddButtons();
    for (auto* row : rows)
        row->update();
}
