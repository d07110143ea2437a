// The plug-in slot chip on its own: clicks, drags, drops and the power toggle,
// driven by hand-built mouse events.
#include "ui/plugins/PluginSlot.h"
#include "ui/MorvadeLookAndFeel.h"
#include "tests/support/TestSupport.h"

namespace
{
    // Gives the slot a parent that is a DragAndDropContainer, which JUCE looks for among a
    // component's parents when it starts a drag; it adds nothing of its own.
    struct DragArea : public juce::Component, public juce::DragAndDropContainer
    {
    };

    // A press at (10, 14) of `slot` and an event `dx` pixels to the right of it.
    juce::MouseEvent eventAt (PluginSlot& slot, int dx, bool wasDragged,
                              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Every event shares this press point, so an event made with dx 4 is at (14, 14), 4 px
        // from the press.
        const juce::Point<float> down (10.0f, 14.0f);
        const auto now = juce::Time::getCurrentTime();
        // The press position and the originator are both the slot, and the click count is 1. The
        // last argument is the framework's own "dragged since the press" flag, passed by hand so
        // that a case can set it apart from the slot's own distance test.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                 down + juce::Point<float> ((float) dx, 0.0f), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &slot, &slot, now, down, now, 1, wasDragged);
    }

    // Records the slot's callbacks: counts of clicks, and every reorder and power change in the
    // order they arrived.
    struct Counts
    {
        int clicks = 0, rightClicks = 0;
        juce::Array<std::pair<int, int>> reorders;
        juce::Array<bool> enabled;
    };

    // The lambdas keep `counts` by reference, so it must outlive the handlers. With
    // `withRightClick` false, onRightClick stays unset so that the fallback can be seen.
    void wire (PluginSlot& slot, Counts& counts, bool withRightClick)
    {
        slot.onClick = [&counts] { ++counts.clicks; };
        if (withRightClick)
            slot.onRightClick = [&counts] { ++counts.rightClicks; };
        slot.onReorder = [&counts] (int from, int to) { counts.reorders.add ({ from, to }); };
        slot.onEnabledChanged = [&counts] (bool on) { counts.enabled.add (on); };
    }
}

TEST (PluginSlot, APressWithoutMovementClicksASmallMoveDoesNothingALargerOneDrags)
{
    DragArea area;
    area.setSize (300, 40);
    int key = 0;
    PluginSlot slot (&key, 0, "Test Gain");
    slot.setBounds (0, 0, 300, 28);
    area.addAndMakeVisible (slot);
    Counts counts;
    wire (slot, counts, false);

    // dx is how far the drag and the release land from the press. frameworkCountsDrag is the flag
    // passed to mouseUp. The last two fields are what the slot should then show.
    struct Case { int dx; bool frameworkCountsDrag; bool dragStarted; int clicks; };
    const Case cases[] = {
        { 0, false, false, 1 },   // a click opens the menu
        { 4, true,  false, 0 },   // moved, but not far enough for a drag
        { 8, true,  true,  0 },   // a reorder drag
    };
    for (const auto& c : cases)
    {
        // One Counts serves every case, so each pass starts it again at zero.
        counts.clicks = 0;
        slot.mouseDown (eventAt (slot, 0, false));
        EXPECT_FALSE (slot.dragging);
        if (c.dx != 0)
            slot.mouseDrag (eventAt (slot, c.dx, true));
        // The dx is streamed into the message so that a failure names its case.
        EXPECT_EQ (slot.dragging, c.dragStarted) << c.dx;
        slot.mouseUp (eventAt (slot, c.dx, c.frameworkCountsDrag));
        // With dx 4 the framework's flag alone suppresses the click, even though the slot never
        // started a drag.
        EXPECT_EQ (counts.clicks, c.clicks) << c.dx;
        EXPECT_FALSE (slot.dragging) << "the flag lasts one press";
    }

    // The 5 px threshold itself is not yet a drag.
    slot.mouseDown (eventAt (slot, 0, false));
    // The slot starts a drag only when the distance is strictly greater than dragThreshold, which
    // is why 8 drags in the table above.
    slot.mouseDrag (eventAt (slot, PluginSlot::dragThreshold, true));
    EXPECT_FALSE (slot.dragging);
    slot.mouseDrag (eventAt (slot, PluginSlot::dragThreshold + 1, true));
    EXPECT_TRUE (slot.dragging);
    slot.mouseUp (eventAt (slot, PluginSlot::dragThreshold + 1, true));
}

TEST (PluginSlot, ARightClickUsesOnRightClickAndFallsBackToOnClick)
{
    int key = 0;
    PluginSlot slot (&key, 0, "Test Gain");
    slot.setSize (300, 28);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // Wiring the same slot a second time below replaces every handler, so `without` stops counting
    // from then on.
    Counts without;
    wire (slot, without, false);
    slot.mouseDown (eventAt (slot, 0, false, right));
    slot.mouseUp (eventAt (slot, 0, false, right));
    // With no onRightClick, the right-button press and release reach onClick.
    EXPECT_EQ (without.clicks, 1);

    Counts with;
    wire (slot, with, true);
    slot.mouseDown (eventAt (slot, 0, false, right));
    slot.mouseUp (eventAt (slot, 0, false, right));
    EXPECT_EQ (with.rightClicks, 1);
    EXPECT_EQ (with.clicks, 0);

    // A plain click still goes to onClick.
    slot.mouseDown (eventAt (slot, 0, false));
    slot.mouseUp (eventAt (slot, 0, false));
    EXPECT_EQ (with.clicks, 1);
    EXPECT_EQ (with.rightClicks, 1);
}

TEST (PluginSlot, DropsAreTakenOnlyFromAnotherSlotOfTheSameOwner)
{
    // Both ints hold the same value, so only their addresses can tell the slots' owners apart.
    int panelA = 0, panelB = 0;
    // The indices 0 and 2 come back as the reorder's (from, to): first the source slot's index,
    // then the target's.
    PluginSlot first (&panelA, 0, "A"), second (&panelA, 2, "B"), foreign (&panelB, 1, "C");
    juce::Component notASlot;
    Counts counts;
    wire (second, counts, false);

    using Details = juce::DragAndDropTarget::SourceDetails;
    // The description is the same in every case, so only the source component decides whether the
    // slot is interested.
    const juce::var description (PluginSlot::dragDescription);
    struct Case { juce::Component* source; bool interested; };
    const Case cases[] = {
        { &first,    true },
        { &second,   false },   // itself
        { &foreign,  false },   // another panel or a session row
        { &notASlot, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (second.isInterestedInDragSource (Details (description, c.source, {})), c.interested);

    const Details fromFirst (description, &first, {});
    second.itemDragEnter (fromFirst);
    EXPECT_TRUE (second.dragHover);
    second.itemDragExit (fromFirst);
    EXPECT_FALSE (second.dragHover);

    second.itemDragEnter (fromFirst);
    // The drop must clear the hover by itself, without an itemDragExit.
    second.itemDropped (fromFirst);
    EXPECT_FALSE (second.dragHover);
    ASSERT_EQ (counts.reorders.size(), 1);
    EXPECT_EQ (counts.reorders[0], std::make_pair (0, 2));
}

// The handler deletes both slots while itemDropped is still running. The test expects itemDropped
// to touch neither slot once onReorder has been called.
TEST (PluginSlot, ADropMayDeleteTheTargetSlot)
{
    int key = 0;
    auto source = std::make_unique<PluginSlot> (&key, 1, "A");
    auto target = std::make_unique<PluginSlot> (&key, 0, "B");
    juce::Array<std::pair<int, int>> moves;
    // As a chain panel's rebuild does: both slots go inside the handler.
    target->onReorder = [&] (int from, int to)
    {
        moves.add ({ from, to });
        target.reset();
        source.reset();
    };
    const juce::DragAndDropTarget::SourceDetails details (juce::var (PluginSlot::dragDescription), source.get(), {});
    target->itemDropped (details);
    EXPECT_EQ (moves.size(), 1);
    // Source index 1 dropped on target index 0.
    EXPECT_EQ (moves[0], std::make_pair (1, 0));
}

TEST (PluginSlot, ThePowerToggleBypassesAndReenables)
{
    int key = 0;
    PluginSlot slot (&key, 0, "Test Gain");
    Counts counts;
    wire (slot, counts, false);
    EXPECT_TRUE (slot.powerButton.getToggleState());
    EXPECT_EQ (slot.powerButton.getTooltip(), juce::String::fromUTF8 ("ON=有効 / OFF=バイパス"));
    EXPECT_TRUE (slot.powerButton.isVisible());
    EXPECT_EQ (slot.powerButton.getParentComponent(), &slot);

    // The button's state is set first, as a real click would set it, and then the handler reads
    // it: OFF means bypassed.
    slot.powerButton.setToggleState (false, juce::dontSendNotification);
    slot.onPowerClicked();
    EXPECT_TRUE (slot.bypassed);
    slot.powerButton.setToggleState (true, juce::dontSendNotification);
    slot.onPowerClicked();
    EXPECT_FALSE (slot.bypassed);
    // Each handler call reports the new state: false on bypass, then true on re-enable.
    EXPECT_EQ (counts.enabled, juce::Array<bool> ({ false, true }));

    // The builders' setter changes the look only.
    slot.setBypassedState (true);
    EXPECT_TRUE (slot.bypassed);
    EXPECT_FALSE (slot.powerButton.getToggleState());
    // Still two reports, so setBypassedState sent no callback.
    EXPECT_EQ (counts.enabled.size(), 2);

    slot.setSize (200, 28);
    // The button keeps a 1 px inset at the slot's top and left. It is 24 px wide and 28 - 2 = 26
    // px high.
    EXPECT_EQ (slot.powerButton.getBounds(), juce::Rectangle<int> (1, 1, 24, 26));
}
