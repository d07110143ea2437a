/*
 * Paints a label's text as wrapped lines. getFittedFont rewraps the text with textwrap::breakLines
 * at the width of the area inside the border, shrinking the font half a pixel at a time until the
 * lines fit the height or the smallest size is reached. paint then draws those lines one
 * line-height apart, placed vertically by the label's justification.
 */
#include "ui/WrappingLabel.h"

#include "ui/TextWrapping.h"

juce::Font WrappingLabel::getFittedFont (juce::StringArray& lines) const
{
    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    // getLabelFont takes a non-const Label, hence the const_cast.
    auto fitted = getLookAndFeel().getLabelFont (const_cast<WrappingLabel&> (*this));
    const float scale = getMinimumHorizontalScale() > 0.0f ? getMinimumHorizontalScale() : 0.7f;
    // Example: with a 14 px font and no minimum scale set, the scale is 0.7 and smallest = max(9,
    // 9.8) = 9.8 px.
    const float smallest = juce::jmax (9.0f, fitted.getHeight() * scale);

    for (;;)
    {
        lines = textwrap::breakLines (getText(), fitted, area.getWidth());
        // The loop always ends, because the height steps down to smallest and stops there.
        if ((float) lines.size() * fitted.getHeight() <= area.getHeight() || fitted.getHeight() <= smallest)
            return fitted;
        fitted = fitted.withHeight (juce::jmax (smallest, fitted.getHeight() - 0.5f));
    }
}

void WrappingLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Label::backgroundColourId));
    // While the label is being edited its editor shows the text, so only the background is
    // painted.
    if (isBeingEdited())
        return;

    juce::StringArray lines;
    const auto fitted = getFittedFont (lines);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    const float lineHeight = fitted.getHeight();
    const float total = lineHeight * (float) lines.size();

    const auto placement = getJustificationType();
    float y = area.getY();
    if (placement.testFlags (juce::Justification::verticallyCentred))
        y += juce::jmax (0.0f, (area.getHeight() - total) * 0.5f);
    else if (placement.testFlags (juce::Justification::bottom))
        y += juce::jmax (0.0f, area.getHeight() - total);

    const float alpha = isEnabled() ? 1.0f : 0.5f;
    g.setColour (findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (fitted);

    g.saveState();
    // The clip cuts off lines that still overflow at the smallest font, so they do not spill past
    // the border.
    g.reduceClipRegion (area.toNearestInt());
    for (auto& line : lines)
    {
        g.drawFittedText (line, juce::Rectangle<float> (area.getX(), y, area.getWidth(), lineHeight).toNearestInt(),
                          placement.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred,
                          1, getMinimumHorizontalScale());
        y += lineHeight;
    }
    g.restoreState();
}
