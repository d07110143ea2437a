#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The session rows' flat horizontal bar for a value from 0 to 1: click or drag
// to set it, the mouse wheel steps it by 0.02, a double-click returns it to
// its default. The full form shows a label at the left and the value text at
// the right; the compact form is a thin bar without text. Message thread only.
class BarSlider : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    BarSlider();

    std::function<void (double)> onValueChange;
    std::function<juce::String (double)> valueToText;   // unset = no value text

    juce::String label;
    double defaultValue = 0.0;
    bool compact = false;

    // Clamps to 0..1. A value equal to the current one (within rounding) does
    // nothing; otherwise it is stored and drawn, and with `notify` passed to
    // onValueChange.
    void setValue (double newValue, bool notify);
    double getValue() const noexcept   { return value; }
    // Between a press on the bar and its release.
    bool isDragging() const noexcept   { return dragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    double value = 0.0;      // always within 0..1
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarSlider)
};
