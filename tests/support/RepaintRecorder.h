#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
    // Installed as a component's cached image (setCachedComponentImage), it
    // collects the areas that the component and its children ask to repaint,
    // as the window's peer would, and lets none through. The component must
    // be visible for its repaints to arrive.
    struct RepaintRecorder : juce::CachedComponentImage
    {
        explicit RepaintRecorder (juce::RectangleList<int>& regionToFill) : region (regionToFill) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            region.add ({ 0, 0, 1 << 16, 1 << 16 });
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            region.add (area);
            return false;
        }
        void releaseResources() override {}

        juce::RectangleList<int>& region;
    };
}
