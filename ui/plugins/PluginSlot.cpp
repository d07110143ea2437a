/*
 * Draws one plug-in of a chain as a chip and turns mouse presses into clicks, right-clicks or
 * drags. It accepts drops only from other slots with the same owner key, and it reports everything
 * through std::function callbacks. mouseDown clears dragging. mouseDrag starts one drag past
 * dragThreshold through the enclosing DragAndDropContainer. mouseUp reports a click only when no
 * drag happened. The power toggle and setBypassedState share the bypassed flag; only the toggle
 * calls onEnabledChanged.
 */
#include "ui/plugins/PluginSlot.h"
#include "ui/Clicks.h"

PluginSlot::PluginSlot (const void* groupKey, int slotIndex, const juce::String& name)
    : owner (groupKey), index (slotIndex), pluginName (name)
{
    powerButton.setTooltip (juce::String::fromUTF8 ("ON=有効 / OFF=バイパス"));
    // Starts on, which matches bypassed being false.
    powerButton.setToggleState (true, juce::dontSendNotification);
    powerButton.onClick = [this] { onPowerClicked(); };
    addAndMakeVisible (powerButton);
}

PluginSlot::~PluginSlot() = default;

void PluginSlot::setBypassedState (bool shouldBeBypassed)
{
    bypassed = shouldBeBypassed;
    // The toggle shows the inverse of bypassed; dontSendNotification keeps onPowerClicked from
    // running.
    powerButton.setToggleState (! shouldBeBypassed, juce::dontSendNotification);
    repaint();
}

void PluginSlot::onPowerClicked()
{
    // The toggle has already flipped when onClick runs, so this is the new state.
    const bool enabled = powerButton.getToggleState();
    bypassed = ! enabled;
    if (onEnabledChanged)
        onEnabledChanged (enabled);
    repaint();
}

//==============================================================================
void PluginSlot::mouseDown (const juce::MouseEvent&)
{
    // Each press starts as a possible click.
    dragging = false;
}

void PluginSlot::mouseDrag (const juce::MouseEvent& e)
{
    // A distance of 5 px is still a click; 6 px starts a drag. dragging makes sure each press
    // starts only one drag.
    if (dragging || e.getDistanceFromDragStart() <= dragThreshold)
        return;

    dragging = true;
    // Without a container ancestor no drag starts, but dragging stays true, so the release is not
    // reported as a click.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (dragDescription, this, juce::ScaledImage(), false);
}

void PluginSlot::mouseUp (const juce::MouseEvent& e)
{
    // A release after any movement, or after a drag, is not a click.
    const bool click = ! dragging && ! clicks::releaseEndsADrag (e);
    // Cleared for the next press.
    dragging = false;
    if (! click)
        return;

    // Without onRightClick, a right-click falls through to onClick.
    if (e.mods.isPopupMenu() && onRightClick)
        onRightClick();
    else if (onClick)
        onClick();
}

//==============================================================================
void PluginSlot::paint (juce::Graphics& g)
{
    // 1 px margin on each side; jmax avoids a negative size in a tiny component.
    const int w = juce::jmax (getWidth() - 2, 0);
    const int h = juce::jmax (getHeight() - 2, 0);
    const juce::Rectangle<int> inner (1, 1, w, h);

    // The drop highlight takes precedence over both styles.
    const auto background = dragHover ? juce::Colour (0xffffa500)
                          : lightStyle ? juce::Colour (0xffeef0f7)
                                       : juce::Colour (0xff696969);
    g.setColour (background);
    g.fillRoundedRectangle (inner.toFloat(), lightStyle ? 6.0f : 4.0f);

    g.setColour (lightStyle ? juce::Colour (0xff9aa0b4) : juce::Colour (0xffd3d3d3));
    // The grip fills the last 16 px of the inner area; with w = 200 the left 184 px are trimmed
    // off.
    g.drawText (juce::String::fromUTF8 ("⠿"), inner.withTrimmedLeft (juce::jmax (0, w - 16)),
                juce::Justification::centred, false);

    auto text = pluginName;
    if (bypassed)
        text << juce::String::fromUTF8 ("（OFF）");
    const auto textColour = bypassed ? (lightStyle ? juce::Colour (0xff9aa0b4) : juce::Colour (0xff808080))
                                     : (lightStyle ? juce::Colour (0xff1e2350) : juce::Colours::white);
    g.setColour (textColour);
    // The name starts at x = 31, past the 24 px toggle, and leaves room for the grip; w = 200
    // gives 148 px.
    g.drawText (text, juce::Rectangle<int> (31, 1, juce::jmax (w - 16 - 24 - 12, 0), h),
                juce::Justification::centredLeft, true);
}

void PluginSlot::resized()
{
    powerButton.setBounds (1, 1, juce::jmin (getWidth() - 2, 24), juce::jmax (getHeight() - 2, 0));
}

//==============================================================================
bool PluginSlot::isInterestedInDragSource (const SourceDetails& details)
{
    auto* source = dynamic_cast<PluginSlot*> (details.sourceComponent.get());
    // Rejects non-slot sources, the slot itself and slots of another group.
    return source != nullptr && source != this && source->owner == owner;
}

void PluginSlot::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void PluginSlot::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void PluginSlot::itemDropped (const SourceDetails& details)
{
    dragHover = false;
    repaint();

    auto* source = dynamic_cast<PluginSlot*> (details.sourceComponent.get());
    if (source == nullptr || ! onReorder)
        return;

    // The handler may delete this slot (and the source): copy what it needs,
    // and touch nothing of the slot after it returns.
    const int from = source->index;
    // Dragging slot 3 onto slot 1 calls onReorder (3, 1).
    const int to = index;
    // The copy owns the callable, so it survives if the handler destroys this slot and its
    // onReorder.
    auto callback = onReorder;
    callback (from, to);
}
