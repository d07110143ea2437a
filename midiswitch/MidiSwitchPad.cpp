/*
 * Handles one pad's mouse input and draws it. A right press calls onRightClick and sets
 * rightClickPending so that its release is swallowed; any other press and its release call onPress
 * with true, then false. paint draws everything from the public fields, with lit and empty
 * choosing the colours.
 */
#include "midiswitch/MidiSwitchComponent.h"

void MidiSwitchComponent::Pad::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
    {
        // Set before the callback, so the release that follows is ignored even if the settings
        // dialog opens in between.
        rightClickPending = true;
        if (onRightClick)
            onRightClick();
        return;
    }
    // Cleared so that a flag left by an earlier right press cannot swallow this press's release.
    rightClickPending = false;
    if (onPress)
        onPress (true);
}

void MidiSwitchComponent::Pad::mouseUp (const juce::MouseEvent&)
{
    if (rightClickPending)
    {
        rightClickPending = false;
        return;
    }
    if (onPress)
        onPress (false);
}

void MidiSwitchComponent::Pad::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Width and height less 16, never negative: a 100 by 80 pad gives gw 84 and gv 64, so the lamp
    // sits at x 70.
    const int gw = juce::jmax (0, w - 16);
    const int gv = juce::jmax (0, h - 16);
    const juce::Rectangle<float> face (1.5f, 1.5f, (float) juce::jmax (0, w - 3), (float) juce::jmax (0, h - 3));

    g.setColour (lit ? colour.withAlpha (0.35f) : juce::Colour (0xff1d2027));
    g.fillRoundedRectangle (face, 8.0f);
    g.setColour (empty ? juce::Colour (0xff3a3f48) : colour);
    g.drawRoundedRectangle (face, 8.0f, lit ? 2.5f : 1.6f);

    g.setColour (juce::Colour (0xffd3d3d3));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (keyLetter, 8, 8, 24, 16, juce::Justification::topLeft, false);

    g.setColour (lit ? colour : juce::Colour (0xff555b66));
    g.fillEllipse ((float) (gw - 14), 10.0f, 9.0f, 9.0f);

    g.setColour (juce::Colour (0xff808080));
    g.setFont (juce::Font (12.0f));
    g.drawText (juce::String::fromUTF8 ("⚙"), gw - 4, 8, 12, 14, juce::Justification::topRight, false);

    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.setColour (empty ? juce::Colour (0xff808080) : juce::Colours::white);
    // The text area starts at y 22 and is gv - 28 high, 36 for an 80-high pad.
    g.drawText (empty ? juce::String::fromUTF8 ("—") : label, 8, 22, gw, juce::jmax (0, gv - 28),
                juce::Justification::centred, true);

    g.setFont (juce::Font (10.5f));
    g.setColour (juce::Colour (0xff808080));
    g.drawFittedText (subLabel, 8, gv - 6, gw - 22, 14, juce::Justification::bottomLeft, 1);
    g.setColour (juce::Colour (0xffd3d3d3));
    g.drawText (modeLetter, gw - 16, gv - 6, 24, 14, juce::Justification::bottomRight, false);
}
