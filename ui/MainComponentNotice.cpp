// The main component's notice of what the engine could not read, load or
// restore. Message thread.
#include "ui/MainComponent.h"
#include "ui/SessionPanelComponent.h"

#include "persistence/RefusedFiles.h"

void MainComponent::updateEngineNotice()
{
    juce::StringArray parts;
    // The device and take statuses come from the engine's own watch (a lost
    // device, a take ended early by it or by a full disk) as well as from the
    // user's actions, so they are shown here rather than only where a take
    // was started.
    for (auto& part : { engine.sessionFileMessage, engine.library.getScanStatus(), engine.getUnavailablePluginsStatus(),
                        engine.deviceStatus, engine.transportStatus })
        if (part.isNotEmpty())
            parts.add (part);
    // Settings files refused since the start, with where each one was kept.
    parts.addArray (refusedfile::settingsNotes());
    engineNotice.setText (parts.joinIntoString ("\n"));

    // At the foot of the left column, above the session panel's record and
    // desktop-send buttons (a notice must never hide what starts a take), and
    // never over more than half of what is left.
    const int width = statusLabel.getWidth();   // the left column
    int bottom = getHeight();
    if (sessionPanel != nullptr && sessionPanel->isVisible())
        bottom = juce::jmin (bottom, getLocalArea (sessionPanel.get(), sessionPanel->recButton.getBounds()).getY());
    const int height = juce::jmin (engineNotice.getHeightForWidth (width), juce::jmax (0, bottom) / 2);
    engineNotice.setBounds (0, bottom - height, width, height);
    engineNotice.toFront (false);
}
