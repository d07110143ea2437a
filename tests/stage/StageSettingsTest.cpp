// How the stage's settings files are written: exact bytes, LF line ends, and
// the background picture replaced only by a complete file.
#include "persistence/AppDataPaths.h"
#include "stage/StageSettings.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <sys/resource.h>

using namespace stagesettings;

class StageSettingsFiles : public testsupport::ProfileTest {};

TEST_F (StageSettingsFiles, PositionsAreWrittenInKeyOrderWithFourDecimalsAndLf)
{
    Positions positions { { "Vo", 0.25f }, { "Ba", 1.0f }, { juce::String::fromUTF8 ("ギター"), 0.33333f }, { "Dr", -0.5f } };
    ASSERT_TRUE (writeTextFile (getStagePositionsFile(), formatPositions (positions)));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (getStagePositionsFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("Ba\t1.0000\nDr\t-0.5000\nVo\t0.2500\nギター\t0.3333\n"));

    // What was written reads back (unclamped), and lines of any ending parse.
    const auto back = parsePositions (loadTextFile (getStagePositionsFile()));
    EXPECT_EQ (back.size(), 4u);
    EXPECT_FLOAT_EQ (back.at ("Dr"), -0.5f);
    EXPECT_EQ (formatPositions ({}), juce::String());
}

TEST_F (StageSettingsFiles, TextFilesKeepLfAndReadTrimmed)
{
    ASSERT_TRUE (writeTextFile (getStageHiddenFile(), formatHidden ({ "A", "B C" })));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (getStageHiddenFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "A\nB C");   // no final line end, no CR, no byte-order mark

    writeTextFile (getStageNameFile(), "  The Band \n");
    EXPECT_EQ (loadTextFile (getStageNameFile()), "The Band");

    // Missing, a folder of that name, or no path: empty.
    EXPECT_EQ (loadTextFile (getStageSizeFile()), "");
    ASSERT_TRUE (getStageDepthFile().createDirectory());
    EXPECT_EQ (loadTextFile (getStageDepthFile()), "");
    EXPECT_EQ (loadTextFile (juce::File()), "");
}

TEST_F (StageSettingsFiles, BackgroundPictureIsReplacedOnlyByACompleteFile)
{
    const auto file = getStageBackgroundImageFile();
    juce::Image small (juce::Image::ARGB, 4, 4, false);
    small.clear (small.getBounds(), juce::Colours::red);
    ASSERT_TRUE (writeBackgroundImage (small));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    EXPECT_EQ (loadBackgroundImage().getPixelAt (1, 1), juce::Colours::red);

    // A picture whose PNG cannot be written whole (the file-size limit stops
    // it part way) leaves the old picture as it was.
    juce::Image noisy (juce::Image::RGB, 400, 225, false);
    juce::Random random (7);
    for (int y = 0; y < noisy.getHeight(); ++y)
        for (int x = 0; x < noisy.getWidth(); ++x)
            noisy.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

    std::signal (SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 8192;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const bool written = writeBackgroundImage (noisy);
    setrlimit (RLIMIT_FSIZE, &old);

    EXPECT_FALSE (written);
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0)
        << "a temporary file was left behind";

    // Without the limit the new picture replaces the old one.
    ASSERT_TRUE (writeBackgroundImage (noisy));
    EXPECT_EQ (loadBackgroundImage().getWidth(), 400);
    EXPECT_FALSE (writeBackgroundImage ({}));
    EXPECT_EQ (loadBackgroundImage().getWidth(), 400);
}
