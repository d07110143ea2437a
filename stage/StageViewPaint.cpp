// The stage view's painting: the background, the L/R marks and the discs.
#include "stage/StageViewComponent.h"

#include "persistence/IconStore.h"

#include <cmath>

void StageViewComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour (black));

    const auto stage = getStageArea();
    if (backgroundMode == image && backgroundImage.isValid())
        // Aspect kept and centred; what overflows is cut only by the view's edges.
        g.drawImage (backgroundImage, stage.toFloat(), juce::RectanglePlacement::fillDestination);
    else
    {
        g.setColour (backgroundColour (backgroundMode));
        g.fillRect (stage);
    }

    if (icons.isEmpty())
        return;

    paintMarks (g, stage);

    std::vector<float> ys;
    ys.reserve ((size_t) icons.size());
    for (int i = 0; i < icons.size(); ++i)
        ys.push_back (getIconY (icons.getReference (i), i));

    for (int i : stagegeometry::drawingOrder (ys, depthEnabled))
        paintDisc (g, icons.getReference (i), getDisc (i));
}

void StageViewComponent::paintMarks (juce::Graphics& g, juce::Rectangle<int> stage)
{
    auto strip = juce::Rectangle<int> (stage.getX(), stage.getY() - 22, stage.getWidth(), 22);
    const auto left = strip.removeFromLeft (30);
    const auto right = strip.removeFromRight (30);

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("L", left, juce::Justification::centred, true);
    g.drawText ("R", right, juce::Justification::centred, true);

    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (juce::String::fromUTF8 ("定位（左右の位置 ＝ PAN）"), strip, juce::Justification::centred, false);

    const float x = (float) (stage.getX() + stage.getWidth() / 2);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawLine (x, (float) stage.getY(), x, (float) stage.getBottom(), 1.0f);
}

void StageViewComponent::paintDisc (juce::Graphics& g, const StageIcon& icon, const stagegeometry::Disc& disc)
{
    const float glow = icon.glow;
    const float D = disc.radius;
    const float cx = disc.centre.x, cy = disc.centre.y;
    const auto colour = juce::Colour (iconPalette[((icon.channelIndex % 8) + 8) % 8]);
    const auto circle = [cx, cy] (float r) { return juce::Rectangle<float> (cx - r, cy - r, 2.0f * r, 2.0f * r); };

    g.setColour (colour.withAlpha (0.04f + 0.28f * glow));
    g.fillEllipse (circle (D + 4.0f + 26.0f * glow));
    g.setColour (colour.withAlpha (0.55f + 0.4f * glow));
    g.fillEllipse (circle (D));

    if (auto* picture = IconStore::getIcon (icon.name); picture != nullptr && picture->isValid())
    {
        const int O = juce::jmax (2, juce::roundToInt (2.0f * D));
        juce::Image face (juce::Image::ARGB, O, O, true);
        {
            juce::Graphics fg (face);
            juce::Path round;
            round.addEllipse (0.0f, 0.0f, (float) O, (float) O);
            fg.reduceClipRegion (round);
            fg.drawImage (*picture, juce::Rectangle<float> (0.0f, 0.0f, (float) O, (float) O),
                          juce::RectanglePlacement::fillDestination);
        }
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (iconOpacity);
        g.drawImageAt (face, juce::roundToInt (cx - D), juce::roundToInt (cy - D));
    }

    g.setColour (colour.withAlpha (0.8f + 0.2f * glow));
    g.drawEllipse (circle (D), 2.5f + 1.5f * glow);

    if (icon.clip > 0.05f)
    {
        g.setColour (juce::Colour (0xffff3b30).withAlpha (icon.clip));
        g.drawEllipse (circle (D + 3.0f), 3.0f);
    }

    if (icon.muted)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 115));
        g.fillEllipse (circle (D));
        const float S = juce::jlimit (16.0f, 24.0f, 0.55f * D);
        const auto badge = juce::Rectangle<float> (cx - 0.75f * D - S / 2.0f, cy - 0.75f * D - S / 2.0f, S, S);
        g.setColour (juce::Colour (0xffd23b3b));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (0.62f * S, juce::Font::bold));
        g.drawText ("M", badge, juce::Justification::centred, false);
    }

    if (icon.hasPlugins)
    {
        const auto badge = juce::Rectangle<float> (cx + 0.6f * D, cy - 0.95f * D, 22.0f, 14.0f);
        g.setColour (juce::Colour (0xf22f5fae));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText ("fx", badge, juce::Justification::centred, false);
    }

    g.setFont (juce::Font (juce::jlimit (12.0f, 18.0f, 0.5f * D), juce::Font::bold));
    const auto box = juce::Rectangle<float> (cx - 1.8f * D, cy + D + 4.0f, 3.6f * D, 16.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 191));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                g.drawText (icon.name, box.translated ((float) dx, (float) dy), juce::Justification::centred, true);
    g.setColour (juce::Colours::white.withAlpha (0.9f + 0.1f * glow));
    g.drawText (icon.name, box, juce::Justification::centred, true);
}
