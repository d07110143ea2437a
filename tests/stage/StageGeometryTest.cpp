// The stage's geometry, checked against hand-computed values.
#include "stage/StageGeometry.h"

#include <gtest/gtest.h>

using namespace stagegeometry;

namespace
{
    // The work area of a 1024 x 640 view: 16 px margin, 36 px top row, 10 px gap.
    const juce::Rectangle<int> viewWork (16, 62, 992, 562);
    // Its stage with up to five toggles: 480 high, 853 wide, centred.
    const juce::Rectangle<int> viewStage (86, 84, 853, 480);
}

TEST (StageGeometry, StageRectangle)
{
    struct Case { const char* what; juce::Rectangle<int> work; int toggles; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { "height-bound 16:9",            viewWork, 3,                          viewStage },
        { "toggles take rows",            viewWork, 11,                         { 128, 84, 768, 432 } },   // 3 rows: 540 - 72 - 36
        { "width-bound",                  { 0, 0, 1000, 2000 }, 0,            { 0, 22, 1000, 562 } },
        { "narrow: two columns",          { 0, 0, 400, 400 }, 5,              { 0, 22, 400, 225 } },
        { "no width",                     { 10, 10, 0, 100 }, 0,              { 10, 32, 0, 18 } },
        { "no height left",               { 5, 5, 300, 50 }, 0,               { 5, 27, 300, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (stageArea (c.work, c.toggles), c.expected);
    }
}

TEST (StageGeometry, DiscRadiusAndCentre)
{
    struct Case { const char* what; int count; float size; float y; bool depth; float radius; };
    const Case radii[] = {
        { "one disc: capped at 80",        1, 1.0f, 0.5f, false, 80.0f },
        { "eight discs share the height",  8, 1.0f, 0.5f, false, 480.0f / 8.0f * 0.46f },
        { "size factor",                   1, 2.0f, 0.5f, false, 160.0f },
        { "depth at the top edge",         1, 1.0f, 0.0f, true,  80.0f * 0.45f },
        { "depth at the bottom edge",      1, 1.0f, 1.0f, true,  80.0f * 1.35f },
        { "depth at the middle",           1, 1.0f, 0.5f, true,  80.0f * 0.9f },
        { "no disc counts as one",         0, 1.0f, 0.5f, false, 80.0f },
    };
    for (const auto& c : radii)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FLOAT_EQ (discRadius (viewStage, c.count, c.size, c.y, c.depth), c.radius);
    }

    // Half the width is 426 (integer); a full pan keeps 56 px of margin.
    struct Centre { float pan, y; float x, cy; };
    // x = stage x + integer half width (86 + 426 = 512), plus pan * (853 / 2 - 56) = pan * 370.5.
    // y = 84 + 480 * y, so 0.25 gives 204.
    const Centre centres[] = {
        { -1.0f, 0.5f, 512.0f - 370.5f, 324.0f },
        {  0.0f, 0.0f, 512.0f,          84.0f },
        {  1.0f, 1.0f, 512.0f + 370.5f, 564.0f },
        {  0.5f, 0.25f, 512.0f + 185.25f, 204.0f },
    };
    for (const auto& c : centres)
    {
        const auto p = discCentre (viewStage, c.pan, c.y);
        EXPECT_FLOAT_EQ (p.x, c.x) << "pan " << c.pan;
        EXPECT_FLOAT_EQ (p.y, c.cy) << "y " << c.y;
    }
}

TEST (StageGeometry, DefaultHeightsAndDrawingOrder)
{
    // Without a stored position the discs spread evenly by their index among
    // the shown discs, so hiding one moves the others.
    EXPECT_FLOAT_EQ (iconY (std::nullopt, 1, 3), 0.5f);
    // The default height is (index + 0.5) / count: 2.5 / 3 here, 1.5 / 2 = 0.75 with one disc
    // hidden, and 0.5 for a count of 0.
    EXPECT_FLOAT_EQ (iconY (std::nullopt, 2, 3), 2.5f / 3.0f);
    EXPECT_FLOAT_EQ (iconY (std::nullopt, 1, 2), 0.75f);     // the same disc with the first one hidden
    EXPECT_FLOAT_EQ (iconY (std::nullopt, 0, 1), 0.5f);
    EXPECT_FLOAT_EQ (iconY (std::nullopt, 0, 0), 0.5f);
    // A stored position wins over the index and is clamped to the range 0 to 1, as the next two
    // lines show.
    EXPECT_FLOAT_EQ (iconY (0.3f, 2, 3), 0.3f);
    EXPECT_FLOAT_EQ (iconY (1.5f, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ (iconY (-0.2f, 0, 1), 0.0f);

    const std::vector<float> ys { 0.8f, 0.2f, 0.5f, 0.2f };
    // With depth on, the discs are drawn from the lowest y upward, and the stable sort keeps index
    // 1 before index 3 at 0.2. Without depth, the order is by index.
    EXPECT_EQ (drawingOrder (ys, true), (std::vector<int> { 1, 3, 2, 0 }));   // far (high) first; ties keep order
    EXPECT_EQ (drawingOrder (ys, false), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (drawingOrder ({}, true).empty());
}

TEST (StageGeometry, HitTest)
{
    // The two discs have radius 20 and centres 30 px apart, so their hit zones of radius + 12
    // overlap between x = 98 and x = 132.
    const std::vector<Disc> discs { { { 100.0f, 100.0f }, 20.0f }, { { 130.0f, 100.0f }, 20.0f } };
    struct Case { const char* what; juce::Point<float> at; int expected; };
    const Case cases[] = {
        { "tie goes to the earlier disc",     { 115.0f, 100.0f }, 0 },
        { "nearest wins",                     { 120.0f, 100.0f }, 1 },
        { "within radius + 12",               { 100.0f, 131.9f }, 0 },
        { "exactly radius + 12 misses",       { 100.0f, 132.0f }, -1 },
        { "far away",                         { 400.0f, 400.0f }, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hitTest (discs, c.at), c.expected) << c.what;
    EXPECT_EQ (hitTest ({}, { 0.0f, 0.0f }), -1);
}

TEST (StageGeometry, DragInverse)
{
    // The pan range is half the width minus 56: 500 - 56 = 444 px, so x = 278 gives (278 - 500) /
    // 444 = -0.5.
    const juce::Rectangle<int> wide (0, 0, 1000, 562);   // pan range 444 px each side of x = 500
    struct Case { const char* what; juce::Rectangle<int> stage; juce::Point<float> at; float pan, y; };
    const Case cases[] = {
        { "right edge of the pan range",  wide, { 944.0f, 281.0f },  1.0f,  0.5f },
        { "beyond it clamps",             wide, { 2000.0f, 0.0f },   1.0f,  0.0f },
        { "left edge",                    wide, { 56.0f, 562.0f },  -1.0f,  1.0f },
        { "half left",                    wide, { 278.0f, 140.5f }, -0.5f,  0.25f },
        { "above and below clamp",        wide, { 500.0f, -30.0f },  0.0f,  0.0f },
        { "114 px stage: no pan",         { 0, 0, 114, 100 }, { 0.0f, 50.0f }, 0.0f, 0.5f },
        { "115 px stage: a 1.5 px range", { 0, 0, 115, 100 }, { 0.0f, 50.0f }, -1.0f, 0.5f },
        { "no height",                    { 0, 10, 400, 0 }, { 200.0f, 10.5f }, 0.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = dragTarget (c.stage, c.at);
        EXPECT_FLOAT_EQ (t.pan, c.pan);
        EXPECT_FLOAT_EQ (t.y, c.y);
    }

    // The drag inverts the placement: a disc dragged to a centre lands there.
    for (float pan : { -1.0f, -0.3f, 0.0f, 0.7f, 1.0f })
        for (float y : { 0.0f, 0.25f, 1.0f })
        {
            // Each placement run back through dragTarget must return the same pan and y within
            // 1e-5, at both ends and in between.
            const auto t = dragTarget (viewStage, discCentre (viewStage, pan, y));
            EXPECT_NEAR (t.pan, pan, 1.0e-5f);
            EXPECT_NEAR (t.y, y, 1.0e-5f);
        }
}

TEST (StageGeometry, PanelBounds)
{
    const juce::Point<int> panel (320, 236);
    struct Case { const char* what; Disc disc; juce::Point<int> view; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { "centred 22 px below the disc", { { 512.0f, 100.0f }, 40.0f }, { 1024, 640 }, { 352, 162, 320, 236 } },
        { "kept above the bottom",        { { 512.0f, 324.0f }, 80.0f }, { 1024, 640 }, { 352, 404, 320, 236 } },
        { "kept right of the left edge",  { { 10.0f, 10.0f }, 5.0f },   { 1024, 640 }, { 0, 37, 320, 236 } },
        { "kept left of the right edge",  { { 1020.0f, 10.0f }, 5.0f },  { 1024, 640 }, { 704, 37, 320, 236 } },
        { "view smaller than the panel",  { { 100.0f, 50.0f }, 5.0f },   { 200, 100 },  { 0, 0, 320, 236 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (panelBounds (c.disc, c.view, panel), c.expected) << c.what;
}
