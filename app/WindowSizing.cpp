#include "app/WindowSizing.h"

namespace windowsizing
{
    std::optional<juce::Rectangle<int>> newWindowBounds (const Inputs& in)
    {
        int w = in.preferredWidth;

        // Docked on a wide page the window reaches SYNCROOM's right edge, unless
        // that would leave less than the compact column.
        if (in.docked && in.page != 0 && in.dockedWidth > compactWidth)
            w = in.dockedWidth;

        int x = in.windowBounds.getX();

        // A page that does not fit right of the window's place moves the window
        // left, as far as the display's user area allows; while docked the dock
        // places the window beside SYNCROOM instead.
        if (in.displayUserArea && ! in.docked)
        {
            const int leftmost = in.displayUserArea->getX() + in.frameLeft;
            const int rightEdge = in.displayUserArea->getRight() - in.frameRight;
            const int windowWidth = w + in.contentBorder.getLeftAndRight();
            if (x + windowWidth > rightEdge && x > leftmost)
                x = juce::jmax (leftmost, rightEdge - windowWidth);
        }

        // Never past the display's right edge, as long as the compact column fits.
        if (in.displayUserArea)
        {
            const int room = in.displayUserArea->getRight() - x - in.frameRight;
            if (room >= compactWidth && room < w)
                w = room;
        }

        int h = 0;
        if (in.docked)
        {
            // The dock gives the window SYNCROOM's height.
            h = in.contentHeight;
        }
        else
        {
            const int displayHeight = in.displayUserArea ? in.displayUserArea->getHeight() : fallbackDisplayHeight;
            h = juce::jmin (in.preferredHeight, (int) (0.94 * displayHeight));
        }

        if (w == in.contentWidth && h == in.contentHeight && x == in.windowBounds.getX())
            return std::nullopt;

        return juce::Rectangle<int> (x, in.windowBounds.getY(),
                                     w + in.contentBorder.getLeftAndRight(),
                                     h + in.contentBorder.getTopAndBottom());
    }

    int initialContentHeight (std::optional<int> mainDisplayHeight)
    {
        const int displayHeight = mainDisplayHeight.value_or (fallbackDisplayHeight);
        return juce::jmin (900, (int) (0.85 * displayHeight));
    }

    bool isUsableSavedState (const juce::String& text, const juce::Array<juce::Rectangle<int>>& displayAreas)
    {
        auto tokens = juce::StringArray::fromTokens (text.trim(), " ", {});
        tokens.removeEmptyStrings();
        if (! tokens.isEmpty() && tokens[0] == "fs")
            tokens.remove (0);

        // On Linux the framework follows the bounds with the window manager's
        // frame: "frame", then its top, left, bottom and right widths. The
        // framework moves the window by them, so they are held to a frame's size.
        if (tokens.size() == 9 && tokens[4] == "frame")
        {
            for (int i = 5; i < 9; ++i)
                if (tokens[i].isEmpty() || tokens[i].length() > 4 || ! tokens[i].containsOnly ("0123456789"))
                    return false;
            tokens.removeRange (4, 5);
        }

        if (tokens.size() != 4 || displayAreas.isEmpty())
            return false;

        // Up to six digits: far past any screen, far from overflowing an int.
        int numbers[4] {};
        for (int i = 0; i < 4; ++i)
        {
            const auto digits = tokens[i].startsWithChar ('-') ? tokens[i].substring (1) : tokens[i];
            if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
                return false;
            numbers[i] = tokens[i].getIntValue();
        }

        const juce::Rectangle<int> window { numbers[0], numbers[1], numbers[2], numbers[3] };
        juce::Rectangle<int> extent;
        bool overlaps = false;
        for (auto& area : displayAreas)
        {
            extent = extent.isEmpty() ? area : extent.getUnion (area);
            overlaps = overlaps || area.intersects (window);
        }

        return window.getWidth() >= compactWidth && window.getHeight() >= 1
               && window.getWidth() <= extent.getWidth() && window.getHeight() <= extent.getHeight()
               && overlaps;
    }
}
