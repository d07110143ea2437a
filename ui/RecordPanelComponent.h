#pragma once

#include "engine/AudioEngine.h"
#include "ui/RunWhileShowing.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The mix page's transport and take manager: record, play and seek, the
// rollback to SYNCROOM, the take options, and the list of take folders with
// open, mixdown and delete. Whether the engine records or plays is read from
// the engine each time it matters, never from the buttons. Message thread only.
class RecordPanelComponent : public juce::Component,
                             public juce::ListBoxModel,
                             public juce::Timer
{
public:
    enum TakeMenuItem
    {
        openFolder = 1,
        deleteTake = 2,
        mixdown = 3
    };

    explicit RecordPanelComponent (AudioEngine& audioEngine);
    ~RecordPanelComponent() override;

    AudioEngine& engine;
    juce::Label timeLabel, takeListLabel, recordHint, playHint;
    juce::TextButton recordButton, playButton, openFolderButton, rollbackButton, mixdownButton;
    juce::ToggleButton recordDryToggle, lockToRamToggle;
    juce::Slider positionSlider;
    juce::ListBox takeList;
    juce::Array<juce::File> takeFolders;

    // Lists the take folders, newest first; the selected take stays selected
    // (by folder, not by row).
    void refreshTakeList();
    void updateTransportButtons();
    // The selected take, else the newest, else none; the list is read anew first.
    juce::File chosenTake();
    void mixdownTake (const juce::File& takeFolder);

    void onRecordClicked();
    void onPlayClicked();
    void onPositionChanged();
    void onRollbackToggled();
    void onMixdownClicked();
    void onOpenFolderClicked();
    void onRecordDryToggled();
    void onLockToRamToggled();
    void onMissingChannelsAnswered (int result, const juce::File& take, const juce::StringArray& names);
    void onTakeMenuResult (int result, const juce::File& take);
    void onDeleteTakeConfirmed (int result, const juce::File& take);
    // The take being recorded or played is kept from mixdown and delete; a
    // message says why. True when it is busy.
    bool refuseBusyTake (const juce::File& take, const juce::String& title);
    juce::PopupMenu createTakeMenu (const juce::File& take) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void timerCallback() override;

    // Looks again whether the 250 ms refresh must run: while the panel shows,
    // and while a take records or plays (its tick ends a finished playback).
    void updateTicking() { ticking.update(); }

private:
    bool isBusyTake (const juce::File& take) const;
    juce::File selectedFolder;
    RunWhileShowing ticking { *this, *this, 250, [this] { timerCallback(); },
                              [this] { return engine.playing || engine.recording; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordPanelComponent)
};
