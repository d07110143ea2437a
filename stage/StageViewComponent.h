#pragma once

#include "engine/AudioEngine.h"
#include "platform/ScreenGrab.h"
#include "stage/StageGeometry.h"
#include "stage/StageSettings.h"
#include "ui/RunWhileShowing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

class CaptureOverlay;
class StageChannelPanel;

// The stage page: a picture of the band for streaming. Every shown channel is
// a glowing disc on a 16:9 stage, placed across by its pan and down by a
// position kept per channel name; around the stage sit the band name, the
// background choice, the transport, the add buttons, depth, icon opacity and
// one show-on-stage toggle per channel. Dragging a disc pans its channel, the
// wheel sizes the discs, a right click opens the channel's panel.
//
// The channel name is the key of a channel's position, hidden flag, icon and
// open panel: channels that share a name share all four. The view keeps no
// pointer to a channel between events: the snapshot that the 33 ms timer
// builds holds names and values only, and the panels hold their channel weakly
// and go synchronously when the engine announces the channel's deletion.
//
// The main window embeds the view; as the content of a window of its own it
// keeps that window on top when asked and at 16:9. Message thread only.
class StageViewComponent : public juce::Component,
                           public juce::ChangeListener,
                           public juce::Timer,
                           private AudioEngine::DeletionListener
{
public:
    enum BackgroundMode
    {
        black = 0,
        greenChroma = 1,
        blueChroma = 2,
        image = 3
    };

    // One shown channel in the snapshot that the timer builds.
    struct StageIcon
    {
        juce::String name;
        int channelIndex = 0;   // in AudioEngine::channels, every kind counted: picks the colour
        float level = 0.0f;     // smoothed 0..1
        float peak = 0.0f;      // falling peak hold 0..1
        float glow = 0.0f;      // fast-attack 0..1: halo, alphas, outline width
        float pan = 0.0f;
        float clip = 0.0f;      // clip flash 0..1
        bool muted = false;
        bool hasPlugins = false;
    };

    explicit StageViewComponent (AudioEngine& engine);
    ~StageViewComponent() override;

    // Set by the owner before the view gets a parent.
    std::function<void (MixerChannel&)> onOpenChannelSettings;
    bool embedded = false;
    // Takes the screen picture for a capture; the platform's grab when empty.
    platform::ScreenGrab screenGrab;

    // Re-reads the four settings that band files carry (positions, hidden
    // names, size, band name) after a band was loaded.
    void reloadSettings();

    static const juce::uint32 iconPalette[8];
    static juce::Colour backgroundColour (int mode);

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // The handlers, public so that tests drive them as a click does.
    void onBandNameChanged();
    void onBackgroundModeClicked();
    void onAlwaysOnTopToggled();
    void onCaptureBackgroundClicked();
    void onRecordClicked();
    void onPlayClicked();
    void onAddAudioClicked();
    void onAddMidiClicked();
    void showChannelLimit();
    void onDepthToggled();
    void onOpacityChanged();
    void onShowOnStageToggled (const juce::String& name, bool shown);
    void onPanelCaptureIcon (MixerChannel& channel);
    void onPanelRemoveIcon (MixerChannel& channel);
    void onPanelSettings (MixerChannel& channel);
    void onPanelClose (StageChannelPanel* panel);
    void onIconCaptured (const juce::Image& picture);
    void onBackgroundCaptured (const juce::Image& picture);
    void onChannelRenamed (StageChannelPanel& panel, const juce::String& newName);

    //==============================================================================
    juce::Rectangle<int> getStageArea() const;
    float getIconY (const StageIcon& icon, int index) const;
    // The disc of icon `index`, with the depth factor.
    stagegeometry::Disc getDisc (int index) const;
    StageChannelPanel* findPanel (const juce::String& name) const;
    MixerChannel* findChannel (const juce::String& name) const;
    void layoutPanels();
    void layoutBottomBar();
    void rebuildChannelToggles();
    void updateBackgroundButton();
    void loadPositions();
    void savePositions();
    // Removes the panels whose channel is gone or is no longer the first
    // channel with the panel's name.
    void removeStrayPanels();

    AudioEngine& engine;
    juce::Label bandNameLabel;
    juce::TextButton backgroundButton;
    juce::TextButton onTopButton;
    juce::TextButton captureButton;
    juce::TextButton recordButton;
    juce::TextButton playButton;
    juce::TextButton addAudioButton;
    juce::TextButton addMidiButton;
    juce::ToggleButton depthToggle;
    bool depthEnabled = false;
    juce::Label timeLabel;
    float iconSize = 1.0f;
    juce::Label opacityLabel;
    juce::Slider opacitySlider;
    float iconOpacity = 1.0f;
    juce::OwnedArray<juce::ToggleButton> channelToggles;
    juce::Array<StageIcon> icons;
    juce::StringArray hiddenNames;
    stagesettings::Positions positions;
    juce::String draggingName;
    juce::String captureTargetName;
    std::unique_ptr<CaptureOverlay> captureOverlay;
    juce::OwnedArray<StageChannelPanel> panels;
    juce::Image backgroundImage;
    juce::Rectangle<int> workArea;
    int backgroundMode = black;

private:
    void engineWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                           const juce::Array<AudioEngine::NodeID>& pluginNodesGoing) override;
    void startCapture (int mode, std::function<void (const juce::Image&)> onResult);
    // Reads "stage_bg.png" on the picture loader's thread; the picture is
    // shown when it arrives, unless a captured one came first. Until then the
    // stage shows its colour.
    void startBackgroundLoad();
    void paintDisc (juce::Graphics& g, const StageIcon& icon, const stagegeometry::Disc& disc);
    void paintMarks (juce::Graphics& g, juce::Rectangle<int> stage);
    // Scales the background picture for this stage when needed; returns where it is drawn.
    juce::Rectangle<int> prepareBackgroundImage (juce::Rectangle<int> stage);
    const juce::Image& getFace (const juce::String& name, const juce::Image& icon, int size);
    // Every pixel that paintDisc may draw for this icon on this disc.
    static juce::Rectangle<int> discArea (const StageIcon& icon, const stagegeometry::Disc& disc);
    // After a tick that changed the snapshot: the whole view when the discs
    // themselves changed (number, names, colours), else the areas of the
    // discs that look different.
    void repaintChangedDiscs (bool snapshotChanged);

    // What painting keeps between frames, so that a frame only copies
    // pixels: the background picture scaled to the stage, and each icon cut
    // to its circle at the size it is drawn.
    struct ScaledBackground
    {
        juce::Image source, scaled;
        juce::Rectangle<int> area;      // the stage it was scaled for
        juce::Rectangle<int> bounds;    // where it is drawn
    };
    struct Face
    {
        juce::Image source, face;
        int paintedIn = 0;           // the paint that last used it
    };
    struct NameGlyphs
    {
        float fontHeight = 0.0f, width = 0.0f;
        juce::GlyphArrangement glyphs;
        juce::Image shadow;          // the eight offset copies, composited once
        juce::Point<int> shadowOrigin;
        int paintedIn = 0;
    };
    ScaledBackground scaledBackground;
    // Each shown disc as it was last repainted by the timer, and every area
    // it may have drawn since: a tick repaints only the discs that changed,
    // each over where it was and where it is now.
    struct ShownDisc
    {
        StageIcon icon;
        juce::Rectangle<int> area;
    };
    std::vector<ShownDisc> shownDiscs;
    std::map<juce::String, Face> faces;
    std::map<juce::String, NameGlyphs> names;
    int paintCount = 0;
    // Raised by a captured background: a stored picture still being read is
    // then dropped when it arrives.
    int backgroundTicket = 0;
    // The icon store's generation at the last tick: icons that were read in
    // the background (or changed elsewhere) are drawn when it moves.
    int iconGeneration = 0;

    // The name laid out centred, with ellipsis, in a box of this width and
    // 16 px height at the origin, with its shadow.
    const NameGlyphs& getNameGlyphs (const juce::String& name, float fontHeight, float width);

    // The 33 ms tick runs while the view shows, and while a take records or
    // plays (its tick ends a finished playback).
    RunWhileShowing ticking { *this, *this, 33, [this] { timerCallback(); },
                              [this] { return engine.playing || engine.recording; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageViewComponent)
};
