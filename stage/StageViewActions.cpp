// The stage view's actions: its buttons, the show-on-stage toggles, the
// transport, the panels' requests, the captures and the rename.
#include "stage/StageViewComponent.h"

#include "io/TakeFiles.h"

#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "persistence/SessionDocument.h"
#include "stage/CaptureOverlay.h"
#include "stage/StageChannelPanel.h"

void StageViewComponent::onBandNameChanged()
{
    stagesettings::writeTextFile (stagesettings::getStageNameFile(), bandNameLabel.getText());
}

void StageViewComponent::onBackgroundModeClicked()
{
    backgroundMode = (backgroundMode + 1) % 4;
    stagesettings::writeTextFile (stagesettings::getStageBackgroundFile(), juce::String (backgroundMode));
    updateBackgroundButton();
    resized();
    repaint();
}

void StageViewComponent::onAlwaysOnTopToggled()
{
    const bool on = onTopButton.getToggleState();
    stagesettings::writeTextFile (stagesettings::getStageTopFile(), on ? "1" : "0");
    auto* top = getTopLevelComponent();
    if (top != this)
        top->setAlwaysOnTop (on);
}

void StageViewComponent::onDepthToggled()
{
    depthEnabled = depthToggle.getToggleState();
    stagesettings::writeTextFile (stagesettings::getStageDepthFile(), depthEnabled ? "1" : "0");
    layoutPanels();
    repaint();
}

void StageViewComponent::onOpacityChanged()
{
    iconOpacity = (float) opacitySlider.getValue();
    stagesettings::writeTextFile (stagesettings::getStageOpacityFile(), stagesettings::formatDecimals (iconOpacity, 2));
    repaint();
}

void StageViewComponent::onShowOnStageToggled (const juce::String& name, bool shown)
{
    if (shown)
        hiddenNames.removeString (name);
    else
        hiddenNames.addIfNotAlreadyThere (name);
    stagesettings::writeTextFile (stagesettings::getStageHiddenFile(), stagesettings::formatHidden (hiddenNames));
    // The disc comes or goes with the next tick's snapshot.
    repaint();
}

void StageViewComponent::onAddAudioClicked()
{
    if (engine.addAudioInputChannel() == nullptr)
        showChannelLimit();
}

void StageViewComponent::onAddMidiClicked()
{
    if (engine.addMidiInstrumentChannel() == nullptr)
        showChannelLimit();
}

void StageViewComponent::showChannelLimit()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8 ("チャンネルを追加"),
                                            sessiondoc::channelLimitMessage(), {}, this);
}

//==============================================================================
// Recording and playback never run together: each button does nothing while
// the other transport runs.
void StageViewComponent::onRecordClicked()
{
    if (engine.recording)
        engine.stopRecording();
    else if (! engine.playing)
        engine.startRecording();
}

void StageViewComponent::onPlayClicked()
{
    if (engine.playing)
    {
        engine.stopPlayback();
        return;
    }
    if (engine.recording)
        return;

    // Take folders are named by their start time, so the greatest name is the newest take.
    juce::File newest;
    for (const auto& folder : takefiles::listTakeFolders (getRecordingsRoot()))
        if (newest == juce::File() || folder.getFileName() > newest.getFileName())
            newest = folder;

    if (newest != juce::File() && newest.isDirectory())
        engine.startPlayback (newest);
}

//==============================================================================
void StageViewComponent::onPanelSettings (MixerChannel& channel)
{
    if (onOpenChannelSettings)
        onOpenChannelSettings (channel);
}

void StageViewComponent::onPanelRemoveIcon (MixerChannel& channel)
{
    IconStore::deleteIcon (channel.name);
    repaint();
}

void StageViewComponent::onPanelClose (StageChannelPanel* panel)
{
    // Never deleted inside its own button's handler.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<StageViewComponent> (this),
                                      safePanel = juce::Component::SafePointer<StageChannelPanel> (panel)]
    {
        if (safeThis != nullptr && safePanel != nullptr && safeThis->panels.contains (safePanel.getComponent()))
            safeThis->panels.removeObject (safePanel.getComponent());
    });
}

void StageViewComponent::startCapture (int mode, std::function<void (const juce::Image&)> onResult)
{
    // A capture in progress goes without a result.
    captureOverlay.reset();
    captureOverlay = std::make_unique<CaptureOverlay> (mode, screenGrab);
    captureOverlay->onResult = std::move (onResult);
}

void StageViewComponent::onCaptureBackgroundClicked()
{
    startCapture (CaptureOverlay::background, [this] (const juce::Image& picture) { onBackgroundCaptured (picture); });
}

void StageViewComponent::onPanelCaptureIcon (MixerChannel& channel)
{
    captureTargetName = channel.name;
    startCapture (CaptureOverlay::icon, [this] (const juce::Image& picture) { onIconCaptured (picture); });
}

void StageViewComponent::onIconCaptured (const juce::Image& picture)
{
    if (picture.isValid() && captureTargetName.isNotEmpty())
    {
        IconStore::setIcon (captureTargetName, picture);
        repaint();
    }
    // The overlay delivers its result through a posted call, so it may go here.
    captureOverlay.reset();
}

void StageViewComponent::onBackgroundCaptured (const juce::Image& picture)
{
    if (picture.isValid())
    {
        // A stored picture still being read is older than this one.
        ++backgroundTicket;
        backgroundImage = picture;
        // Written whole before it replaces the old picture; a failed write
        // keeps the old file while the new picture is shown.
        stagesettings::writeBackgroundImage (picture);
        repaint();
    }
    captureOverlay.reset();
}

//==============================================================================
void StageViewComponent::onChannelRenamed (StageChannelPanel& panel, const juce::String& newName)
{
    const auto oldName = panel.getName();
    auto* channel = findChannel (oldName);
    if (channel == nullptr || channel != panel.getChannel())
        return;
    if (newName.isEmpty() || newName == oldName)
        return;

    // While another channel still carries the old name, it keeps its icon,
    // place and hidden flag: the renamed channel takes copies.
    bool oldNameStays = false;
    for (auto* other : engine.channels)
        if (other != nullptr && other != channel && other->name == oldName)
            oldNameStays = true;

    auto& cache = IconStore::getCache();
    const auto oldFile = IconStore::getIconFile (oldName);
    const auto newFile = IconStore::getIconFile (newName);
    if (oldFile.existsAsFile() && oldFile != newFile)
    {
        if (oldNameStays)
            oldFile.copyFileTo (newFile);
        else
            oldFile.moveFileTo (newFile);
    }
    // The new name's cache entry must show what now lies under that name.
    const auto cachedOld = cache.find (oldName);
    if (cachedOld != cache.end() && cachedOld->second.isValid())
        cache[newName] = cachedOld->second;
    else
        cache.erase (newName);
    if (! oldNameStays)
        cache.erase (oldName);
    ++IconStore::generation;

    if (const auto found = positions.find (oldName); found != positions.end())
    {
        const float y = found->second;
        if (! oldNameStays)
            positions.erase (found);
        positions[newName] = y;
        savePositions();
    }

    if (hiddenNames.contains (oldName))
    {
        if (! oldNameStays)
            hiddenNames.removeString (oldName);
        hiddenNames.addIfNotAlreadyThere (newName);
        stagesettings::writeTextFile (stagesettings::getStageHiddenFile(), stagesettings::formatHidden (hiddenNames));
    }

    channel->setName (newName);

    for (auto* open : panels)
        if (open->getName() == oldName && open->getChannel() == channel)
        {
            open->setName (newName);
            open->showChannelName();
        }

    engine.scheduleSave();
    engine.sendChangeMessage();
    repaint();
}
