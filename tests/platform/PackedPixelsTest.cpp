/*
 * Tests platform::convertPackedPixels, which turns a raw pixel buffer described by bits per pixel,
 * byte order and channel masks into a JUCE ARGB image. The first test runs a table of layouts:
 * each case places one pixel in an otherwise zero 2x2 buffer and checks that pixel and its black
 * neighbours. The second test starts from one readable layout and spoils one field per case,
 * expecting an invalid image each time. The Layout constants bundle the format fields so that
 * several cases can share one.
 */
#include "platform/ScreenGrab.h"
#include "tests/support/TestSupport.h"

#include <vector>

namespace
{
    struct Layout
    {
        int bitsPerPixel;
        bool msbFirst;
        std::uint32_t red, green, blue;
    };

    // The fourth byte of a 32-bit pixel lies outside every mask: the cases put 0x99 or 0x00 there
    // and still expect alpha 0xff.
    const Layout argb32 { 32, false, 0xff0000, 0xff00, 0xff };
    const Layout argb32Msb { 32, true, 0xff0000, 0xff00, 0xff };
    const Layout bgr32 { 32, false, 0xff, 0xff00, 0xff0000 };
    const Layout rgb24 { 24, false, 0xff0000, 0xff00, 0xff };
    const Layout rgb24Msb { 24, true, 0xff0000, 0xff00, 0xff };
    // In the 565 cases the expected channels are the field scaled to 0..255 and rounded. For
    // "halves" the bytes 0x08, 0x84 give 0x8408: red 16 of 31 gives 0x84, green 32 of 63 gives
    // 0x82, and blue 8 of 31 gives 0x42.
    const Layout rgb565 { 16, false, 0xf800, 0x07e0, 0x001f };
    const Layout rgb565Msb { 16, true, 0xf800, 0x07e0, 0x001f };
    // The top bit is outside all three masks, so 0xff 0x7f (0x7fff) already reads as white.
    const Layout rgb555 { 16, false, 0x7c00, 0x03e0, 0x001f };
    const Layout rgb332 { 8, false, 0xe0, 0x1c, 0x03 };

    struct Case
    {
        const char* what;
        Layout layout;
        std::vector<std::uint8_t> pixelBytes;   // one pixel as it lies in memory
        juce::uint32 expected;                  // 0xAARRGGBB
    };
}

TEST (PackedPixels, ChannelsByMaskAndByteOrder)
{
    // In the bgr32 case the bytes 0x56 0x34 0x12 read little-endian as 0x123456, and red takes the
    // low byte, so the expected colour is 0xff563412.
    const Case cases[] = {
        { "32 bit, common masks",            argb32,    { 0x56, 0x34, 0x12, 0x99 }, 0xff123456 },
        { "32 bit, most significant first",  argb32Msb, { 0x99, 0x12, 0x34, 0x56 }, 0xff123456 },
        { "32 bit, blue in the high byte",   bgr32,     { 0x56, 0x34, 0x12, 0x00 }, 0xff563412 },
        { "24 bit packed",                   rgb24,     { 0x56, 0x34, 0x12 },       0xff123456 },
        { "24 bit, most significant first",  rgb24Msb,  { 0x12, 0x34, 0x56 },       0xff123456 },
        { "16 bit 565, full red",            rgb565,    { 0x00, 0xf8 },             0xffff0000 },
        { "16 bit 565, halves",              rgb565,    { 0x08, 0x84 },             0xff848242 },
        { "16 bit 565, most significant first", rgb565Msb, { 0x84, 0x08 },          0xff848242 },
        { "16 bit 565, full green and blue", rgb565,    { 0xff, 0x07 },             0xff00ffff },
        { "16 bit 555, white",               rgb555,    { 0xff, 0x7f },             0xffffffff },
        { "8 bit 332, blue",                 rgb332,    { 0x03 },                   0xff0000ff },
        { "8 bit 332, white",                rgb332,    { 0xff },                   0xffffffff },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Two rows of two pixels, each row padded to 16 bytes: the pixel under
        // test at (1, 1), everything else zero (black).
        const int bytesPerPixel = c.layout.bitsPerPixel / 8;
        std::vector<std::uint8_t> data (32, 0);
        // The row offset is 16 and the column offset is one pixel's width. For 24 bits the pixel
        // therefore starts at byte 19, and for 8 bits at byte 17.
        std::copy (c.pixelBytes.begin(), c.pixelBytes.end(), data.begin() + 16 + bytesPerPixel);

        platform::PackedPixels pixels;
        pixels.data = data.data();
        pixels.width = 2;
        pixels.height = 2;
        // 16 bytes hold two pixels of up to 4 bytes each, so every layout leaves padding at the
        // end of the row.
        pixels.bytesPerLine = 16;
        pixels.bitsPerPixel = c.layout.bitsPerPixel;
        pixels.mostSignificantFirst = c.layout.msbFirst;
        pixels.redMask = c.layout.red;
        pixels.greenMask = c.layout.green;
        pixels.blueMask = c.layout.blue;

        const auto image = platform::convertPackedPixels (pixels);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), c.expected);
        // The zero neighbours must come out opaque black: this checks that alpha is filled in and
        // that the pixel under test does not spill into its neighbours.
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff000000u);
        EXPECT_EQ (image.getPixelAt (1, 0).getARGB(), 0xff000000u);
        EXPECT_EQ (image.getPixelAt (0, 1).getARGB(), 0xff000000u);
    }
}

TEST (PackedPixels, LayoutsThatCannotBeReadGiveNoImage)
{
    // 64 bytes cover every spoiled layout. Filling with 0x7f rather than zero makes any image that
    // is produced by mistake show non-black data.
    std::vector<std::uint8_t> data (64, 0x7f);
    auto valid = [&data]
    {
        platform::PackedPixels p;
        p.data = data.data();
        p.width = 2;
        p.height = 2;
        // 8 bytes is exactly two 4-byte pixels, so "rows too short" at 7 is one byte below the
        // minimum.
        p.bytesPerLine = 8;
        p.bitsPerPixel = 32;
        p.redMask = 0xff0000;
        p.greenMask = 0xff00;
        p.blueMask = 0xff;
        return p;
    };
    // This checks the base layout first, so each failure below can only come from its single
    // spoiled field.
    ASSERT_TRUE (platform::convertPackedPixels (valid()).isValid());

    struct Case { const char* what; std::function<void (platform::PackedPixels&)> spoil; };
    const Case cases[] = {
        { "no data",            [] (auto& p) { p.data = nullptr; } },
        { "no width",           [] (auto& p) { p.width = 0; } },
        { "no height",          [] (auto& p) { p.height = 0; } },
        { "rows too short",     [] (auto& p) { p.bytesPerLine = 7; } },
        { "12 bits a pixel",    [] (auto& p) { p.bitsPerPixel = 12; } },
        { "64 bits a pixel",    [] (auto& p) { p.bitsPerPixel = 64; } },
        { "palette (no masks)", [] (auto& p) { p.redMask = p.greenMask = p.blueMask = 0; } },
        { "no blue",            [] (auto& p) { p.blueMask = 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto pixels = valid();
        c.spoil (pixels);
        EXPECT_FALSE (platform::convertPackedPixels (pixels).isValid());
    }
}
