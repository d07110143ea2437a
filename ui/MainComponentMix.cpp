// The main component's mix page: the channel strips, the master bar and the
// record panel, and how they follow the engine.
#include "ui/MainComponent.h"

#include "ui/ChannelStripComponent.h"
#include "ui/MasterBarComponent.h"
#include "ui/RecordPanelComponent.h"

void MainComponent::createMixPage()
{
    masterBar = std::make_unique<MasterBarComponent> (engine);
    addChildComponent (*masterBar);
    recordPanel = std::make_unique<RecordPanelComponent> (engine);
    addChildComponent (*recordPanel);
}

void MainComponent::rebuildStrips()
{
    strips.clear();
    for (auto* channel : engine.channels)
    {
        if (channel == nullptr || channel->kind == (int) MixerChannel::Kind::bridgeSend)
            continue;
        auto* strip = new ChannelStripComponent (*this, engine, *channel);
        stripContainer.addAndMakeVisible (strip);
        strips.add (strip);
    }
    layoutStrips();
}

void MainComponent::updateMixPage()
{
    rebuildStrips();
    // A band load, a reset or a rebuild after a scan change the master too.
    if (masterBar != nullptr)
        masterBar->refresh();
    if (recordPanel != nullptr)
    {
        recordPanel->refreshTakeList();
        recordPanel->updateTransportButtons();
    }
}

void MainComponent::removeStripsOf (const juce::Array<MixerChannel*>& channelsGoing)
{
    for (int i = strips.size(); --i >= 0;)
        if (channelsGoing.contains (strips.getUnchecked (i)->channel.get()))
            strips.remove (i);
}

void MainComponent::layoutStrips()
{
    // The view width is clipped to the content's own width, so a narrow
    // content would keep itself narrow: the width the viewport offers counts.
    const int width = juce::jmax (700, stripViewport.getMaximumVisibleWidth());

    int lastInput = -1;
    for (int i = 0; i < strips.size(); ++i)
    {
        const auto* channel = strips.getUnchecked (i)->channel.get();
        if (channel != nullptr && (channel->kind == (int) MixerChannel::Kind::audioInput
                                   || channel->kind == (int) MixerChannel::Kind::midiInstrument))
            lastInput = i;
    }

    addAudioInputButton.setVisible (lastInput >= 0);
    addMidiInstrumentButton.setVisible (lastInput >= 0);

    int y = 0;
    for (int i = 0; i < strips.size(); ++i)
    {
        auto* strip = strips.getUnchecked (i);
        const auto* channel = strip->channel.get();
        const int height = channel != nullptr && channel->col ? 32 : 86;
        strip->setVisible (true);
        strip->setBounds (0, y, width, height);
        y += height;

        if (i == lastInput)
        {
            addAudioInputButton.setBounds (8, y + 10, 176, 30);
            addMidiInstrumentButton.setBounds (192, y + 10, 176, 30);
            y += 50;
        }
    }

    stripContainer.setSize (width, juce::jmax (86, y));
}

void MainComponent::layoutMixPage (int left, int right, int h, bool shown)
{
    if (masterBar == nullptr || recordPanel == nullptr)
        return;

    masterBar->setVisible (shown);
    recordPanel->setVisible (shown);
    if (currentPage != mix)
        return;

    const int recordWidth = juce::jmin (right, 320);
    const int masterHeight = juce::jmin (h, 60);
    recordPanel->setBounds (left + right - recordWidth, 0, recordWidth, h);
    masterBar->setBounds (left, h - masterHeight, right - recordWidth, masterHeight);
}
