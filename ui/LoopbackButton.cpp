/*
 * Paints the desktop-send button with no image assets: a rounded face, a screen-and-stand outline,
 * two arcs as sound waves, and an optional red dot. Every size is derived from the current bounds,
 * so the icon scales with the button, and the two public flags decide the colours and whether the
 * dot is drawn.
 */
#include "ui/LoopbackButton.h"

namespace
{
    const juce::Colour accent (0xff5d61dc);
    const juce::Colour ink (0xff1e2350);
}

LoopbackButton::LoopbackButton() : juce::Button ("LoopbackButton") {}

void LoopbackButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The 1 px is taken off so that the 0.5-offset face and its 1 px outline stay inside the
    // bounds; clamping at 0 keeps a zero-sized button from giving a negative rectangle.
    const float W = (float) juce::jmax (getWidth() - 1, 0);
    const float H = (float) juce::jmax (getHeight() - 1, 0);

    const juce::Rectangle<float> face (0.5f, 0.5f, W, H);
    // The order gives sending priority over pressed, and pressed over hover.
    g.setColour (sending ? accent
                 : down ? juce::Colour (0xffe6e8f4)
                 : highlighted ? juce::Colour (0xfff3f4fb)
                 : juce::Colours::white);
    g.fillRoundedRectangle (face, 16.0f);
    g.setColour (sending ? accent : juce::Colour (0xffe2e4f0));
    g.drawRoundedRectangle (face, 16.0f, 1.0f);

    // A screen on a stand.
    const float h2 = H * 0.5f;
    // Sizes follow half the height. For H = 43: h2 = 21.5, the screen is 17.6 by 12.0 px, and its
    // top is at 13.4.
    const juce::Rectangle<float> screen (W * 0.5f + 0.5f - 0.62f * h2, h2 + 0.5f - 0.4f * h2, 0.82f * h2, 0.56f * h2);
    g.setColour (sending ? juce::Colours::white : ink);
    g.drawRoundedRectangle (screen, 3.0f, 2.2f);
    const float standX = screen.getCentreX();
    const float standBottom = screen.getBottom() + 0.16f * h2;
    g.drawLine (standX, screen.getBottom(), standX, standBottom, 2.2f);
    g.drawLine (standX - 0.22f * h2, standBottom, standX + 0.22f * h2, standBottom, 2.2f);

    // Two sound waves to its right; angles run clockwise from 12 o'clock.
    const float waveX = screen.getRight() + 0.02f * h2;
    const float waveY = screen.getCentreY();
    for (int i = 0; i < 2; ++i)
    {
        // The radii are 0.24·h2 and 0.44·h2. The arc runs from 0.18π to 0.82π, a span centred on 3
        // o'clock, so the waves open to the right.
        const float radius = (0.24f + 0.2f * (float) i) * h2;
        juce::Path wave;
        wave.addCentredArc (waveX, waveY, radius, radius, 0.0f,
                            0.18f * juce::MathConstants<float>::pi, 0.82f * juce::MathConstants<float>::pi, true);
        g.strokePath (wave, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Sending is on but no desktop sound arrives.
    if (sending && ! captureActive)
    {
        g.setColour (juce::Colour (0xffe04848));
        // A 7 px dot near the top-right corner, its left edge 16 px in from the face's right edge.
        g.fillEllipse (W + 0.5f - 16.0f, 8.5f, 7.0f, 7.0f);
    }
}
