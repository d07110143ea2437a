#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/support/TestSupport.h"

using testsupport::ProfileTest;

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }
}

class TextFiles : public ProfileTest {};

TEST_F (TextFiles, AppDataFolderLivesInTheProfile)
{
    EXPECT_EQ (getAppDataFolder(), testsupport::appDataRoot().getChildFile ("MORVADE"));
    EXPECT_EQ (getSessionFile().getFileName(), "session.xml");
    EXPECT_EQ (getRecordingsRoot(), testsupport::documentsRoot().getChildFile ("MORVADE Rec"));
}

TEST_F (TextFiles, LineEndsAndEncoding)
{
    struct Case { const char* text; textfile::LineEnds ends; const char* expected; };
    const Case cases[] = {
        { "a\nb",        textfile::LineEnds::crlf, "a\r\nb" },
        { "a\r\nb\n",    textfile::LineEnds::crlf, "a\r\nb\r\n" },
        { "a\nb",        textfile::LineEnds::lf,   "a\nb" },
        { "",            textfile::LineEnds::crlf, "" },
    };
    auto f = getAppDataFile ("x.txt");
    for (auto& c : cases)
    {
        ASSERT_TRUE (textfile::writeAtomically (f, c.text, c.ends));
        EXPECT_EQ (bytesOf (f).toString(), juce::String (c.expected)) << c.text;
    }

    // Japanese text goes out as UTF-8 without a byte-order mark.
    ASSERT_TRUE (textfile::writeAtomically (f, juce::String (juce::CharPointer_UTF8 ("\xe5\x85\xa5\xe5\x8a\x9b"))));
    auto mb = bytesOf (f);
    ASSERT_EQ (mb.getSize(), 6u);
    EXPECT_EQ ((unsigned char) mb[0], 0xe5);
}

TEST_F (TextFiles, ReadingTrimsAndTreatsFoldersAsMissing)
{
    auto f = getAppDataFile ("v.txt");
    EXPECT_EQ (textfile::readTrimmedOr (f, "def"), "def");
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("  0 \r\n");
    EXPECT_EQ (textfile::readTrimmedOr (f, "def"), "0");

    auto folder = getAppDataFile ("folder.txt");
    folder.createDirectory();
    EXPECT_EQ (textfile::readTrimmedOr (folder, "def"), "def");
}

TEST_F (TextFiles, NonFiniteNumbersCountAsMissing)
{
    auto f = getAppDataFile ("n.txt");
    for (auto* text : { "inf", "nan", "-inf" })
    {
        ASSERT_TRUE (textfile::writeAtomically (f, text));
        double v = 7.0;
        EXPECT_FALSE (textfile::readFiniteNumber (f, v)) << text;
        EXPECT_EQ (v, 7.0);
    }
    ASSERT_TRUE (textfile::writeAtomically (f, "-6.50"));
    double v = 0;
    EXPECT_TRUE (textfile::readFiniteNumber (f, v));
    EXPECT_DOUBLE_EQ (v, -6.5);
}

TEST_F (TextFiles, AFailedWriteKeepsTheOldFileAndSaysSo)
{
    auto f = getAppDataFile ("keep.txt");
    ASSERT_TRUE (textfile::writeAtomically (f, "old"));

    // A read-only folder: the temporary file cannot be created beside the target.
    auto dir = f.getParentDirectory();
    dir.setReadOnly (true);
    const bool canStillWrite = juce::File (dir.getChildFile ("probe")).create().wasOk();
    if (canStillWrite)
    {
        dir.getChildFile ("probe").deleteFile();
        // Running as root ignores permissions: fail through a target that is a folder instead.
        dir.setReadOnly (false);
        auto asFolder = getAppDataFile ("isfolder.txt");
        asFolder.createDirectory();
        EXPECT_FALSE (textfile::writeAtomically (asFolder, "new"));
        EXPECT_TRUE (asFolder.isDirectory());
    }
    else
    {
        EXPECT_FALSE (textfile::writeAtomically (f, "new"));
        dir.setReadOnly (false);
        EXPECT_EQ (f.loadFileAsString(), "old");
    }

    // No base folder: nothing is written at the filesystem root.
    EXPECT_FALSE (textfile::writeAtomically (juce::File(), "x"));
    EXPECT_FALSE (textfile::writeAtomically (juce::File ("/morvade-should-not-exist.txt"), "x"));
    EXPECT_FALSE (juce::File ("/morvade-should-not-exist.txt").exists());
}

TEST_F (TextFiles, NamesNearTheFileNameLimitAreWritten)
{
    // One file name holds at most 255 bytes; the temporary file must fit as well.
    const auto a = juce::String::fromUTF8 ("あ");
    const juce::String names[] = {
        juce::String::repeatedString ("n", 251) + ".txt",
        juce::String::repeatedString (a, 83) + ".png",
        juce::String::repeatedString ("n", 236) + ".txt",
    };
    for (const auto& name : names)
    {
        auto f = getAppDataFile (name);
        ASSERT_TRUE (textfile::writeAtomically (f, "one")) << name.getNumBytesAsUTF8();
        ASSERT_TRUE (textfile::writeAtomically (f, "two")) << name.getNumBytesAsUTF8();
        EXPECT_EQ (f.loadFileAsString(), "two");
    }
    EXPECT_EQ (getAppDataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3)
        << "no temporary file is left behind";
}
