#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The main window's sizing rule as plain arithmetic over what the window, the
// main component, the dock and the display report, so that it can be worked
// out (and checked) without any window. All sizes are the framework's logical
// pixels.
namespace windowsizing
{
    // The compact column: the session page's width, and the least width that a
    // wide docked layout or the display clamp may give.
    constexpr int compactWidth = 260;
    // The display height assumed when the framework reports no display.
    constexpr int fallbackDisplayHeight = 900;

    struct Inputs
    {
        int page = 0;                       // the page the main component shows (0 = session)
        int preferredWidth = compactWidth;  // the width that page asks for
        int preferredHeight = 0;            // the height the session rows ask for
        bool docked = false;                // docking is on and SYNCROOM's window is alive
        // The content width that reaches SYNCROOM's right edge while docked on a
        // wide page, -1 when there is none (the dock's own measurement).
        int dockedWidth = -1;
        // The user area of the display that holds the window; none when the
        // framework knows no display.
        std::optional<juce::Rectangle<int>> displayUserArea;
        juce::Rectangle<int> windowBounds;  // the window on screen, borders included
        // The width of the native frame right of the window (the window
        // manager's border), 0 when there is none or it is not known. A window
        // manager pushes a window whose frame would cross the display's edge
        // back onto it, so the clamp leaves room for it.
        int frameRight = 0;
        int frameLeft = 0;                  // likewise left of the window
        int contentWidth = 0;               // the content's current size
        int contentHeight = 0;
        juce::BorderSize<int> contentBorder;   // the window's border around its content
    };

    // The window's new bounds (the computed content size plus the border), or
    // nothing when the window already has them. The window keeps its position,
    // except that a window that is not docked and whose page does not fit right
    // of its place moves left within the display's user area, so that every
    // control of a wide page can be reached; a page wider than the display is
    // cut to the display's width (its content then scrolls).
    std::optional<juce::Rectangle<int>> newWindowBounds (const Inputs& in);

    // Whether a saved window state ("window.txt": an optional "fs ", then x, y,
    // width and height, on Linux followed by "frame" and the window manager's
    // four frame widths) can be handed to the framework: four plain integers
    // (and four small non-negative ones for the frame),
    // a size between the least window size and the displays' extent, and a
    // window that overlaps one of the displays. Huge numbers overflow the
    // framework's window arithmetic and end the program; anything refused
    // gives the first-start placement.
    bool isUsableSavedState (const juce::String& text, const juce::Array<juce::Rectangle<int>>& displayAreas);

    // The content height of the first start, before the session rows size it:
    // the smaller of 900 and 85 % of the main display's user-area height.
    int initialContentHeight (std::optional<int> mainDisplayHeight);
}
