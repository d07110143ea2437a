#pragma once

#include "platform/ScreenGrab.h"

// A stand-in for the platform's screen grab: a picture whose every pixel tells
// where it is, so that a piece cut from it shows which part it came from.
namespace fakegrab
{
    // Red: x mod 256, green: y mod 256, blue: x / 256 in the high and y / 256
    // in the low nibble. Screens up to 4096 pixels each way.
    inline juce::Colour colourAt (int x, int y)
    {
        return juce::Colour ((juce::uint8) (x & 0xff), (juce::uint8) (y & 0xff),
                             (juce::uint8) (((x >> 8) << 4) | (y >> 8)));
    }

    inline juce::Point<int> positionOf (juce::Colour c)
    {
        return { c.getRed() | ((c.getBlue() >> 4) << 8), c.getGreen() | ((c.getBlue() & 0xf) << 8) };
    }

    inline juce::Image codedScreen (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.setPixelColour (x, y, colourAt (x, y));
        return image;
    }

    // A grab that returns `image` and counts its calls.
    inline platform::ScreenGrab returning (juce::Image image, int* calls = nullptr)
    {
        return [image, calls]
        {
            if (calls != nullptr)
                ++*calls;
            return image;
        };
    }

    // A grab that fails, as with no display.
    inline platform::ScreenGrab failing()
    {
        return [] { return juce::Image(); };
    }
}
