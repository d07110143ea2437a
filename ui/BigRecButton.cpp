/*
 * Paints the record button: a rounded face whose fill follows the hover and press states, and a
 * border and symbol that turn red while recording. While recording, the elapsed time is drawn to
 * the right of the symbol. Every colour is faded through one alpha factor while the button is
 * disabled.
 */
#include "ui/BigRecButton.h"

#include <cmath>

namespace
{
    const juce::Colour recordingRed (0xffe04848);
    const juce::Colour ink (0xff1e2350);
}

BigRecButton::BigRecButton() : juce::Button ("BigRecButton") {}

void BigRecButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float W = (float) juce::jmax (getWidth() - 1, 0);
    const float H = (float) juce::jmax (getHeight() - 1, 0);

    // A disabled button (while takes play) is drawn faded.
    const float k = isEnabled() ? 1.0f : 0.45f;
    auto faded = [k] (juce::Colour c)
    {
        // Scales each colour's own alpha, so a fully opaque colour becomes 115 of 255 while
        // disabled.
        return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * k)));
    };

    const juce::Rectangle<float> face (0.5f, 0.5f, W, H);
    g.setColour (faded (down ? juce::Colour (0xffe6e8f4) : highlighted ? juce::Colour (0xfff3f4fb) : juce::Colours::white));
    g.fillRoundedRectangle (face, 16.0f);

    g.setColour (faded (recording ? recordingRed : juce::Colour (0xffe2e4f0)));
    g.drawRoundedRectangle (face, 16.0f, recording ? 2.0f : 1.0f);

    const auto symbol = faded (recording ? recordingRed : ink);
    const juce::Font font (17.0f, juce::Font::bold);
    // t is the time text's pixel width rounded up; the symbol shifts left by half of t plus the
    // 12-px gap so that the pair sits centred.
    const int t = recording ? (int) std::ceil (font.getStringWidthFloat (timeText)) : 0;
    const int gap = recording ? 12 : 0;

    // The symbol and the time are centred together.
    const float cx = W * 0.5f + 0.5f - (float) (t + gap) * 0.5f;
    const float cy = H * 0.5f + 0.5f;
    // Both radii follow the height: on a 51-px tall button (H = 50), the ring's radius is 9.5 and
    // the dot's is 5.
    const float R = 0.19f * H;
    const float dot = 0.1f * H;

    g.setColour (symbol);
    g.drawEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R, 2.5f);
    g.fillEllipse (cx - dot, cy - dot, 2.0f * dot, 2.0f * dot);

    if (recording)
    {
        g.setFont (font);
        g.drawText (timeText, juce::Rectangle<int> ((int) (cx + R + 12.0f), 0, t + 4, getHeight()),
                    juce::Justification::centredLeft, false);
    }
}
