/*
 * Draws and drives a horizontal bar holding a value from 0 to 1. A press or drag maps the mouse's
 * x position over the width to a value, the wheel steps it by a fixed share, and a double-click
 * restores defaultValue. Every one of these paths goes through setValue, which clamps, skips
 * unchanged values, repaints and notifies. paint draws the track, the fill and the outline; the
 * full form then draws the label and value text twice, once dark and once white clipped to the
 * filled part.
 */
#include "ui/BarSlider.h"

#include <cmath>
#include <limits>

namespace
{
    // With setValue's clamp, 50 steps cross the whole range, and a step up from 0.99 lands on 1.0.
    constexpr double wheelStep = 0.02;   // of the travel, per wheel event

    const juce::Colour trackColour (0xffe9ebf5);
    const juce::Colour fillColour (0xff5d61dc);
    const juce::Colour outlineColour (0xffd9dcea);
    const juce::Colour textColour (0xff1e2350);

    // Equal within rounding: an absolute tolerance of the smallest normal
    // double, or a relative one of the double's epsilon.
    bool nearlyEqual (double a, double b) noexcept
    {
        const double difference = std::abs (a - b);
        return difference <= std::numeric_limits<double>::min()
            || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }
}

BarSlider::BarSlider()
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void BarSlider::setValue (double newValue, bool notify)
{
    // Clamping happens before the comparison, so a press left of the bar (x = -10) gives 0, and
    // repeated presses there change nothing.
    newValue = juce::jlimit (0.0, 1.0, newValue);
    // This skips the repaint and the notification for drag events that land on the same value,
    // such as a move along y only.
    if (nearlyEqual (newValue, value))
        return;

    value = newValue;
    repaint();
    if (notify && onValueChange)
        onValueChange (value);
}

void BarSlider::mouseDown (const juce::MouseEvent& e)
{
    // A right-button press neither sets the value nor starts a drag, so the drag events that
    // follow it change nothing.
    if (e.mods.isRightButtonDown())
        return;
    dragging = true;
    // jmax guards the division on a zero-width bar; on a 200-px bar, a press at x = 50 gives 0.25.
    setValue ((double) e.x / juce::jmax (getWidth(), 1), true);
}

void BarSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setValue ((double) e.x / juce::jmax (getWidth(), 1), true);
}

void BarSlider::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void BarSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (defaultValue, true);
}

void BarSlider::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // One step per event, whatever the wheel's speed.
    if (wheel.deltaY > 0.0f)
        setValue (value + wheelStep, true);
    else if (wheel.deltaY < 0.0f)
        setValue (value - wheelStep, true);
}

void BarSlider::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float r = compact ? 2.5f : 5.0f;

    g.setColour (trackColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);

    float f = 0.0f;
    // Values below 0.0005 draw no fill and leave f at 0, which also skips the white text pass
    // below.
    if (value > 0.0005)
    {
        // Never narrower than its two rounded ends.
        f = juce::jmax ((float) value * w, 2.0f * r);
        g.setColour (fillColour);
        g.fillRoundedRectangle (0.0f, 0.0f, f, h, r);
    }

    g.setColour (outlineColour);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), r, 1.0f);

    if (compact)
        return;

    // The text area keeps 7 px clear at each side; on a bar narrower than 14 px it has zero width.
    const juce::Rectangle<int> textArea (7, 0, juce::jmax (getWidth() - 14, 0), getHeight());
    const auto valueText = valueToText ? valueToText (value) : juce::String();
    auto drawTexts = [&] (juce::Colour colour)
    {
        g.setColour (colour);
        g.drawText (label, textArea, juce::Justification::centredLeft, true);
        g.drawText (valueText, textArea, juce::Justification::centredRight, true);
    };

    g.setFont (juce::Font (12.0f));
    drawTexts (textColour);

    // Over the fill the same texts read white.
    if (f > 0.0f)
    {
        juce::Graphics::ScopedSaveState state (g);
        // With the clip at the fill's width, a glyph that straddles the fill's edge reads white
        // over the fill and dark beyond it.
        g.reduceClipRegion (0, 0, (int) f, getHeight());
        drawTexts (juce::Colours::white);
    }
}
