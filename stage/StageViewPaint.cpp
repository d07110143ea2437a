// The stage view's painting: the background, the L/R marks and the discs.
#include "stage/StageViewComponent.h"

#include "persistence/IconStore.h"

#include <cmath>

void StageViewComponent::paint (juce::Graphics& g)
{
    // The view is black and the stage its background's colour or picture.
    // Each pixel is filled once: the black goes only where the stage's
    // opaque fill or picture does not.
    const auto stage = getStageArea();
    const bool picture = backgroundMode == image && backgroundImage.isValid();
    const auto covered = picture ? prepareBackgroundImage (stage) : stage;

    juce::RectangleList<int> outside (getLocalBounds());
    outside.subtract (covered);
    g.setColour (backgroundColour (black));
    g.fillRectList (outside);

    if (picture && ! g.getClipBounds().contains (covered))
    {
        // A repaint of some discs: as a fill of its rectangle the picture is
        // copied only in the rectangles of the repaint, where an image drawn
        // whole first becomes a coverage table of the stage's size. (For the
        // whole stage the plain copy is the faster one.)
        g.setTiledImageFill (scaledBackground.scaled, covered.getX(), covered.getY(), 1.0f);
        g.fillRect (covered);
    }
    else if (picture)
        g.drawImageAt (scaledBackground.scaled, covered.getX(), covered.getY());
    else
    {
        g.setColour (backgroundColour (backgroundMode));
        g.fillRect (stage);
    }

    if (icons.isEmpty())
        return;

    ++paintCount;
    paintMarks (g, stage);

    std::vector<float> ys;
    ys.reserve ((size_t) icons.size());
    for (int i = 0; i < icons.size(); ++i)
        ys.push_back (getIconY (icons.getReference (i), i));

    for (int i : stagegeometry::drawingOrder (ys, depthEnabled))
    {
        const auto& icon = icons.getReference (i);
        const auto disc = getDisc (i);
        const auto area = discArea (icon, disc);
        if (g.clipRegionIntersects (area))
        {
            // The renderer sizes every shape's coverage table to the clip:
            // clipped to its disc, a halo's table is the disc's, not the view's.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);
            paintDisc (g, icon, disc);
            continue;
        }
        // Outside this repaint: its cached pictures stay.
        if (auto face = faces.find (icon.name); face != faces.end())
            face->second.paintedIn = paintCount;
        if (auto name = names.find (icon.name); name != names.end())
            name->second.paintedIn = paintCount;
    }

    // What only discs no longer painted used is dropped.
    std::erase_if (faces, [this] (const auto& entry) { return entry.second.paintedIn != paintCount; });
    std::erase_if (names, [this] (const auto& entry) { return entry.second.paintedIn != paintCount; });
}

juce::Rectangle<int> StageViewComponent::prepareBackgroundImage (juce::Rectangle<int> stage)
{
    // The picture keeps its aspect and is centred over the stage; what
    // overflows is cut only by the view's edges. It is scaled once per
    // picture and stage size, onto the view's black (so a picture with
    // transparent parts shows what it would over the view), as an opaque
    // image that each frame only copies.
    auto& cached = scaledBackground;
    if (cached.source != backgroundImage || cached.area != stage)
    {
        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::fillDestination)
                                .appliedTo (backgroundImage.getBounds().toFloat(), stage.toFloat());
        const auto bounds = placed.getSmallestIntegerContainer();
        cached.source = backgroundImage;
        cached.area = stage;
        cached.bounds = bounds;
        cached.scaled = juce::Image (juce::Image::RGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), false);
        juce::Graphics sg (cached.scaled);
        sg.fillAll (backgroundColour (black));
        sg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        sg.drawImage (backgroundImage, placed - bounds.getPosition().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    return cached.scaled.getBounds() + cached.bounds.getPosition();
}

juce::Rectangle<int> StageViewComponent::discArea (const StageIcon& icon, const stagegeometry::Disc& disc)
{
    const float D = disc.radius, g = icon.glow;
    const float cx = disc.centre.x, cy = disc.centre.y;

    // The halo, the outline's stroke and the clip ring.
    const float reach = juce::jmax (D + 4.0f + 26.0f * g, D + 3.0f + 1.5f, D + (2.5f + 1.5f * g) * 0.5f);
    auto area = juce::Rectangle<float> (cx - reach, cy - reach, 2.0f * reach, 2.0f * reach);
    if (icon.muted)
    {
        const float S = juce::jlimit (16.0f, 24.0f, 0.55f * D);
        area = area.getUnion ({ cx - 0.75f * D - S / 2.0f, cy - 0.75f * D - S / 2.0f, S, S });
    }
    if (icon.hasPlugins)
        area = area.getUnion ({ cx + 0.6f * D, cy - 0.95f * D, 22.0f, 14.0f });
    // The name's box, with room for glyphs taller than it and for the shadow.
    const float fontHeight = juce::jlimit (12.0f, 18.0f, 0.5f * D);
    area = area.getUnion ({ cx - 1.8f * D, cy + D + 4.0f - fontHeight, 3.6f * D, 16.0f + 2.0f * fontHeight });
    return area.getSmallestIntegerContainer().expanded (3);
}

const StageViewComponent::NameGlyphs& StageViewComponent::getNameGlyphs (const juce::String& name, float fontHeight, float width)
{
    auto found = names.find (name);
    if (found == names.end() || found->second.fontHeight != fontHeight || found->second.width != width)
    {
        NameGlyphs laidOut;
        laidOut.fontHeight = fontHeight;
        laidOut.width = width;
        laidOut.glyphs.addCurtailedLineOfText (juce::Font (fontHeight, juce::Font::bold), name, 0.0f, 0.0f, width, true);
        laidOut.glyphs.justifyGlyphs (0, laidOut.glyphs.getNumGlyphs(), 0.0f, 0.0f, width, 16.0f,
                                      juce::Justification::centred);

        // The shadow: the name in black at alpha 191 at the eight one-pixel
        // offsets, composited once into a picture of its own.
        const auto area = laidOut.glyphs.getBoundingBox (0, -1, true).expanded (2.0f).getSmallestIntegerContainer();
        if (! area.isEmpty())
        {
            laidOut.shadow = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
            laidOut.shadowOrigin = area.getPosition();
            juce::Graphics sg (laidOut.shadow);
            sg.setColour (juce::Colours::black.withAlpha ((juce::uint8) 191));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        laidOut.glyphs.draw (sg, juce::AffineTransform::translation ((float) (dx - area.getX()),
                                                                                      (float) (dy - area.getY())));
        }
        found = names.insert_or_assign (name, std::move (laidOut)).first;
    }
    found->second.paintedIn = paintCount;
    return found->second;
}

const juce::Image& StageViewComponent::getFace (const juce::String& name, const juce::Image& icon, int size)
{
    auto found = faces.find (name);
    if (found == faces.end() || found->second.source != icon || found->second.face.getWidth() != size)
    {
        // The icon cut to the circle of the disc, at the disc's size.
        juce::Image face (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics fg (face);
            juce::Path round;
            round.addEllipse (0.0f, 0.0f, (float) size, (float) size);
            fg.reduceClipRegion (round);
            fg.drawImage (icon, juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size),
                          juce::RectanglePlacement::fillDestination);
        }
        found = faces.insert_or_assign (name, Face { icon, face, 0 }).first;
    }
    found->second.paintedIn = paintCount;
    return found->second.face;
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
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (juce::Rectangle<float> (x - 1.0f, (float) stage.getY(), 2.0f, (float) stage.getHeight())
                            .getSmallestIntegerContainer()
                            .expanded (1));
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
        const auto& face = getFace (icon.name, *picture, O);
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

    // The name in a box (cx - 1.8 D, cy + D + 4, 3.6 D, 16), over its shadow
    // (placed to the nearest pixel).
    const auto& name = getNameGlyphs (icon.name, juce::jlimit (12.0f, 18.0f, 0.5f * D), 3.6f * D);
    const float boxX = cx - 1.8f * D, boxY = cy + D + 4.0f;
    if (name.shadow.isValid())
        g.drawImageAt (name.shadow, juce::roundToInt (boxX) + name.shadowOrigin.x, juce::roundToInt (boxY) + name.shadowOrigin.y);
    g.setColour (juce::Colours::white.withAlpha (0.9f + 0.1f * glow));
    name.glyphs.draw (g, juce::AffineTransform::translation (boxX, boxY));
}
