/*
 * Turns rows of packed pixels, whose channels are given by bit masks, into an opaque ARGB image.
 * Channel finds where a mask's bits sit and scales them to 8 bits, and readPixel puts together one
 * pixel value from its bytes in either byte order. convertPackedPixels checks the layout first and
 * returns a null image when it cannot be read. It then copies row by row, with a direct byte path
 * for the common 8-bit 32-bit layout and the mask path for every other layout.
 */
#include "platform/ScreenGrab.h"

namespace platform
{
    namespace
    {
        // One colour channel: where its bits sit in a pixel value and how to
        // stretch them to 8 bits.
        struct Channel
        {
            // Finds the lowest set bit and keeps the mask shifted down to it; for example 0xF800
            // gives shift 11 and maximum 31. An empty mask leaves maximum 0, which isValid
            // reports.
            explicit Channel (std::uint32_t mask)
            {
                if (mask == 0)
                    return;
                while (((mask >> shift) & 1u) == 0)
                    ++shift;
                maximum = mask >> shift;
            }

            // Worked for a 5-bit channel (maximum 31): 31 gives (7905 + 15) / 31 = 255, and 16
            // gives (4080 + 15) / 31 = 132.
            std::uint8_t operator() (std::uint32_t pixel) const noexcept
            {
                const auto bits = (pixel >> shift) & maximum;
                // Rounded, so that all ones gives 255 whatever the width.
                return (std::uint8_t) ((bits * 255u + maximum / 2) / maximum);
            }

            bool isValid() const noexcept   { return maximum != 0; }

            int shift = 0;
            std::uint32_t maximum = 0;
        };

        // Bytes 0x12 0x34 give 0x1234 when the most significant byte comes first and 0x3412
        // otherwise; at most 4 bytes, so the value fits 32 bits.
        std::uint32_t readPixel (const std::uint8_t* p, int bytesPerPixel, bool mostSignificantFirst) noexcept
        {
            std::uint32_t value = 0;
            if (mostSignificantFirst)
                for (int i = 0; i < bytesPerPixel; ++i)
                    value = (value << 8) | p[i];
            else
                for (int i = bytesPerPixel; --i >= 0;)
                    value = (value << 8) | p[i];
            return value;
        }
    }

    juce::Image convertPackedPixels (const PackedPixels& pixels)
    {
        const int bytesPerPixel = pixels.bitsPerPixel / 8;
        // For example 24 bits a pixel gives 3 bytes; 12 bits fails the multiple-of-8 test, and
        // rows shorter than width times bytes are refused before anything is read.
        if (pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0
            || pixels.bitsPerPixel % 8 != 0 || bytesPerPixel < 1 || bytesPerPixel > 4
            || pixels.bytesPerLine < pixels.width * bytesPerPixel)
            return {};

        const Channel red (pixels.redMask), green (pixels.greenMask), blue (pixels.blueMask);
        if (! red.isValid() || ! green.isValid() || ! blue.isValid())
            return {};

        // The image is not cleared, because the loop below writes every pixel of every row.
        juce::Image image (juce::Image::ARGB, pixels.width, pixels.height, false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

        // The common desktop layout: 8 bits a channel in 32-bit pixels.
        const bool eightBitChannels = bytesPerPixel == 4 && pixels.redMask == 0xff0000u
                                      && pixels.greenMask == 0xff00u && pixels.blueMask == 0xffu;

        // Every written pixel gets alpha 255, so the image is opaque whatever the source's
        // unmasked bits hold.
        for (int y = 0; y < pixels.height; ++y)
        {
            // The offset is computed in size_t so that height times a long row does not overflow
            // int; padding after each row's pixels is skipped.
            const auto* source = pixels.data + (size_t) y * (size_t) pixels.bytesPerLine;
            auto* line = out.getLinePointer (y);

            // With the most significant byte first, the value 0x00RRGGBB is stored as 00 RR GG BB,
            // so red is byte 1; with the least significant first it is BB GG RR 00, so red is byte
            // 2. The unmasked top byte is never read.
            if (eightBitChannels)
            {
                // Byte offsets of red, green and blue within one pixel.
                const int r = pixels.mostSignificantFirst ? 1 : 2;
                const int g = pixels.mostSignificantFirst ? 2 : 1;
                const int b = pixels.mostSignificantFirst ? 3 : 0;
                for (int x = 0; x < pixels.width; ++x, source += 4)
                    reinterpret_cast<juce::PixelARGB*> (line + x * out.pixelStride)
                        ->setARGB (255, source[r], source[g], source[b]);
                continue;
            }

            // Any other layout goes through the masks: each pixel is read as one value and each
            // channel is taken out of it and scaled.
            for (int x = 0; x < pixels.width; ++x, source += bytesPerPixel)
            {
                const auto value = readPixel (source, bytesPerPixel, pixels.mostSignificantFirst);
                reinterpret_cast<juce::PixelARGB*> (line + x * out.pixelStride)
                    ->setARGB (255, red (value), green (value), blue (value));
            }
        }
        return image;
    }
}
