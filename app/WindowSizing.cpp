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

        // Never past the display's right edge, as long as the compact column fits.
        if (in.displayUserArea)
        {
            const int room = in.displayUserArea->getRight() - in.windowBounds.getX() - in.frameRight;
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

        if (w == in.contentWidth && h == in.contentHeight)
            return std::nullopt;

        return juce::Rectangle<int> (in.windowBounds.getX(), in.windowBounds.getY(),
                                     w + in.contentBorder.getLeftAndRight(),
                                     h + in.contentBorder.getTopAndBottom());
    }

    int initialContentHeight (std::optional<int> mainDisplayHeight)
    {
        const int displayHeight = mainDisplayHeight.value_or (fallbackDisplayHeight);
        return juce::jmin (900, (int) (0.85 * displayHeight));
    }
}
