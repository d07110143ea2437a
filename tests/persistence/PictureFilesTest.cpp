// The pictures the program keeps on disk, read as a failing disk, a cut copy
// or a hand-made file leaves them: channel icons and the stage background.
// Every damaged or oversized file must count as no picture (run under
// AddressSanitizer, so that a decoder running on after an error shows), and
// what is kept in memory must be no larger than what is shown.
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "persistence/PictureFiles.h"
#include "stage/StageSettings.h"
#include "tests/support/HeldPictureLoader.h"
#include "tests/support/TestSupport.h"

#if JUCE_LINUX
 #include "tests/persistence/NamedPipe.h"
 #include <sys/resource.h>
#endif

using testsupport::ProfileTest;

namespace
{
    juce::File fixture (const char* name)
    {
        return juce::File (MORVADE_TEST_SOURCE_DIR).getChildFile ("fixtures/pictures").getChildFile (name);
    }

    // The name's icon once its file has been read in the background.
    juce::Image* iconOnceRead (const juce::String& name)
    {
        IconStore::getIcon (name);
        EXPECT_TRUE (testsupport::waitForPictureLoader()) << "the picture loader never answered";
        return IconStore::getIcon (name);
    }

    void copyInto (const juce::File& target, const char* fixtureName)
    {
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        target.deleteFile();
        ASSERT_TRUE (fixture (fixtureName).copyFileTo (target)) << fixtureName;
    }

    // The files that ended in a crash inside the framework's decoder, or that
    // ask for gigabytes of pixels.
    const char* const refusedFiles[] = {
        "truncated-59-bytes.png",
        "cut-at-half.png",
        "cut-at-90-percent.png",
        "header-crc-damaged.png",
        "data-crc-damaged.png",
        "no-image-data.png",
        "declares-7fffffff.png",
        "declares-1000000.png",
        "declares-30000.png",
        "declares-zero-width.png",
        "complete-12000.png",
        "not-a-picture.png",
    };

    // Peak resident memory of this process, in MB (Linux; 0 elsewhere).
    double peakMegabytes()
    {
       #if JUCE_LINUX
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024.0;
       #else
        return 0.0;
       #endif
    }
}

class PictureFiles : public ProfileTest {};

TEST_F (PictureFiles, DecodingToASmallerSizeGivesTheAveragedWholePicture)
{
    struct Case { const char* name; int width, height; };
    const Case cases[] = {
        { "complete-2000x1000.png", 160, 160 },
        { "complete-2000x1000.png", 1999, 999 },
        { "complete-2000x1000.png", 7, 3 },
        { "complete-6000x4000.png", 1920, 1280 },
        { "palette-interlaced.png", 4, 5 },   // interlaced: decoded whole first
        { "grey-16-bit.png", 5, 3 },          // its own size
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " to " + juce::String (c.width) + " x " + juce::String (c.height));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (fixture (c.name).loadFileAsData (bytes));
        juce::String problem;
        const auto whole = picturefile::decode (bytes.getData(), bytes.getSize(), problem);
        ASSERT_TRUE (whole.isValid()) << problem;
        const auto expected = picturefile::scaledDown (whole, c.width, c.height);
        const auto scaled = picturefile::decode (bytes.getData(), bytes.getSize(), problem,
                                                 [&] (int, int) { return juce::Point<int> (c.width, c.height); });
        ASSERT_TRUE (scaled.isValid()) << problem;
        ASSERT_EQ (scaled.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < scaled.getHeight(); ++y)
            for (int x = 0; x < scaled.getWidth(); ++x)
                differing += scaled.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }

    // A damaged picture is no picture at any size.
    for (auto* name : { "cut-at-half.png", "data-crc-damaged.png", "no-image-data.png" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (fixture (name).loadFileAsData (bytes));
        juce::String problem;
        EXPECT_FALSE (picturefile::decode (bytes.getData(), bytes.getSize(), problem,
                                           [] (int, int) { return juce::Point<int> (10, 10); }).isValid()) << name;
        EXPECT_TRUE (problem.isNotEmpty()) << name;
    }
}

TEST_F (PictureFiles, DamagedOrOversizedFilesAreNoPicture)
{
    int n = 0;
    for (auto* name : refusedFiles)
    {
        // As a channel icon, at the first lookup (the first paint) ...
        const auto channel = "ch" + juce::String (n++);
        copyInto (IconStore::getIconFile (channel), name);
        EXPECT_EQ (iconOnceRead (channel), nullptr) << name;
        // ... and, remembered, at every later one.
        EXPECT_EQ (IconStore::getIcon (channel), nullptr) << name;

        // As the stage background, read when the stage view is made.
        copyInto (stagesettings::getStageBackgroundImageFile(), name);
        EXPECT_FALSE (stagesettings::loadBackgroundImage().isValid()) << name;
    }
}

TEST_F (PictureFiles, ValidPicturesLoadAtTheSizeTheyAreShownAt)
{
    // An interlaced palette picture with transparency: left half opaque red,
    // right half a fully transparent colour.
    copyInto (IconStore::getIconFile ("pal"), "palette-interlaced.png");
    auto* palette = iconOnceRead ("pal");
    ASSERT_NE (palette, nullptr);
    EXPECT_EQ (palette->getWidth(), 6);
    EXPECT_EQ (palette->getHeight(), 6);
    for (int y = 0; y < 6; ++y)
    {
        EXPECT_EQ (palette->getPixelAt (0, y), juce::Colour (0xffff0000)) << y;
        EXPECT_EQ (palette->getPixelAt (2, y), juce::Colour (0xffff0000)) << y;
        EXPECT_EQ (palette->getPixelAt (3, y).getAlpha(), 0) << y;
        EXPECT_EQ (palette->getPixelAt (5, y).getAlpha(), 0) << y;
    }

    // 16-bit grey 0x8080 is the 8-bit grey 0x80.
    copyInto (stagesettings::getStageBackgroundImageFile(), "grey-16-bit.png");
    const auto grey = stagesettings::loadBackgroundImage();
    ASSERT_TRUE (grey.isValid());
    EXPECT_EQ (grey.getWidth(), 5);
    EXPECT_EQ (grey.getHeight(), 3);
    EXPECT_EQ (grey.getPixelAt (4, 2), juce::Colour (0xff808080));

    // An icon is shown at most 160 pixels each side, whatever the file holds.
    copyInto (IconStore::getIconFile ("big"), "complete-2000x1000.png");
    auto* icon = iconOnceRead ("big");
    ASSERT_NE (icon, nullptr);
    EXPECT_EQ (icon->getWidth(), 160);
    EXPECT_EQ (icon->getHeight(), 160);
    // The one-bit stripes average to a grey, not to a moiré of black and white.
    const auto middle = icon->getPixelAt (80, 80);
    // (Each target pixel averages 12 or 13 columns: 6 of 12 or 7 of 13 white.)
    EXPECT_NEAR (middle.getRed(), 128, 12);
    EXPECT_EQ (middle.getAlpha(), 255);

    // The background fills the stage, which is never larger than the largest
    // display: it is kept at the least size that still covers that display.
    juce::Point<int> largest;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        largest = { juce::jmax (largest.x, juce::roundToInt (display.totalArea.getWidth() * display.scale)),
                    juce::jmax (largest.y, juce::roundToInt (display.totalArea.getHeight() * display.scale)) };
    if (largest.x <= 0)
        largest = { 3840, 2160 };
    copyInto (stagesettings::getStageBackgroundImageFile(), "complete-6000x4000.png");
    const auto background = stagesettings::loadBackgroundImage();
    ASSERT_TRUE (background.isValid());
    const double scale = juce::jmax (largest.x / 6000.0, largest.y / 4000.0);
    EXPECT_NEAR (background.getWidth(), 6000 * scale, 1.0);
    EXPECT_NEAR (background.getHeight(), 4000 * scale, 1.0);
    EXPECT_GE (background.getWidth(), largest.x);
    EXPECT_GE (background.getHeight(), largest.y);
}

#if JUCE_LINUX
TEST_F (PictureFiles, AHugeIconCostsNoMemory)
{
    // 12000 x 12000 pixels are 576 MB decoded, from a file of 32 KB: the
    // header is refused before anything is decoded.
    const auto before = peakMegabytes();
    copyInto (IconStore::getIconFile ("huge"), "complete-12000.png");
    EXPECT_EQ (iconOnceRead ("huge"), nullptr);
    EXPECT_LT (peakMegabytes() - before, 64.0) << "peak memory grew by " << peakMegabytes() - before << " MB";
}

TEST_F (PictureFiles, ALargePictureIsNeverHeldWhole)
{
    // 6000 x 4000 pixels are 96 MB decoded. An icon keeps 160 x 160 of them,
    // a background the size that covers the stage: each is averaged down
    // while the rows are decoded.
    struct Case
    {
        const char* what;
        std::function<juce::Image()> read;
        int width, height;
    };
    const Case cases[] = {
        { "icon", [] { return IconStore::readIconFile (IconStore::getIconFile ("large")); }, 160, 160 },
        { "background", [] { return stagesettings::loadBackgroundImage (stagesettings::getStageBackgroundImageFile(), { 1920, 1080 }); },
          1920, 1280 },
    };
    copyInto (IconStore::getIconFile ("large"), "complete-6000x4000.png");
    copyInto (stagesettings::getStageBackgroundImageFile(), "complete-6000x4000.png");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = peakMegabytes();
        const auto picture = c.read();
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), c.width);
        EXPECT_EQ (picture.getHeight(), c.height);
        EXPECT_LT (peakMegabytes() - before, 48.0) << "peak memory grew by " << peakMegabytes() - before << " MB";
    }
}

TEST_F (PictureFiles, APipeAsTheStageBackgroundIsNoPictureAndNeverBlocks)
{
    const auto file = stagesettings::getStageBackgroundImageFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (pipetest::make (file));
    juce::Image picture;
    EXPECT_TRUE (pipetest::returnsWithoutBlocking (file, [&] { picture = stagesettings::loadBackgroundImage(); }))
        << "reading the background blocked on the pipe";
    EXPECT_FALSE (picture.isValid());
}
#endif
