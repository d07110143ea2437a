/*
 * Turns the stage layout into plain arithmetic on rectangles and normalised values. stageArea fits
 * a 16:9 stage into the work area after reserving the marks strip, the toggle rows and the bottom
 * bar. discCentre and discRadius place a disc from its pan and vertical position, and dragTarget
 * inverts discCentre for a pointer. Nothing here keeps state, so every caller gets the same answer
 * from the same inputs.
 */
#include "stage/StageGeometry.h"

#include <algorithm>
#include <cmath>

namespace stagegeometry
{
    namespace
    {
        constexpr int marksHeight = 22;      // the L/R strip above the stage
        constexpr int bottomBarHeight = 36;  // 6 gap + 26 bar + 4 gap
        constexpr int toggleRowHeight = 24;
        constexpr int toggleColumnWidth = 180;
        constexpr float panMargin = 56.0f;   // keeps a hard-panned disc on the stage
        constexpr float hitSlack = 12.0f;
        constexpr int panelGap = 22;
    }

    int toggleColumns (int workWidth)
    {
        // Example: 1000 px gives 5 columns, and anything under 360 px still gives 2.
        return std::max (2, workWidth / toggleColumnWidth);
    }

    juce::Rectangle<int> stageArea (juce::Rectangle<int> workArea, int numToggles)
    {
        const int w = workArea.getWidth();
        const int h = workArea.getHeight();
        const int cols = toggleColumns (w);
        // Ceiling division, with at least one row reserved even when there are no toggles: 7
        // toggles in 5 columns take 2 rows.
        const int rows = std::max (1, (numToggles + cols - 1) / cols);
        // Example: a 1000 x 700 work area with 2 toggle rows leaves 700 - 22 - 48 - 36 = 594 px
        // for the stage.
        const int avail = std::max (0, std::max (0, h - marksHeight) - rows * toggleRowHeight - bottomBarHeight);
        const int top = workArea.getY() + marksHeight;

        if (w <= 0 || avail <= 0)
            return { workArea.getX(), top, w, avail };

        // Full width is tried first: 1000 px wide gives 562 px high, which fits in 594. When it
        // does not fit, the height fills the room and the width follows it: 518 px high gives 920
        // px wide, centred horizontally.
        int width = w, height = w * 9 / 16;
        if (height > avail)
        {
            height = avail;
            width = avail * 16 / 9;
        }
        return { workArea.getX() + w / 2 - width / 2, top, width, height };
    }

    float iconY (std::optional<float> storedPosition, int index, int count)
    {
        // Without a stored position, index 1 of 4 lands at 1.5 / 4 = 0.375, midway through its
        // quarter of the stage.
        const float y = storedPosition.has_value() ? *storedPosition
                                                   : ((float) index + 0.5f) / (float) std::max (1, count);
        return juce::jlimit (0.0f, 1.0f, y);
    }

    float depthFactor (float y, bool depthEnabled)
    {
        // Linear in y: y 0.5 gives 0.9.
        return depthEnabled ? 0.9f * y + 0.45f : 1.0f;
    }

    float discRadius (juce::Rectangle<int> stage, int count, float iconSize, float y, bool depthEnabled)
    {
        // Example: a 540 px stage with 4 discs gives 540 / 4 * 0.46 = 62.1 px before size and
        // depth are applied; a single disc would be capped at 80.
        const float base = std::min (80.0f, (float) stage.getHeight() / (float) std::max (1, count) * 0.46f);
        return base * iconSize * depthFactor (y, depthEnabled);
    }

    juce::Point<float> discCentre (juce::Rectangle<int> stage, float pan, float y)
    {
        const float sw = (float) stage.getWidth();
        // Pan -1..1 reaches panMargin from either edge: on a 960 px stage the centre moves by up
        // to 424 px, so pan -1 sits 56 px in from the left.
        return { (float) (stage.getX() + stage.getWidth() / 2) + (0.5f * sw - panMargin) * pan,
                 (float) stage.getY() + y * (float) stage.getHeight() };
    }

    std::vector<int> drawingOrder (const std::vector<float>& ys, bool depthEnabled)
    {
        std::vector<int> order (ys.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (int) i;
        // Stable, so that discs at one height keep their array order.
        if (depthEnabled)
            std::stable_sort (order.begin(), order.end(), [&ys] (int a, int b) { return ys[(size_t) a] < ys[(size_t) b]; });
        return order;
    }

    int hitTest (const std::vector<Disc>& discs, juce::Point<float> position)
    {
        // Only a strictly closer disc replaces the best one, so equal distances keep the earlier
        // disc. The slack lets a click just outside the rim still hit.
        int best = -1;
        float bestDistance = 0.0f;
        for (size_t i = 0; i < discs.size(); ++i)
        {
            const float d = discs[i].centre.getDistanceFrom (position);
            if (d < discs[i].radius + hitSlack && (best < 0 || d < bestDistance))
            {
                best = (int) i;
                bestDistance = d;
            }
        }
        return best;
    }

    DragTarget dragTarget (juce::Rectangle<int> stage, juce::Point<float> position)
    {
        // m is the pan reach used by discCentre; when it is 1 px or less, pan stays 0 instead of
        // dividing by it.
        const float m = 0.5f * (float) stage.getWidth() - panMargin;
        const float centreX = (float) (stage.getX() + stage.getWidth() / 2);
        DragTarget target;
        target.pan = m > 1.0f ? juce::jlimit (-1.0f, 1.0f, (position.x - centreX) / m) : 0.0f;
        // Taking the max with 1 keeps a zero-height stage from dividing by zero.
        target.y = juce::jlimit (0.0f, 1.0f, (position.y - (float) stage.getY()) / (float) std::max (stage.getHeight(), 1));
        return target;
    }

    juce::Rectangle<int> panelBounds (const Disc& disc, juce::Point<int> viewSize, juce::Point<int> panelSize)
    {
        // When the panel is wider than the view, the upper bound is 0, so the panel pins to the
        // left edge.
        const int x = juce::jlimit (0, std::max (0, viewSize.x - panelSize.x),
                                    juce::roundToInt (disc.centre.x) - panelSize.x / 2);
        const int y = juce::jlimit (0, std::max (0, viewSize.y - panelSize.y),
                                    juce::roundToInt (disc.centre.y + disc.radius) + panelGap);
        return { x, y, panelSize.x, panelSize.y };
    }
}
