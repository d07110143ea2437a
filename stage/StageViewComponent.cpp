/*
 * Shows the mixer's channels as discs on a 16:9 stage, with a control row above it and a transport
 * bar and show-on-stage toggles below. The constructor reads every stage settings file, and
 * resized computes workArea, from which stagegeometry derives the stage, the discs and the panel
 * positions. A timer snapshots each shown channel's meters into icons, and repaintChangedDiscs
 * repaints only the disc areas whose look changed. Engine change and deletion callbacks rebuild
 * the toggles and drop panels whose channel is gone. Mouse handlers drag discs to set pan and
 * vertical position, and a right click opens or closes a channel panel.
 */
#include "stage/StageViewComponent.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "persistence/PictureLoader.h"
#include "stage/CaptureOverlay.h"
#include "stage/StageChannelPanel.h"

#include <cmath>

namespace
{
    // Reads a literal as UTF-8, which the non-ASCII button and tooltip texts need.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Outer padding on every side: at the default 1024 x 640 size the content is 992 x 608.
    constexpr int margin = 16;
    constexpr int topRowHeight = 36;
    constexpr int barHeight = 26;
    constexpr int toggleHeight = 22;
    // This must equal the 24 px row that stagegeometry reserves per toggle row, so the rows laid
    // out here fill exactly the room the stage leaves for them. The 22 px toggles leave a 2 px gap
    // between rows.
    constexpr int toggleRowHeight = 24;
    // A level, glow, peak, pan or clip change no larger than this does not mark the snapshot as
    // changed.
    constexpr float changeThreshold = 0.004f;

    const juce::Colour idleButton (0xff3a3f48);
    const juce::Colour recordingRed (0xffb02020);
    const juce::Colour playingGreen (0xff2e7d32);

    // The dragging hand, 16 x 16, hot spot (8, 7): '#' black, '.' white. The
    // framework's own dragging-hand cursor on Linux is decoded from a GIF by
    // a loader that reads before the start of its buffer (undefined
    // behaviour, which the sanitizer builds stop at), so the view draws the
    // same picture itself.
    const juce::MouseCursor& draggingHandCursor()
    {
        // Built once, on first use, as a function-local static.
        static const juce::MouseCursor cursor = []
        {
            // Every row must be 16 characters long, since the loop reads columns 0 to 15 of each.
            const char* rows[] = {
                "       ##       ", "   ## #..###    ", "  #..##..#..#   ", "  #..##..#..# # ",
                "   #..#..#..##.#", "   #..#..#..#..#", " ## #.......#..#", "#..##..........#",
                "#...#.........# ", " #............# ", "  #...........# ", "  #..........#  ",
                "   #.........#  ", "    #.......#   ", "     #......#   ", "     #......#   ",
            };
            // The image starts cleared to transparent, so a space leaves its pixel see-through.
            juce::Image image (juce::Image::ARGB, 16, 16, true);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (rows[y][x] != ' ')
                        image.setPixelAt (x, y, rows[y][x] == '#' ? juce::Colours::black : juce::Colours::white);
            return juce::MouseCursor (image, 8, 7);
        }();
        return cursor;
    }

    bool isShownKind (const MixerChannel& channel)
    {
        // Bridge-send channels never get a disc or a toggle.
        return channel.kind != (int) MixerChannel::Kind::bridgeSend;
    }
}

const juce::uint32 StageViewComponent::iconPalette[8] = {
    0xff4fc3f7, 0xff66d18a, 0xffffb74d, 0xffba8cff, 0xfff06ea0, 0xff4dd0e1, 0xffe57373, 0xffc7e36a
};

juce::Colour StageViewComponent::backgroundColour (int mode)
{
    // Only the two chroma modes get their own colour; black, image and any other value fall to the
    // dark default.
    switch (mode)
    {
        case greenChroma: return juce::Colour (0xff00b140);
        case blueChroma:  return juce::Colour (0xff0047bb);
        default:          return juce::Colour (0xff0c0d11);
    }
}

StageViewComponent::StageViewComponent (AudioEngine& e)
    : engine (e)
{
    using namespace stagesettings;

    // Restored without notification, so loading does not fire onTextChange and write the file
    // back.
    bandNameLabel.setText (loadTextFile (getStageNameFile()), juce::dontSendNotification);
    bandNameLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    bandNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    bandNameLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x40000000));
    bandNameLabel.setColour (juce::Label::outlineColourId, juce::Colour (0x40ffffff));
    bandNameLabel.setJustificationType (juce::Justification::centredLeft);
    // One click starts editing, and losing focus keeps the typed text.
    bandNameLabel.setEditable (true, false, false);
    bandNameLabel.setTooltip (utf8 ("クリックでバンド名を入力"));
    bandNameLabel.onTextChange = [this] { onBandNameChanged(); };

    backgroundButton.onClick = [this] { onBackgroundModeClicked(); };

    onTopButton.setButtonText (utf8 ("最前面"));
    // The button keeps its own on/off state, which onAlwaysOnTopToggled reads after the click.
    onTopButton.setClickingTogglesState (true);
    onTopButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f5fae));
    onTopButton.onClick = [this] { onAlwaysOnTopToggled(); };

    captureButton.setButtonText (utf8 ("取り込み"));
    captureButton.setTooltip (utf8 ("画面から 16:9 の枠で背景を取り込みます"));
    captureButton.onClick = [this] { onCaptureBackgroundClicked(); };

    recordButton.setButtonText (utf8 ("● 録音"));
    recordButton.onClick = [this] { onRecordClicked(); };
    playButton.setButtonText (utf8 ("▶ 再生"));
    playButton.setTooltip (utf8 ("最新テイクを再生 / 再生中は停止"));
    playButton.onClick = [this] { onPlayClicked(); };

    timeLabel.setText ("00:00", juce::dontSendNotification);
    timeLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    timeLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    addAudioButton.setButtonText (utf8 ("＋ 音声入力"));
    addAudioButton.onClick = [this] { onAddAudioClicked(); };
    addMidiButton.setButtonText (utf8 ("＋ MIDI楽器"));
    addMidiButton.onClick = [this] { onAddMidiClicked(); };

    depthToggle.setButtonText (utf8 ("奥行き"));
    depthToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    depthToggle.setTooltip (utf8 ("ON＝上に置いたアイコンほど小さく（奥）、下ほど大きく（手前）表示"));
    depthToggle.onClick = [this] { onDepthToggled(); };

    opacityLabel.setText (utf8 ("アイコン透過"), juce::dontSendNotification);
    opacityLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    opacitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    opacitySlider.setRange (0.0, 1.0, 0.05);
    opacitySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    opacitySlider.setTooltip (utf8 ("取り込んだアイコンの不透明度（左ほど透ける／右端=透過なし）"));
    opacitySlider.onValueChange = [this] { onOpacityChanged(); };

    // The casts give the initialiser list a single element type.
    for (juce::Component* c : { (juce::Component*) &bandNameLabel, (juce::Component*) &backgroundButton,
                                (juce::Component*) &onTopButton, (juce::Component*) &recordButton,
                                (juce::Component*) &playButton, (juce::Component*) &timeLabel,
                                (juce::Component*) &addAudioButton, (juce::Component*) &addMidiButton,
                                (juce::Component*) &depthToggle, (juce::Component*) &opacityLabel,
                                (juce::Component*) &opacitySlider })
        addAndMakeVisible (c);
    // Added hidden; updateBackgroundButton shows it only in image mode.
    addChildComponent (captureButton);

    // Hidden names and positions are loaded before rebuildChannelToggles, which sets each toggle's
    // state from hiddenNames.
    hiddenNames = parseHidden (loadTextFile (getStageHiddenFile()));
    loadPositions();
    backgroundMode = parseBackgroundMode (loadTextFile (getStageBackgroundFile()));
    // The load starts whatever the mode, so the picture can be ready when image mode is chosen.
    startBackgroundLoad();
    // Restored silently; the window's on-top state is applied later, in parentHierarchyChanged.
    onTopButton.setToggleState (parseSwitch (loadTextFile (getStageTopFile())), juce::dontSendNotification);
    // The member's initial value is the fallback when the file is missing or unusable.
    iconSize = parseIconSize (loadTextFile (getStageSizeFile()), iconSize);
    iconOpacity = parseOpacity (loadTextFile (getStageOpacityFile()), iconOpacity);
    opacitySlider.setValue (iconOpacity, juce::dontSendNotification);
    depthEnabled = parseSwitch (loadTextFile (getStageDepthFile()));
    depthToggle.setToggleState (depthEnabled, juce::dontSendNotification);

    updateBackgroundButton();
    rebuildChannelToggles();
    engine.addChangeListener (this);
    engine.addDeletionListener (this);
    // setSize triggers resized, which computes workArea; every geometry call depends on it.
    setSize (1024, 640);
}

StageViewComponent::~StageViewComponent()
{
    // Listeners are removed first, so no engine callback reaches a view that is partly torn down.
    // Panels and the capture overlay are then released explicitly, before the remaining members.
    engine.removeChangeListener (this);
    engine.removeDeletionListener (this);
    stopTimer();
    panels.clear();
    captureOverlay.reset();
}

void StageViewComponent::startBackgroundLoad()
{
    const auto file = stagesettings::getStageBackgroundImageFile();
    // With no file, no load starts and backgroundImage stays as it is.
    if (file == juce::File() || ! file.existsAsFile())
        return;

    // The largest display is asked here: the desktop is the message thread's.
    const auto area = stagesettings::largestStageArea();
    // Each load takes a new ticket, and onBackgroundCaptured also bumps it. Example: a load starts
    // with ticket 1 and a capture makes it 2; the load's late result, still carrying 1, is
    // dropped, so the captured picture stays.
    const int ticket = ++backgroundTicket;
    // The decode runs on the loader's thread with only copies of the file and the area.
    // SafePointer drops a result that arrives after the view is gone, and an invalid picture keeps
    // the current one.
    PictureLoader::load ([file, area] { return stagesettings::loadBackgroundImage (file, area); },
                         [safeThis = juce::Component::SafePointer<StageViewComponent> (this), ticket] (const juce::Image& picture)
                         {
                             if (safeThis == nullptr || safeThis->backgroundTicket != ticket || ! picture.isValid())
                                 return;
                             safeThis->backgroundImage = picture;
                             safeThis->repaint();
                         });
}

void StageViewComponent::reloadSettings()
{
    using namespace stagesettings;
    // Re-reads the name, positions, hidden names and icon size; the background, opacity, depth and
    // on-top settings keep their in-memory values.
    loadPositions();
    hiddenNames = parseHidden (loadTextFile (getStageHiddenFile()));
    iconSize = parseIconSize (loadTextFile (getStageSizeFile()), iconSize);
    bandNameLabel.setText (loadTextFile (getStageNameFile()), juce::dontSendNotification);
    // Toggle states come from the new hidden names, and the toggle count can change the stage
    // size, so resized follows.
    rebuildChannelToggles();
    removeStrayPanels();
    resized();
    repaint();
}

//==============================================================================
juce::Rectangle<int> StageViewComponent::getStageArea() const
{
    // More toggle rows leave less height, so the stage depends on the toggle count as well as the
    // work area.
    return stagegeometry::stageArea (workArea, channelToggles.size());
}

float StageViewComponent::getIconY (const StageIcon& icon, int index) const
{
    const auto found = positions.find (icon.name);
    // index counts among shown discs, not engine channels, so the even spread leaves no gaps for
    // hidden channels.
    return stagegeometry::iconY (found != positions.end() ? std::optional<float> (found->second) : std::nullopt,
                                 index, icons.size());
}

stagegeometry::Disc StageViewComponent::getDisc (int index) const
{
    const auto stage = getStageArea();
    const auto& icon = icons.getReference (index);
    const float y = getIconY (icon, index);
    // The radius uses the shown-disc count, so adding a disc shrinks every disc.
    return { stagegeometry::discCentre (stage, icon.pan, y),
             stagegeometry::discRadius (stage, icons.size(), iconSize, y, depthEnabled) };
}

StageChannelPanel* StageViewComponent::findPanel (const juce::String& name) const
{
    // Panels carry their channel's name as their component name; the first match wins.
    for (auto* panel : panels)
        if (panel->getName() == name)
            return panel;
    return nullptr;
}

MixerChannel* StageViewComponent::findChannel (const juce::String& name) const
{
    // When several channels share a name, the first one wins.
    for (auto* channel : engine.channels)
        if (channel != nullptr && channel->name == name)
            return channel;
    return nullptr;
}

//==============================================================================
void StageViewComponent::resized()
{
    // Example at 1024 x 640: the content is 992 x 608, the top row 36 px and the gap 10 px, so
    // workArea becomes x 16, y 62, 992 x 562.
    auto content = getLocalBounds().reduced (margin);
    const int W = content.getWidth(), H = content.getHeight();
    // jmin here and for the gap below keeps heights non-negative in a window shorter than the
    // rows.
    const int t = juce::jmin (H, topRowHeight);

    auto top = content.withHeight (t);
    // The on-top button's room stays reserved while the main window hides it.
    onTopButton.setBounds (top.removeFromRight (88));
    // Gaps of 6, 6 and 12 px separate the right-hand buttons; the band name takes what is left.
    top.removeFromRight (6);
    captureButton.setBounds (top.removeFromRight (76));
    top.removeFromRight (6);
    backgroundButton.setBounds (top.removeFromRight (124));
    top.removeFromRight (12);
    bandNameLabel.setBounds (top);

    const int g = juce::jmin (10, H - t);
    workArea = { margin, margin + t + g, W, H - t - g };

    // Both layouts read workArea, so they must come after it is set.
    layoutBottomBar();
    layoutPanels();
}

void StageViewComponent::layoutBottomBar()
{
    const auto stage = getStageArea();
    // The bar starts 6 px below the stage and the toggles 30 px below that, 36 px in all, matching
    // the room stagegeometry reserves for the bottom bar.
    const int barY = stage.getBottom() + 6;
    auto bar = juce::Rectangle<int> (workArea.getX(), barY, workArea.getWidth(), barHeight);

    const auto take = [&bar] (juce::Component& c, int width, int gapAfter)
    {
        c.setBounds (bar.removeFromLeft (width));
        bar.removeFromLeft (gapAfter);
    };
    // The copy is made before the left-hand controls are taken, so the slider and its label are
    // cut from the right end of the full bar.
    auto right = bar;
    take (recordButton, 84, 6);
    take (playButton, 84, 10);
    take (timeLabel, 60, 10);
    take (addAudioButton, 96, 6);
    take (addMidiButton, 96, 10);
    take (depthToggle, 80, 0);
    opacitySlider.setBounds (right.removeFromRight (170));
    opacityLabel.setBounds (right.removeFromRight (82));

    const int W = workArea.getWidth();
    const int cols = stagegeometry::toggleColumns (W);
    // Column width with 6 px gaps: 992 px in 5 columns gives (992 - 30 + 6) / 5 = 193, so columns
    // start every 199 px and the last ends at 989.
    const int w = (W - cols * 6 + 6) / cols;
    for (int i = 0; i < channelToggles.size(); ++i)
        channelToggles.getUnchecked (i)->setBounds (workArea.getX() + (w + 6) * (i % cols),
                                                    barY + 30 + (i / cols) * toggleRowHeight,
                                                    juce::jmax (0, w), toggleHeight);
}

void StageViewComponent::layoutPanels()
{
    // Every panel is placed again from its disc. This runs after drags, wheel steps, depth changes
    // and changed snapshots.
    for (auto* panel : panels)
    {
        stagegeometry::Disc disc;
        int index = -1;
        for (int i = 0; i < icons.size(); ++i)
            if (icons.getReference (i).name == panel->getName())
            {
                index = i;
                break;
            }

        // A panel whose channel has no disc (hidden, or not yet in the snapshot) hangs below the
        // view's centre, with the radius of a disc at the top edge without depth.
        if (index >= 0)
            disc = getDisc (index);
        else
            disc = { { (float) (getWidth() / 2), (float) (getHeight() / 2) },
                     stagegeometry::discRadius (getStageArea(), icons.size(), iconSize, 0.0f, false) };

        // The panel is clamped to lie inside the view.
        panel->setBounds (stagegeometry::panelBounds (disc, { getWidth(), getHeight() },
                                                      { StageChannelPanel::panelWidth, StageChannelPanel::panelHeight }));
    }
}

void StageViewComponent::rebuildChannelToggles()
{
    // The toggles are rebuilt from scratch, in engine channel order, skipping bridge sends.
    channelToggles.clear();
    for (auto* channel : engine.channels)
    {
        if (channel == nullptr || ! isShownKind (*channel))
            continue;

        const auto name = channel->name;
        auto* toggle = channelToggles.add (new juce::ToggleButton (name));
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle->setTooltip (utf8 ("ON＝ステージに表示"));
        toggle->setToggleState (! hiddenNames.contains (name), juce::dontSendNotification);
        // The name is captured by value, so a toggle acts on the name it was built with until the
        // next rebuild.
        toggle->onClick = [this, toggle, name] { onShowOnStageToggled (name, toggle->getToggleState()); };
        addAndMakeVisible (toggle);
    }
    // New toggles go on top of the children; an open panel must stay above
    // the page's controls, since it covers them where it is dragged.
    for (auto* panel : panels)
        panel->toFront (false);
    // The toggle count may have changed, which moves the stage and the bar.
    layoutBottomBar();
}

void StageViewComponent::updateBackgroundButton()
{
    const char* text = "背景: 黒";
    if (backgroundMode == greenChroma)
        text = "背景: 緑(クロマ)";
    else if (backgroundMode == blueChroma)
        text = "背景: 青(クロマ)";
    else if (backgroundMode == image)
        text = "背景: 画像";
    backgroundButton.setButtonText (utf8 (text));
    // Only image mode needs a capture.
    captureButton.setVisible (backgroundMode == image);
}

void StageViewComponent::loadPositions()
{
    // Replaces the whole map, so an empty or missing file clears every stored position.
    positions = stagesettings::parsePositions (stagesettings::loadTextFile (stagesettings::getStagePositionsFile()));
}

void StageViewComponent::savePositions()
{
    stagesettings::writeTextFile (stagesettings::getStagePositionsFile(), stagesettings::formatPositions (positions));
}

//==============================================================================
void StageViewComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A take that starts keeps the tick running while the view is hidden.
    ticking.update();
    // Stray panels are removed before the toggles are rebuilt for the new channel list.
    removeStrayPanels();
    rebuildChannelToggles();
    repaint();
}

// Runs before the engine deletes channels. A panel bound to one of them, or whose channel
// reference is already null, is removed while the channel still exists. Iterating backwards keeps
// the indices valid as panels go.
void StageViewComponent::engineWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                                           const juce::Array<AudioEngine::NodeID>&)
{
    for (int i = panels.size(); --i >= 0;)
    {
        auto* channel = panels.getUnchecked (i)->getChannel();
        if (channel == nullptr || channelsGoing.contains (channel))
            panels.remove (i);
    }
}

void StageViewComponent::removeStrayPanels()
{
    // By the weak reference, not by address: a new channel record may reuse
    // the address of a deleted one.
    for (int i = panels.size(); --i >= 0;)
    {
        auto* panel = panels.getUnchecked (i);
        auto* own = panel->getChannel();
        // A panel also goes when the first channel of its name is now a different record.
        if (own == nullptr || findChannel (panel->getName()) != own)
            panels.remove (i);
    }
}

void StageViewComponent::timerCallback()
{
    // Panels are checked on every tick as well as on change messages.
    removeStrayPanels();

    if (engine.recording)
    {
        recordButton.setButtonText (utf8 ("■ 停止"));
        recordButton.setColour (juce::TextButton::buttonColourId, recordingRed);
    }
    else
    {
        recordButton.setButtonText (utf8 ("● 録音"));
        recordButton.setColour (juce::TextButton::buttonColourId, idleButton);
    }
    if (engine.playing)
    {
        playButton.setButtonText (utf8 ("■ 停止"));
        playButton.setColour (juce::TextButton::buttonColourId, playingGreen);
    }
    else
    {
        playButton.setButtonText (utf8 ("▶ 再生"));
        playButton.setColour (juce::TextButton::buttonColourId, idleButton);
    }

    // Recording time comes from the wall clock since recordStartMs, and playback time from the
    // engine's position; negative values clamp to 0. Example: 125 s shows as 02:05.
    juce::int64 seconds = 0;
    if (engine.recording)
        seconds = (juce::Time::currentTimeMillis() - engine.recordStartMs) / 1000;
    else if (engine.playing)
        seconds = (juce::int64) engine.getPlaybackPosition();
    seconds = juce::jmax ((juce::int64) 0, seconds);
    timeLabel.setText (juce::String::formatted ("%02d:%02d", (int) (seconds / 60), (int) (seconds % 60)),
                       juce::dontSendNotification);

    // Finished playback is stopped here, so the button returns to idle on the next tick.
    if (engine.playing && engine.isPlaybackFinished())
        engine.stopPlayback();

    juce::Array<StageIcon> next;
    // index is the engine's channel index, kept as channelIndex; hidden and skipped channels leave
    // gaps in it.
    for (int index = 0; index < engine.channels.size(); ++index)
    {
        auto* channel = engine.channels.getUnchecked (index);
        if (channel == nullptr || ! isShownKind (*channel) || channel->strip == nullptr
            || hiddenNames.contains (channel->name))
            continue;

        // The louder side is converted to dB with a -60 floor, then mapped so that -54 dB gives 0
        // and 0 dB gives 1. Example: p 0.5 is about -6 dB, which gives about 0.89.
        const float p = juce::jmax (channel->strip->peakR.load(), channel->strip->peakL.load());
        const float dB = p > 0.0f ? juce::jmax (20.0f * std::log10 (p), -60.0f) : -60.0f;
        const float n = juce::jlimit (0.0f, 1.0f, (dB + 54.0f) / 54.0f);

        // A channel new to the snapshot starts from a default StageIcon.
        StageIcon previous;
        for (const auto& old : icons)
            if (old.name == channel->name)
            {
                previous = old;
                break;
            }

        StageIcon icon;
        icon.name = channel->name;
        icon.channelIndex = index;
        // The level jumps up at once and falls smoothly: from 0.8 with silence it drops to 0.624
        // in one tick.
        icon.level = n > previous.level ? n : 0.22f * n + 0.78f * previous.level;
        // The peak marker falls by 0.012 a tick unless the level holds it up.
        icon.peak = juce::jmax (previous.peak - 0.012f, n);
        // Glow also rises at once and decays to 90% each tick; clip lights fully at 0.999 and
        // fades to 94% each tick.
        icon.glow = n > previous.glow ? juce::jmin (n, 1.0f) : 0.9f * previous.glow;
        icon.clip = p >= 0.999f ? 1.0f : 0.94f * previous.clip;
        icon.pan = channel->strip->pan.load();
        icon.muted = channel->strip->mute.load();
        icon.hasPlugins = ! channel->pluginNodes.isEmpty();
        next.add (icon);
    }

    // Any change in count, name, index, mute or plugins, or a meter or pan move beyond
    // changeThreshold, counts as a change and lays out the panels again.
    bool changed = next.size() != icons.size();
    for (int i = 0; ! changed && i < next.size(); ++i)
    {
        const auto& a = next.getReference (i);
        const auto& b = icons.getReference (i);
        changed = a.name != b.name || a.channelIndex != b.channelIndex || a.muted != b.muted
               || a.hasPlugins != b.hasPlugins
               || std::abs (a.level - b.level) > changeThreshold || std::abs (a.glow - b.glow) > changeThreshold
               || std::abs (a.peak - b.peak) > changeThreshold || std::abs (a.pan - b.pan) > changeThreshold
               || std::abs (a.clip - b.clip) > changeThreshold;
    }

    // After the swap, next holds the old snapshot and is discarded.
    icons.swapWith (next);
    if (changed)
        layoutPanels();
    if (IconStore::generation != iconGeneration)
    {
        // A picture arrived or changed: the discs show it from now on.
        iconGeneration = IconStore::generation;
        // Only a visible view with discs repaints for a new picture.
        if (isVisible() && ! icons.isEmpty())
            repaint();
    }
    repaintChangedDiscs (changed);
}

void StageViewComponent::repaintChangedDiscs (bool snapshotChanged)
{
    // A hidden view repaints nothing (showing it again repaints it whole), so
    // the timer of another page spends nothing on its areas.
    if (! isVisible())
    {
        shownDiscs.clear();
        return;
    }

    // shownDiscs records, for each disc, the icon it was last painted with and the area it may
    // occupy. It is rebuilt whenever the disc list differs by name or channel index.
    bool sameDiscs = shownDiscs.size() == (size_t) icons.size();
    for (int i = 0; sameDiscs && i < icons.size(); ++i)
        sameDiscs = shownDiscs[(size_t) i].icon.name == icons.getReference (i).name
                 && shownDiscs[(size_t) i].icon.channelIndex == icons.getReference (i).channelIndex;

    if (! sameDiscs)
    {
        shownDiscs.clear();
        for (int i = 0; i < icons.size(); ++i)
            shownDiscs.push_back ({ icons.getReference (i), discArea (icons.getReference (i), getDisc (i)) });
        // Without a snapshot change the records are only rebuilt, as after the view was hidden,
        // since showing it again repaints it whole.
        if (snapshotChanged)
            repaint();
        return;
    }

    juce::RectangleList<int> changed;
    std::vector<juce::Rectangle<int>> areas;
    for (int i = 0; i < icons.size(); ++i)
    {
        auto& shown = shownDiscs[(size_t) i];
        const auto& now = icons.getReference (i);
        const auto area = discArea (now, getDisc (i));
        // Without a repaint the disc keeps what it showed, but a paint from
        // elsewhere (a panel over it) may draw its newer look anywhere here.
        shown.area = shown.area.getUnion (area);
        // Compared exactly rather than by threshold; a change in level or peak alone does not
        // repaint a disc.
        const bool looksDifferent = now.glow != shown.icon.glow || now.pan != shown.icon.pan || now.clip != shown.icon.clip
                                 || now.muted != shown.icon.muted || now.hasPlugins != shown.icon.hasPlugins;
        // Only when the snapshot changed at all: the old union area is repainted, and the record
        // starts again from the current area.
        if (snapshotChanged && looksDifferent)
        {
            changed.add (shown.area);
            shown = { now, area };
        }
        areas.push_back (shown.area);
    }
    if (changed.isEmpty())
        return;

    // The renderer's coverage in the last column of a clip is a level short
    // for a shape that goes on beyond it, so a repaint never cuts through a
    // disc or the centre line: it grows over every one it touches.
    const auto stage = getStageArea();
    // The centre line, a 4 px strip down the middle of the stage, joins the areas that a repaint
    // may grow over.
    areas.push_back ({ stage.getX() + stage.getWidth() / 2 - 2, stage.getY(), 4, stage.getHeight() });
    // Repeated until nothing grows: a change touching disc A adds A, and if A touches disc B the
    // next pass adds B. Each area is added at most once, since afterwards it is already contained.
    for (bool grown = true; grown;)
    {
        grown = false;
        for (const auto& area : areas)
            if (changed.intersects (area) && ! changed.containsRectangle (area))
            {
                changed.add (area);
                grown = true;
            }
    }
    for (const auto& area : changed)
        repaint (area);
}

//==============================================================================
void StageViewComponent::mouseDown (const juce::MouseEvent& e)
{
    std::vector<stagegeometry::Disc> discs;
    for (int i = 0; i < icons.size(); ++i)
        discs.push_back (getDisc (i));
    // Discs are tested in icons order, the same indices the names come from.
    const int hit = stagegeometry::hitTest (discs, e.position);
    const auto name = hit >= 0 ? icons.getReference (hit).name : juce::String();

    // Any press other than a right click starts a drag; a miss stores an empty name, so mouseDrag
    // does nothing.
    if (! e.mods.isRightButtonDown())
    {
        draggingName = name;
        if (name.isNotEmpty())
            setMouseCursor (draggingHandCursor());
        return;
    }

    if (name.isEmpty())
        return;

    // A right click toggles the disc's panel.
    if (auto* open = findPanel (name))
    {
        panels.removeObject (open);
        return;
    }

    auto* channel = findChannel (name);
    if (channel == nullptr)
        return;

    // Panel actions run only while the channel still exists, through a weak reference.
    juce::WeakReference<MixerChannel> weak (channel);
    const auto withChannel = [weak] (std::function<void (MixerChannel&)> action)
    {
        return [weak, action] { if (auto* c = weak.get()) action (*c); };
    };
    auto* panel = panels.add (new StageChannelPanel (engine, *channel,
                                                     withChannel ([this] (MixerChannel& c) { onPanelSettings (c); }),
                                                     withChannel ([this] (MixerChannel& c) { onPanelCaptureIcon (c); }),
                                                     withChannel ([this] (MixerChannel& c) { onPanelRemoveIcon (c); })));
    // The panel is named after its channel, which findPanel, layoutPanels and removeStrayPanels
    // rely on.
    panel->setName (name);
    // Closing goes through onPanelClose, which defers the removal.
    panel->onClose = [this, panel] { onPanelClose (panel); };
    panel->onRename = [this, panel] (const juce::String& newName) { onChannelRenamed (*panel, newName); };
    addAndMakeVisible (panel);
    layoutPanels();
}

void StageViewComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingName.isEmpty())
        return;

    // Pan and position come from the pointer even outside the stage, clamped to their ranges.
    const auto target = stagegeometry::dragTarget (getStageArea(), e.position);
    // Channels that share the name share the disc's place: all of them pan.
    for (auto* channel : engine.channels)
        if (channel != nullptr && channel->strip != nullptr && channel->name == draggingName)
            channel->strip->pan.store (target.pan);
    // The position lives only in memory while dragging; the file is written once, on mouseUp.
    positions[draggingName] = target.y;
    layoutPanels();
    repaint();
}

void StageViewComponent::mouseUp (const juce::MouseEvent&)
{
    // The cursor is reset on every release, even when no disc was dragged.
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (draggingName.isEmpty())
        return;
    // Positions go to their file and pan to the session through scheduleSave; the change message
    // then notifies the listeners, this view among them.
    savePositions();
    engine.scheduleSave();
    engine.sendChangeMessage();
    draggingName.clear();
}

void StageViewComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto stage = getStageArea();
    // Wheel events outside the stage leave the size alone.
    if (! stage.toFloat().contains (e.position))
        return;
    // One step per event whatever its size; a zero delta counts as growing.
    iconSize = juce::jlimit (0.5f, 2.0f, iconSize + (wheel.deltaY >= 0.0f ? 0.05f : -0.05f));
    // The size file is written on every step, with two decimals.
    stagesettings::writeTextFile (stagesettings::getStageSizeFile(), stagesettings::formatDecimals (iconSize, 2));
    layoutPanels();
    repaint();
}

void StageViewComponent::parentHierarchyChanged()
{
    // An embedded view changes nothing about its window.
    if (embedded)
        return;

    // As the content of a window of its own: that window stays on top when
    // asked and keeps the stage's 16:9 shape.
    auto* top = getTopLevelComponent();
    // Skipped while the view has no parent and is its own top-level component.
    if (top != this)
        top->setAlwaysOnTop (onTopButton.getToggleState());
    // Only a resizable window with a constrainer is made to keep 16:9.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        if (auto* constrainer = window->getConstrainer())
            constrainer->setFixedAspectRatio (16.0 / 9.0);
}
