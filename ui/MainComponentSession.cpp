// The main component's session panel: its creation and its record button.
#include "ui/MainComponent.h"

#include "ui/RecordPanelComponent.h"
#include "ui/SessionPanelComponent.h"

void MainComponent::createSessionPanel()
{
    sessionPanel = std::make_unique<SessionPanelComponent> (*this, engine);
    sessionPanel->onRecord = [this] { onSessionRecordRequested(); };
    sessionPanel->onLayoutChanged = [this] { onSessionLayoutChanged(); };
    addAndMakeVisible (*sessionPanel);
}

void MainComponent::onSessionRecordRequested()
{
    const bool wasRecording = engine.recording;
    const bool ok = wasRecording ? engine.stopRecording() : engine.startRecording();
    if (recordPanel != nullptr)
    {
        if (wasRecording)
            recordPanel->refreshTakeList();
        recordPanel->updateTransportButtons();
    }

    // A take that could not start, or a file that could not be completed,
    // is said where the user pressed the button.
    if (! ok && engine.transportStatus.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                juce::String::fromUTF8 (wasRecording ? "録音の停止" : "録音の開始"),
                                                engine.transportStatus);
}
