// The main component's plug-in editor windows and the channel call-out.
#include "ui/MainComponent.h"

#include "ui/CallOut.h"
#include "ui/PluginWindow.h"
#include "ui/plugins/PluginChainComponent.h"
#include "ui/plugins/PluginEditorWithLearnBar.h"

void MainComponent::showChannelCallout (MixerChannel& channel)
{
    // The chain component is handed to callout::launch, which takes it over through the moved
    // unique_ptr.
    auto content = std::make_unique<PluginChainComponent> (*this, engine, channel, false);
    // A 1×1 rectangle at the centre of this component's screen bounds, so the call-out points at
    // the middle of the main window; for bounds (0, 0, 1200, 800) it is (600, 400, 1, 1).
    const auto area = getScreenBounds().withSizeKeepingCentre (1, 1);
    callout::launch (std::move (content), area);
}

void MainComponent::onStageChannelSettingsRequested (MixerChannel& channel)
{
    showChannelCallout (channel);
}

void MainComponent::openPluginWindow (MixerChannel& channel, int slot)
{
    // A negative slot, or one at or past the number of plug-in nodes, opens nothing.
    if (! juce::isPositiveAndBelow (slot, channel.pluginNodes.size()))
        return;

    auto* plugin = channel.getPluginInstance (slot);
    if (plugin == nullptr)
        return;

    // One window per plug-in instance: a second request raises the first.
    for (auto* window : pluginWindows)
    {
        if (window->plugin == plugin)
        {
            if (window->isMinimised())
                window->setMinimised (false);
            window->toFront (true);
            return;
        }
    }

    // A plug-in without an editor of its own gets JUCE's generic parameter editor; if no editor
    // results, no window opens.
    juce::AudioProcessorEditor* editor = plugin->hasEditor() ? plugin->createEditorIfNeeded()
                                                             : new juce::GenericAudioProcessorEditor (*plugin);
    if (editor == nullptr)
        return;

    auto* content = new PluginEditorWithLearnBar (engine, *plugin, channel.pluginNodes[slot], editor);
    // The window is kept in pluginWindows; the search above finds it there, and its close button
    // removes it from there.
    pluginWindows.add (new PluginWindow (*this, channel, *plugin, content));
}
