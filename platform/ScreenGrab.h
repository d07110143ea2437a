#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

// A still picture of the whole desktop, for cutting icons and stage
// backgrounds out of it.
namespace platform
{
    // Takes the picture: a function so that the views that grab can be given
    // a stand-in in tests.
    using ScreenGrab = std::function<juce::Image()>;

    // The whole virtual desktop (every monitor) in physical pixels, as an opaque
    // ARGB image whose pixel (0, 0) is the desktop's top-left corner. A null
    // image when there is no display or the grab fails; never a partly written
    // one. Message thread only.
    juce::Image grabVirtualScreen();

    // Pixels as a window system hands them over: rows of packed pixels whose
    // colour channels are given by bit masks.
    struct PackedPixels
    {
        const std::uint8_t* data = nullptr;
        int width = 0;
        int height = 0;
        int bytesPerLine = 0;
        int bitsPerPixel = 0;         // 8, 16, 24 or 32
        bool mostSignificantFirst = false;   // the byte order of one pixel
        std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    };

    // The pixels as an opaque ARGB image; each channel is scaled from its mask's
    // width to 8 bits (all ones stays 255). A null image when the layout cannot
    // be read (no data, no size, rows shorter than their pixels, an unsupported
    // pixel size or an empty mask).
    juce::Image convertPackedPixels (const PackedPixels& pixels);
}
