// The main component's stage page: the stage view as page 3.
#include "ui/MainComponent.h"

#include "stage/StageViewComponent.h"

void MainComponent::createStageView()
{
    stageView = std::make_unique<StageViewComponent> (engine);
    stageView->embedded = true;
    // The main window is no stand-alone stage window: no on-top switch.
    stageView->onTopButton.setVisible (false);
    stageView->onOpenChannelSettings = [this] (MixerChannel& channel) { onStageChannelSettingsRequested (channel); };
    addChildComponent (*stageView);
}

void MainComponent::layoutStageView (int left, int width, int height)
{
    if (stageView == nullptr)
        return;
    const bool shown = width > 40 && currentPage == stage;
    stageView->setVisible (shown);
    if (shown)
        stageView->setBounds (left, 0, width, height);
}

void MainComponent::reloadStageSettings()
{
    if (stageView != nullptr)
        stageView->reloadSettings();
}
