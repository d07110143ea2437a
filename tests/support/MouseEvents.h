/*
 * Builds mouse events and wheel details by hand so that a test can call a component's handlers
 * directly, with shorthand modifier sets for each button.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events built by hand, for driving a component's handlers directly
// (the component need not be on screen).
namespace testsupport
{
    inline juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position,
                                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                          int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // The target is both the event's component and its originator, and the mouse-down time and
        // position equal the event's own, so it reads as a press with no drag; orientation,
        // rotation and tilt are zero.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &target, &target, now, position, now, clicks, false);
    }

    inline juce::MouseWheelDetails wheel (float deltaY, float deltaX = 0.0f)
    {
        // Value-initialised first; the flags are then set so that the scroll is plain, not
        // reversed, smooth or inertial.
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        return details;
    }

    inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
    inline const juce::ModifierKeys middleButton { juce::ModifierKeys::middleButtonModifier };
}
