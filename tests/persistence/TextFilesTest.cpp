/*
 * Tests the app's text and XML persistence helpers. Writes must either replace the target
 * completely or leave the old content and report failure. Line ends and UTF-8 are written as
 * requested, and reads treat folders, named pipes and non-finite numbers as missing. Leftover
 * temporary files are recognised by name and removed from one folder. Each test runs in a
 * ProfileTest fixture whose app-data folder sits under the test profile roots. On POSIX systems a
 * file-size limit simulates a full disk and a named pipe stands where a regular file should be.
 */
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "persistence/XmlFiles.h"
#include "tests/support/TestSupport.h"

#if ! JUCE_WINDOWS
 #include "tests/persistence/NamedPipe.h"
 #include "tests/support/FileSizeLimit.h"
#endif

#include <csignal>
#if ! JUCE_WINDOWS
 #include <sys/resource.h>
#endif

using testsupport::ProfileTest;

namespace
{
    // Loads raw bytes rather than text, so line ends and the absence of a byte-order mark are
    // checked byte for byte.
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
    // CRLF mode turns each lone LF into CR LF and leaves an existing CR LF alone rather than
    // doubling the CR; empty text stays empty.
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
    // Six bytes are exactly the input's own UTF-8; a byte-order mark would add three more, and the
    // first byte would not be the input's.
    ASSERT_EQ (mb.getSize(), 6u);
    EXPECT_EQ ((unsigned char) mb[0], 0xe5);
}

TEST_F (TextFiles, ReadingTrimsAndTreatsFoldersAsMissing)
{
    auto f = getAppDataFile ("v.txt");
    EXPECT_EQ (textfile::readTrimmedOr (f, "def"), "def");
    f.getParentDirectory().createDirectory();
    // Both the leading and trailing spaces and the CR LF must go, leaving "0".
    f.replaceWithText ("  0 \r\n");
    EXPECT_EQ (textfile::readTrimmedOr (f, "def"), "0");

    auto folder = getAppDataFile ("folder.txt");
    folder.createDirectory();
    // A folder with a file's name yields the default rather than an error or empty text.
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
        // A rejected value must leave the output argument untouched.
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
    // Creating a probe file tests whether the read-only flag is actually enforced for this
    // process.
    const bool canStillWrite = juce::File (dir.getChildFile ("probe")).create().wasOk();
    if (canStillWrite)
    {
        dir.getChildFile ("probe").deleteFile();
        // Running as root ignores permissions: fail through a target that is a folder instead.
        dir.setReadOnly (false);
        auto asFolder = getAppDataFile ("isfolder.txt");
        asFolder.createDirectory();
        // The write must fail and the folder must still be a folder, not replaced by the new file.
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
    // Checked separately so that a call which reports failure but still leaves a file behind is
    // caught.
    EXPECT_FALSE (juce::File ("/morvade-should-not-exist.txt").exists());
}

TEST_F (TextFiles, NamesNearTheFileNameLimitAreWritten)
{
    // One file name holds at most 255 bytes; the temporary file must fit as well.
    const auto a = juce::String::fromUTF8 ("あ");
    // Byte counts: 251 plus 4 is 255, the limit; 83 three-byte characters plus 4 is 253; 236 plus
    // 4 is 240. Each name is written twice, so the second write replaces an existing file.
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
    // Three, one per name, since each pair of writes hits the same file and the temporary file
    // must be gone.
    EXPECT_EQ (getAppDataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3)
        << "no temporary file is left behind";
}

// A file-size limit and named pipes are POSIX pieces: Windows has neither.
#if ! JUCE_WINDOWS
//==============================================================================
// A nearly full disk takes only part of the last buffer without an error; the
// write must notice and keep the good file. RLIMIT_FSIZE stands in for the
// disk: a write past the limit stores what fits and returns a short count.
namespace
{
    using testsupport::FileSizeLimit;

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // Sorting makes the comparison at the end independent of the order in which the directory
        // is listed.
        names.sort (false);
        return names;
    }
}

TEST_F (TextFiles, AWriteThatDoesNotFitKeepsTheOldFileAndSaysSo)
{
    // At more than twice the 4096-byte limit below, only part of the write can fit.
    const auto bigText = juce::String::repeatedString ("0123456789abcdef\r\n", 494);   // 8892 bytes
    juce::XmlElement bigXml ("MVVSTHostSession");
    for (int i = 0; i < 200; ++i)
        bigXml.createNewChildElement ("Channel")->setAttribute ("name", "channel " + juce::String (i));

    struct Case { const char* what; const char* file; std::function<bool (const juce::File&)> write; };
    const Case cases[] = {
        { "text helper", "vst_folders.txt", [&] (const juce::File& f) { return textfile::writeAtomically (f, bigText); } },
        { "bytes",       "icon.png",        [&] (const juce::File& f) { return textfile::writeAtomically (f, bigText.toRawUTF8(), (size_t) bigText.getNumBytesAsUTF8()); } },
        { "XML",         "session.xml",     [&] (const juce::File& f) { return xmlfile::writeFile (bigXml, f); } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto f = getAppDataFile (c.file);
        ASSERT_TRUE (textfile::writeAtomically (f, "good"));

        bool written = true;
        {
            // The limit lives only in this block; its destructor lifts it before the unlimited
            // retry below.
            const FileSizeLimit limit (4096);
            written = c.write (f);
        }
        EXPECT_FALSE (written);
        // The partial temporary file must not have replaced the target.
        EXPECT_EQ (f.loadFileAsString(), "good");

        // Without the limit the same write goes through.
        EXPECT_TRUE (c.write (f));
        // A size above the former limit shows the retry was stored whole, not cut short.
        EXPECT_GT (f.getSize(), 4096);
    }
    // Exactly the three targets remain: each failed write's partial temporary file was deleted.
    EXPECT_EQ (namesIn (getAppDataFolder()), juce::StringArray ({ "icon.png", "session.xml", "vst_folders.txt" }))
        << "no temporary file is left behind";
}

TEST_F (TextFiles, ANamedPipeInPlaceOfAFileCountsAsMissing)
{
    getAppDataFolder().createDirectory();
    const auto pipe = getAppDataFile ("session.xml");
    ASSERT_TRUE (pipetest::make (pipe));

    struct Case { const char* what; std::function<bool()> readsSomething; };
    const Case cases[] = {
        { "text",   [&] { juce::String s; return textfile::readTrimmed (pipe, s); } },
        { "bytes",  [&] { juce::MemoryBlock b; return textfile::readBytes (pipe, b); } },
        { "XML",    [&] { return xmlfile::readFile (pipe, 1 << 20) != nullptr; } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool readSomething = true;
        // A pipe with no writer would block a plain open or read forever, so each read runs under
        // a watchdog that reports whether it returned.
        EXPECT_TRUE (pipetest::returnsWithoutBlocking (pipe, [&] { readSomething = c.readsSomething(); }))
            << "the read blocked on the pipe";
        // Even when it returns, the read must report nothing read rather than an empty success.
        EXPECT_FALSE (readSomething);
    }
}
#endif

TEST_F (TextFiles, TemporaryFilesHaveTheirOwnNameAndLeftoversGoAtStart)
{
    // Judging by the cases, a leftover starts with a dot, and either ends in ".tmp-" plus exactly
    // eight hex digits of either case, or follows the framework's "_temp" plus hex plus ".txt"
    // pattern.
    struct Case { const char* name; bool leftover; };
    const Case cases[] = {
        { ".session.xml.tmp-0a1b2c3d",   true },
        { ".live.band.tmp-DEADBEEF",     true },
        { ".morvade.tmp-00000001",       true },
        { ".stream_gain_temp1a2b.txt",   true },    // the framework's hidden temporary file
        { ".window_tempffffffff.txt",    true },
        { "live.band",                   false },
        { "band0_temp1a2b.band",         false },   // could be the user's own band
        { ".hidden",                     false },
        { ".x.tmp-123",                  false },
        { ".x.tmp-0a1b2c3dz",            false },
        { ".notes_temporary.txt",        false },
    };
    for (auto& c : cases)
        EXPECT_EQ (textfile::isLeftoverTemporaryName (c.name), c.leftover) << c.name;

    auto folder = getAppDataFolder();
    folder.createDirectory();
    for (auto& c : cases)
        ASSERT_TRUE (folder.getChildFile (c.name).replaceWithText ("x"));
    folder.getChildFile ("sub").createDirectory();
    // A matching name one level down tests that the removal does not recurse.
    ASSERT_TRUE (folder.getChildFile ("sub/.a.tmp-0a1b2c3d").replaceWithText ("x"));

    // Five is the count of cases marked as leftovers; the nested file is neither removed nor
    // counted.
    EXPECT_EQ (textfile::removeLeftoverTemporaryFiles (folder), 5);
    for (auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).exists(), ! c.leftover) << c.name;
    EXPECT_TRUE (folder.getChildFile ("sub/.a.tmp-0a1b2c3d").exists()) << "sub-folders are not searched";
}
