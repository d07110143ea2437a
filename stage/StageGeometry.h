#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// The stage's geometry as plain arithmetic, shared by the view's painting, its
// mouse handlers and its layouts. Pixels are the view's own coordinates; a
// vertical stage position runs from 0 (top edge) to 1 (bottom edge).
namespace stagegeometry
{
    // The 16:9 stage inside the work area: 22 px of L/R marks above it, the
    // bottom bar (36 px) and one 24 px row per line of show-on-stage toggles
    // below it.
    juce::Rectangle<int> stageArea (juce::Rectangle<int> workArea, int numToggles);

    // Columns of the toggle grid for a work area this wide.
    int toggleColumns (int workWidth);

    // A disc's vertical position: its stored position clamped to 0..1, or,
    // without one, an even spread by its index among the shown discs.
    float iconY (std::optional<float> storedPosition, int index, int count);

    // Depth scale: 0.45 at the top edge, 1.35 at the bottom; 1 without depth.
    float depthFactor (float y, bool depthEnabled);

    // The disc's radius for `count` shown discs.
    float discRadius (juce::Rectangle<int> stage, int count, float iconSize, float y, bool depthEnabled);

    // The disc's centre: pan places it across the stage, y down it.
    juce::Point<float> discCentre (juce::Rectangle<int> stage, float pan, float y);

    // What the hit test and the panels need of one shown disc.
    struct Disc
    {
        juce::Point<float> centre;
        float radius = 0.0f;
    };

    // Back to front with depth (the disc higher on the stage first, so nearer
    // discs overdraw farther ones); array order without it.
    std::vector<int> drawingOrder (const std::vector<float>& ys, bool depthEnabled);

    // The disc nearest to `position` within its radius + 12 px; a tie goes to
    // the earlier disc. -1 when none is near enough.
    int hitTest (const std::vector<Disc>& discs, juce::Point<float> position);

    // Pan and vertical position for a disc dragged to `position`. A stage too
    // narrow to pan on (114 px or less) gives pan 0.
    struct DragTarget
    {
        float pan = 0.0f;
        float y = 0.0f;
    };
    DragTarget dragTarget (juce::Rectangle<int> stage, juce::Point<float> position);

    // A channel panel of `panelSize` hangs centred 22 px below its disc and
    // stays inside a view of `viewSize`.
    juce::Rectangle<int> panelBounds (const Disc& disc, juce::Point<int> viewSize, juce::Point<int> panelSize);
}
