#pragma once

#include <juce_graphics/juce_graphics.h>

// Telling drawn glyphs from empty space and from the .notdef box: text is drawn
// in white on black, and the ink of a pixel is its red channel.
namespace glyphink
{
    inline juce::Image renderLine (const juce::String& text, const juce::Font& font, int w = 64, int h = 48)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 4, (int) (h * 0.75f));
        return image;
    }

    inline double ink (const juce::Image& image, juce::Rectangle<int> area = {})
    {
        if (area.isEmpty())
            area = image.getBounds();
        double sum = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getFloatRed();
        return sum;
    }

    // How different two renderings are, as a share of the larger one's ink.
    inline double difference (const juce::Image& a, const juce::Image& b)
    {
        double diff = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                diff += std::abs (a.getPixelAt (x, y).getFloatRed() - b.getPixelAt (x, y).getFloatRed());
        return diff / juce::jmax (1.0, ink (a), ink (b));
    }
}
