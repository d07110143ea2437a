/*
 * Draws a placeholder for a plug-in that cannot be loaded. It shows a warning icon, the name, a
 * "使用不可" mark, and the reason wrapped into at most maxReasonLines lines. getHeightForWidth and
 * paint both build the reason's lines through getReasonLines, so at a given width the height and
 * the drawing agree. A release that does not end a drag is reported through onClick.
 */
#include "ui/plugins/UnavailablePluginEntry.h"
#include "ui/Clicks.h"

#include "ui/TextWrapping.h"

namespace
{
    // Used for the icon, the outline and the mark.
    const juce::Colour warning (0xffffa500);
    const juce::Colour hint (0xffd3d3d3);
}

UnavailablePluginEntry::UnavailablePluginEntry (const void* keptIdentity, const juce::String& name,
                                                const juce::String& whyUnavailable)
    : kept (keptIdentity), pluginName (name), reason (whyUnavailable)
{
    // The tooltip holds the whole reason, since the drawn lines may be cut.
    setTooltip (pluginName + " (" + markText() + "): " + reason);
}

UnavailablePluginEntry::~UnavailablePluginEntry() = default;

juce::String UnavailablePluginEntry::markText()
{
    return juce::String::fromUTF8 ("使用不可");
}

juce::Font UnavailablePluginEntry::reasonFont()
{
    return juce::Font (12.0f);
}

juce::StringArray UnavailablePluginEntry::getReasonLines (int width) const
{
    // Wraps to the width minus textLeft and a 4 px right margin; width 200 gives 165 px. jmax
    // keeps the width at least 1.
    auto lines = textwrap::breakLines (reason, reasonFont(), (float) juce::jmax (1, width - textLeft() - 4));
    if (lines.size() > maxReasonLines)
    {
        lines.removeRange (maxReasonLines, lines.size());
        // A reason that needs 5 lines keeps 3, and the third gets an ellipsis.
        lines.set (maxReasonLines - 1, lines[maxReasonLines - 1] + juce::String::fromUTF8 ("…"));
    }
    return lines;
}

int UnavailablePluginEntry::getHeightForWidth (int width) const
{
    // Two reason lines give 28 + 30 + 4 = 62 px.
    return chipHeight + reasonLineHeight * getReasonLines (width).size() + 4;
}

void UnavailablePluginEntry::mouseUp (const juce::MouseEvent& e)
{
    if (! clicks::releaseEndsADrag (e) && onClick)
        onClick();
}

void UnavailablePluginEntry::paint (juce::Graphics& g)
{
    const int w = juce::jmax (getWidth() - 2, 0);
    const int h = juce::jmax (getHeight() - 2, 0);
    const juce::Rectangle<int> inner (1, 1, w, h);

    // Darker than a slot and outlined in the warning colour: it does not run.
    g.setColour (juce::Colour (0xff3f3f3f));
    g.fillRoundedRectangle (inner.toFloat(), 4.0f);
    g.setColour (warning.withAlpha (0.8f));
    g.drawRoundedRectangle (inner.toFloat().reduced (0.5f), 4.0f, 1.0f);

    // The name row is 26 px high, clipped to the inner height.
    const int nameRowHeight = juce::jmin (h, chipHeight - 2);
    g.setColour (warning);
    g.setFont (juce::Font (15.0f));
    g.drawText (juce::String::fromUTF8 ("⚠"), juce::Rectangle<int> (1, 1, juce::jmin (w, 28), nameRowHeight),
                juce::Justification::centred, false);

    // The mark at the right, the name in what is left of the row.
    const juce::Font markFont (13.0f, juce::Font::bold);
    // The mark's width is its text width plus 12 px of padding.
    const int markWidth = juce::roundToInt (markFont.getStringWidthFloat (markText())) + 12;
    // The mark keeps 6 px from the right edge but never starts left of textLeft, so in a narrow
    // entry it shrinks.
    const int markX = juce::jmax (textLeft(), 1 + w - 6 - markWidth);
    auto markArea = juce::Rectangle<int> (markX, 1, juce::jmax (0, 1 + w - 6 - markX), nameRowHeight).reduced (0, 4);
    g.drawRoundedRectangle (markArea.toFloat(), 3.0f, 1.0f);
    g.setFont (markFont);
    g.drawText (markText(), markArea, juce::Justification::centred, true);

    g.setColour (hint);
    g.setFont (juce::Font());   // the slots' names' font
    // The name ends 6 px before the mark; its width may reach 0.
    g.drawText (pluginName, juce::Rectangle<int> (textLeft(), 1, juce::jmax (0, markX - 6 - textLeft()), nameRowHeight),
                juce::Justification::centredLeft, true);

    g.setFont (reasonFont());
    int y = 1 + nameRowHeight;
    // Uses the same width a caller passes to getHeightForWidth, so the drawn lines fit the height
    // it computed.
    for (auto& line : getReasonLines (getWidth()))
    {
        g.drawText (line, juce::Rectangle<int> (textLeft(), y, juce::jmax (0, w - textLeft() - 4), reasonLineHeight),
                    juce::Justification::centredLeft, true);
        y += reasonLineHeight;
    }
}
