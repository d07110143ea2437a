#pragma once

#include "engine/AudioEngine.h"
#include "ui/BigRecButton.h"
#include "ui/LoopbackButton.h"
#include "ui/RunWhileShowing.h"
#include "ui/SessionRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;

// The left column of the main window: one row per audio-input or MIDI-
// instrument channel in a scrolling list (exactly one expanded), the buttons
// that add such a channel, and a bottom bar with the desktop-send button and
// the big record button. A 100 ms timer keeps it in step with the engine.
//
// The main component replaces the rows on every engine change message and
// drops the rows of channels the engine is about to delete, at once.
//
// Message thread only.
class SessionPanelComponent : public juce::Component,
                              private juce::Timer
{
public:
    static constexpr int rowGap = 6;
    static constexpr int addButtonHeight = 26;
    static constexpr int bottomBarHeight = 72;

    SessionPanelComponent (MainComponent& mainComponent, AudioEngine& audioEngine);
    ~SessionPanelComponent() override;

    std::function<void()> onRecord;
    std::function<void()> onLayoutChanged;

    MainComponent& mainComponent;
    AudioEngine& engine;
    juce::Viewport viewport;
    juce::Component rowContainer;
    BigRecButton recButton;
    LoopbackButton loopbackButton;
    bool loopbackNoticeShown = false;
    juce::TextButton addAudioInputButton, addMidiInstrumentButton;
    juce::OwnedArray<SessionRow> rows;
    // The expanded row's channel, and its index for when the record is gone
    // (channels rebuilt by a rescan or a reset get new records).
    juce::WeakReference<MixerChannel> selectedChannel;
    int selectedChannelId = -1;

    // Recreates the rows from the engine's channels. While a row's name is
    // being edited the rebuild waits until the editor closes, so the typed
    // text is not lost.
    void rebuildRows();
    // Deletes the rows of these channels now (the engine is about to delete
    // them); the first remaining row is expanded when the selected one goes.
    void removeRowsOf (const juce::Array<MixerChannel*>& channelsGoing);
    bool isRebuildPending() const noexcept   { return rebuildPending; }

    void layoutRows();
    void updateRecordButton();
    void updateLoopbackButton();
    void selectRow (SessionRow& row);

    // The panel's height for these rows: rows, add buttons and the bottom bar.
    int getPreferredHeight() const;

    void onRecordClicked();
    void onLoopbackClicked();
    void showChannelLimit();
    void updateAddButtons();

    void resized() override;

private:
    void timerCallback() override;
    void applySelection (SessionRow* selected);
    void onRowNameEditEnded();

    bool rebuildPending = false;

    // The 100 ms refresh runs while the panel shows.
    RunWhileShowing ticking { *this, *this, 100, [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionPanelComponent)
};
