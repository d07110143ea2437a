/*
 * Holds a block of user-facing text, shows the component only while that text is non-empty, and
 * wraps it with its own breaker. wrapLines is the single place where lines are made:
 * getHeightForWidth counts them for layout and paint draws them, so the two agree whenever they
 * are given the same width.
 */
#include "ui/StatusNotice.h"

StatusNotice::StatusNotice()
{
    // The notice only displays text, so clicks pass through to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void StatusNotice::setText (const juce::String& newText)
{
    // Setting the same text again changes nothing, so it skips both the visibility change and the
    // repaint.
    if (newText == text)
        return;
    text = newText;
    setVisible (text.isNotEmpty());
    repaint();
}

juce::StringArray StatusNotice::wrapLines (int width) const
{
    // The room is at least 1 px: a width of 10 gives 10 - 12 = -2, so room is 1 and every
    // character after the first overflows, leaving one character per line.
    const float room = (float) juce::jmax (1, width - 2 * margin);
    juce::StringArray lines;

    for (auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        int lastSpace = -1;
        for (auto p = paragraph.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            const auto candidate = line + juce::String::charToString (c);
            // The non-empty check keeps at least one character on every line, even when that
            // character alone is wider than the room.
            if (line.isNotEmpty() && font.getStringWidthFloat (candidate) > room)
            {
                // Break at the last space when it leaves a fair part on the line.
                if (lastSpace > line.length() / 2)
                {
                    // Example: "ab cdefgh" overflows with its space at index 2; 2 is not greater
                    // than 9 / 2 = 4, so the whole line is kept and the break falls between
                    // characters instead.
                    lines.add (line.substring (0, lastSpace));
                    line = line.substring (lastSpace + 1);
                }
                else
                {
                    lines.add (line);
                    line.clear();
                }
                lastSpace = -1;
                // A space that caused the overflow is dropped instead of starting the next line.
                if (c == ' ')
                    continue;
            }
            if (c == ' ')
                lastSpace = line.length();
            line += juce::String::charToString (c);
        }
        // The remainder is always added, so an empty paragraph still gives a blank line.
        lines.add (line);
    }
    return lines;
}

int StatusNotice::getHeightForWidth (int width) const
{
    if (text.isEmpty())
        return 0;
    // A 14 px font gives ceil(16) = 16 px per line, so three lines give 3 * 16 + 2 * 6 = 60 px.
    return wrapLines (width).size() * (int) std::ceil (font.getHeight() + 2.0f) + 2 * margin;
}

void StatusNotice::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1e24));
    g.setColour (juce::Colour (0xffffa500));   // warnings
    g.drawRect (getLocalBounds());
    g.setFont (font);

    const int lineHeight = (int) std::ceil (font.getHeight() + 2.0f);
    int y = margin;
    for (auto& line : wrapLines (getWidth()))
    {
        g.drawText (line, margin, y, getWidth() - 2 * margin, lineHeight, juce::Justification::centredLeft, false);
        y += lineHeight;
    }
}
