/*
 * Paints a rail button: a rounded background inset 6 px, filled when the toggle state is on,
 * lightly tinted while hovered or pressed and otherwise left empty, then one of five icons chosen
 * by iconKind inside a box inset 14 px. An unknown iconKind draws the background only.
 */
#include "ui/RailButton.h"

RailButton::RailButton (int kind)
    : juce::Button ("rail"),
      iconKind (kind)
{
}

namespace
{
    // Curved joins and rounded caps keep the short icon strokes from ending in square corners.
    const juce::PathStrokeType strokeOf (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    void strokeLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float width)
    {
        juce::Path line;
        line.startNewSubPath (x1, y1);
        line.lineTo (x2, y2);
        g.strokePath (line, strokeOf (width));
    }
}

void RailButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool on = getToggleState();

    // jmax keeps the size non-negative on a button smaller than 12 px; a 44 x 44 button gives a 32
    // x 32 box at (6, 6).
    const juce::Rectangle<float> background (6.0f, 6.0f, (float) juce::jmax (0, w - 12), (float) juce::jmax (0, h - 12));
    if (on)
    {
        g.setColour (juce::Colour (0xff2f5fae));
        g.fillRoundedRectangle (background, 9.0f);
    }
    else if (highlighted || down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
        g.fillRoundedRectangle (background, 9.0f);
    }

    // The colour set here is used by every later fill and stroke of the icon.
    g.setColour (on ? juce::Colours::white : juce::Colour (0xffb9bec6));

    // The icon's box: (14, 14), s x t (16 x 16 on a 44 x 44 button).
    const float s = (float) juce::jmax (0, w - 28);
    const float t = (float) juce::jmax (0, h - 28);
    const float x0 = 14.0f, y0 = 14.0f;
    // Icons scale by s, the box width, and use t only where a shape must reach the box's bottom;
    // cx is the box's horizontal centre, 14 + 16 / 2 = 22 on a 44-px button.
    const float cx = x0 + s / 2.0f;
    const float pi = juce::MathConstants<float>::pi;

    switch (iconKind)
    {
        case 0: // microphone
        {
            g.fillRoundedRectangle (cx - 0.16f * s, y0, 0.32f * s, 0.55f * s, 0.16f * s);
            juce::Path arc;
            // JUCE measures arc angles clockwise from the top, so pi/2 to 3pi/2 runs from the
            // right side through the bottom to the left: the U-shaped holder under the capsule.
            arc.addCentredArc (cx, y0 + 0.4f * s, 0.3f * s, 0.3f * s, 0.0f, pi / 2.0f, 3.0f * pi / 2.0f, true);
            g.strokePath (arc, strokeOf (1.8f));
            strokeLine (g, cx, y0 + 0.7f * s, cx, y0 + t - 0.02f * s, 1.8f);
            strokeLine (g, cx - 0.2f * s, y0 + t, cx + 0.2f * s, y0 + t, 1.8f);
            break;
        }
        case 1: // folder
        {
            juce::Path folder;
            folder.startNewSubPath (x0, y0 + 0.12f * s);
            folder.lineTo (x0 + 0.38f * s, y0 + 0.12f * s);
            folder.lineTo (cx, y0 + 0.28f * s);
            folder.lineTo (x0 + s, y0 + 0.28f * s);
            folder.lineTo (x0 + s, y0 + t - 0.08f * s);
            folder.lineTo (x0, y0 + t - 0.08f * s);
            folder.closeSubPath();
            g.strokePath (folder, strokeOf (1.8f));
            break;
        }
        case 2: // gear
        {
            const float cy = y0 + t / 2.0f;
            // Same convention as the arcs: angle 0 points straight up and angles grow clockwise,
            // so sin gives x and minus cos gives y.
            auto pointAt = [cx, cy] (float angle, float radius)
            {
                return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
            };

            juce::Path gear;
            // Each of the 8 teeth is an outer point at radius 0.5 s, then a notch at 0.33 s turned
            // pi/8 further, giving 16 corners around the outline.
            for (int i = 0; i < 8; ++i)
            {
                const float angle = (float) i * pi / 4.0f;
                const auto outer = pointAt (angle, 0.5f * s);
                if (i == 0)
                    gear.startNewSubPath (outer);
                else
                    gear.lineTo (outer);
                gear.lineTo (pointAt (angle + pi / 8.0f, 0.33f * s));
            }
            gear.closeSubPath();
            gear.addEllipse (cx - 0.15f * s, cy - 0.15f * s, 0.3f * s, 0.3f * s);
            // Even-odd filling makes the inner circle a hole instead of filling it along with the
            // teeth.
            gear.setUsingNonZeroWinding (false);
            g.fillPath (gear);
            break;
        }
        case 3: // person
        {
            g.fillEllipse (cx - 0.18f * s, y0 + 0.04f * s, 0.36f * s, 0.36f * s);
            juce::Path body;
            // The half circle from 3pi/2 to 5pi/2 runs from the left side over the top to the
            // right; closing it joins the ends with a straight edge 0.06 s below the box, which
            // leaves a dome for the shoulders.
            body.addCentredArc (cx, y0 + t + 0.06f * s, 0.44f * s, 0.44f * s, 0.0f, 3.0f * pi / 2.0f, 5.0f * pi / 2.0f, true);
            body.closeSubPath();
            g.fillPath (body);
            break;
        }
        case 4: // faders
        {
            const float knobs[] = { 0.35f, 0.62f, 0.45f };
            for (int j = 0; j < 3; ++j)
            {
                // The slots sit at 0.2, 0.5 and 0.8 of the width, and knobs gives each knob's
                // centre height as a fraction of s; on a 16-px box the first knob centres at 14 +
                // 0.35 x 16 = 19.6.
                const float x = x0 + (0.2f + 0.3f * (float) j) * s;
                strokeLine (g, x, y0, x, y0 + t, 1.6f);
                g.fillRoundedRectangle (x - 0.11f * s, y0 + knobs[j] * s - 0.07f * s, 0.22f * s, 0.14f * s, 2.0f);
            }
            break;
        }
        default:
            break;
    }
}
