/*
 * Tests the takefiles helpers that name, list and pair up recorded take files: channel file names
 * built from a number and a cleaned channel name, take folders named from a time, a sorted listing
 * of a folder's WAV files, and matching channels to those files by name and then by number. Each
 * test builds a fresh folder through makeFolder, lists it with listTakeFiles and passes that
 * listing to matchChannels or unclaimedDisplayNames. The listing's order therefore decides which
 * file wins when two could match.
 */
#include "io/TakeFiles.h"
#include "persistence/AppDataPaths.h"
#include "tests/support/TestSupport.h"

using testsupport::ProfileTest;

namespace
{
    // Decodes the bytes as UTF-8, so the escaped multi-byte names in the tables become single
    // characters instead of one character per byte.
    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // Deletes and recreates the same "take" folder on every call, so files from one case never
    // carry over into the next.
    juce::File makeFolder (const juce::StringArray& names)
    {
        auto folder = getRecordingsRoot().getChildFile ("take");
        folder.deleteRecursively();
        folder.createDirectory();
        for (auto& n : names)
        {
            auto f = folder.getChildFile (n);
            // Needed for names such as DRY/01_a.wav, whose sub-folder does not exist yet.
            f.getParentDirectory().createDirectory();
            f.create();
        }
        return folder;
    }

    // "file name" per channel, "-" when the channel got none.
    juce::StringArray matchedNames (const juce::Array<juce::File>& files,
                                    const std::vector<takefiles::ChannelKey>& channels)
    {
        juce::StringArray out;
        // Each result is an index into files, or negative when the channel has no file, so it is
        // valid only against the listing passed in.
        for (auto m : takefiles::matchChannels (files, channels))
            out.add (m < 0 ? juce::String ("-") : files[m].getFileName());
        return out;
    }
}

class TakeFiles : public ProfileTest {};

TEST_F (TakeFiles, CleanedNamesAndFileNames)
{
    struct Case { const char* name; int number; const char* expected; };
    const Case cases[] = {
        { "Vo: Lead?",                 1,   "01_Vo_Lead.wav" },
        { "a\\b/c:d*e?f\"g<h>i|j",    2,   "02_abcdefghij.wav" },
        { "Lead Gt  2",                9,   "09_Lead_Gt__2.wav" },
        { "\xe5\x85\xa5\xe5\x8a\x9b 1", 10,  "10_\xe5\x85\xa5\xe5\x8a\x9b_1.wav" },
        { "Bass",                      100, "100_Bass.wav" },
        { "",                          3,   "03_.wav" },
        { "..",                        4,   "04_...wav" },
    };
    for (auto& c : cases)
        EXPECT_EQ (takefiles::fileName (c.number, utf8 (c.name)), utf8 (c.expected)) << c.name;
}

TEST_F (TakeFiles, LongNamesAreCutToFitTheFileSystemOnWholeCharacters)
{
    // 100 three-byte characters: 300 bytes, far more than a file name takes.
    juce::String longName;
    for (int i = 0; i < 100; ++i)
        longName += utf8 ("\xe9\x9f\xb3");

    // One-, three- and five-digit numbers, because a longer number prefix leaves fewer bytes for
    // the name, so the cut point moves.
    for (int number : { 1, 100, 12345 })
    {
        const auto name = takefiles::fileName (number, longName);
        const auto bytes = (int) name.getNumBytesAsUTF8();
        // With three-byte characters, a cut on whole characters leaves at most 2 bytes of the
        // limit unused, hence the lower bound of maxFileNameBytes - 3.
        EXPECT_LE (bytes, takefiles::maxFileNameBytes) << number;
        EXPECT_GT (bytes, takefiles::maxFileNameBytes - 3) << number;   // cut by whole characters only
        EXPECT_TRUE (name.endsWith (".wav"));
        EXPECT_TRUE (name.startsWith (takefiles::numberText (number) + "_"));
    }

    // The cut name is a real file name here and its channel finds it again.
    auto folder = makeFolder ({ takefiles::fileName (1, longName) });
    auto files = takefiles::listTakeFiles (folder);
    ASSERT_EQ (files.size(), 1);
    // Channel 5 cannot claim file number 01 by number, so index 0 shows the name match accepts the
    // cut form of the full 100-character name.
    EXPECT_EQ (takefiles::matchChannels (files, { { 5, longName } })[0], 0);
}

TEST_F (TakeFiles, FolderNamesTakeASuffixWhenTheSecondIsTaken)
{
    const auto root = getRecordingsRoot();
    const juce::Time t (2026, 11, 13, 21, 4, 5);   // month is zero-based: December
    // Fields are year-month-day_hour-minute-second, each zero-padded; juce::Time's zero-based
    // month comes out one higher.
    EXPECT_EQ (takefiles::folderName (t), "2026-12-13_21-04-05");

    // Each call creates the folder it returns, so with the same time the second and third calls
    // find the name taken and add _2 and then _3.
    auto first = takefiles::createTakeFolder (root, t);
    auto second = takefiles::createTakeFolder (root, t);
    auto third = takefiles::createTakeFolder (root, t);
    EXPECT_EQ (first.getFileName(), "2026-12-13_21-04-05");
    EXPECT_EQ (second.getFileName(), "2026-12-13_21-04-05_2");
    EXPECT_EQ (third.getFileName(), "2026-12-13_21-04-05_3");
    for (auto& f : { first, second, third })
        EXPECT_TRUE (f.isDirectory());

    // No root (no documents folder): no folder and no crash.
    EXPECT_EQ (takefiles::createTakeFolder (juce::File(), t), juce::File());
}

TEST_F (TakeFiles, ListingIsInNameOrderWithoutSubFolders)
{
    // Only files directly in the folder with a .wav extension of any case are listed: 02_b.WAV
    // stays, while notes.txt and DRY/01_a.wav go. They are sorted by name, so the mix file,
    // starting with a letter, comes after the numbered ones.
    auto folder = makeFolder ({ "03_c.wav", "01_a.wav", "MORVADE_mix.wav", "00_master.wav",
                                "02_b.WAV", "notes.txt", "DRY/01_a.wav" });
    juce::StringArray names;
    for (auto& f : takefiles::listTakeFiles (folder))
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString (","), "00_master.wav,01_a.wav,02_b.WAV,03_c.wav,MORVADE_mix.wav");
    // A folder that does not exist gives an empty listing rather than an error.
    EXPECT_TRUE (takefiles::listTakeFiles (folder.getChildFile ("missing")).isEmpty());
}

TEST_F (TakeFiles, MatchingChannelsToFiles)
{
    struct Case
    {
        const char* what;
        juce::StringArray files;
        std::vector<takefiles::ChannelKey> channels;
        juce::StringArray expected;
    };
    // Read together, these cases fix the matching order. First every channel claims the first
    // unclaimed file in name order whose cleaned name equals its own, ignoring case. Only then do
    // channels still without a file take an unclaimed file whose leading number of two or more
    // digits equals theirs. Master and mix files, names with extra words, and files not of the
    // number_name.wav form never match.
    const Case cases[] = {
        { "each channel by its own name",
          { "01_Vo.wav", "02_Gt.wav" }, { { 1, "Vo" }, { 2, "Gt" } }, { "01_Vo.wav", "02_Gt.wav" } },
        { "a moved channel still finds its file by name",
          { "01_Vo.wav", "02_Gt.wav", "03_Bass.wav" }, { { 1, "Bass" }, { 2, "Vo" }, { 3, "Gt" } },
          { "03_Bass.wav", "01_Vo.wav", "02_Gt.wav" } },
        { "a renamed channel finds its file by number",
          { "01_Vo.wav", "02_Gt.wav", "03_Bass.wav" }, { { 1, "Vo" }, { 2, "Gt" }, { 3, "Synth Bass" } },
          { "01_Vo.wav", "02_Gt.wav", "03_Bass.wav" } },
        { "names compare ignoring case, cleaned",
          { "01_VO_LEAD.wav" }, { { 4, "vo: lead" } }, { "01_VO_LEAD.wav" } },
        { "the master file belongs to no channel, not even one named master",
          { "00_master.wav" }, { { 1, "master" } }, { "-" } },
        { "nor does the mix file",
          { "MORVADE_mix.wav" }, { { 1, "mix" } }, { "-" } },
        { "a suffix is not a name",
          { "02_Lead_Bass.wav" }, { { 1, "Bass" } }, { "-" } },
        { "one digit is not the form",
          { "1_Vo.wav" }, { { 1, "Vo" } }, { "-" } },
        { "three digits are",
          { "100_Vo.wav" }, { { 1, "Vo" } }, { "100_Vo.wav" } },
        { "the number fallback leaves files claimed by name alone",
          { "01_A.wav", "03_C.wav" }, { { 1, "X" }, { 2, "A" }, { 3, "Y" } }, { "-", "01_A.wav", "03_C.wav" } },
        { "a claimed file is never played twice by number",
          { "01_A.wav" }, { { 1, "X" }, { 2, "A" } }, { "-", "01_A.wav" } },
        { "two channels of one name: the second falls back to its number",
          { "01_Vo.wav", "02_Vo.wav" }, { { 1, "Vo" }, { 2, "Vo" } }, { "01_Vo.wav", "02_Vo.wav" } },
        { "the first file in name order wins",
          { "05_Vo.wav", "04_Vo.wav" }, { { 1, "Vo" } }, { "04_Vo.wav" } },
        { "other extensions and names do not count",
          { "01_Vo.aiff", "Vo.wav", "xx_Vo.wav" }, { { 1, "Vo" } }, { "-" } },
    };

    for (auto& c : cases)
    {
        // makeFolder wipes the folder, so each case sees only its own files.
        auto folder = makeFolder (c.files);
        auto files = takefiles::listTakeFiles (folder);
        EXPECT_EQ (matchedNames (files, c.channels).joinIntoString (","), c.expected.joinIntoString (","))
            << c.what;
    }
}

TEST_F (TakeFiles, UnclaimedFilesGiveDisplayNames)
{
    // Channel 1 claims 01_Vo.wav by name, so it is left out. The master and mix files, x_y.wav and
    // the file inside DRY give no name either. 123_Keys.wav shows that a three-digit number is
    // also taken off.
    auto folder = makeFolder ({ "01_Vo.wav", "02_Bass.wav", "03_Lead_Gt.wav", "00_master.wav",
                                "MORVADE_mix.wav", "DRY/04_Dry.wav", "x_y.wav", "123_Keys.wav" });
    auto files = takefiles::listTakeFiles (folder);
    auto matches = takefiles::matchChannels (files, { { 1, "Vo" } });
    // A display name is the part after the number with underscores turned back into spaces, listed
    // in listing order.
    EXPECT_EQ (takefiles::unclaimedDisplayNames (files, matches).joinIntoString ("|"),
               "Bass|Lead Gt|Keys");

    // A display name, once it is a channel's name, matches its file by name.
    auto again = takefiles::matchChannels (files, { { 7, "Lead Gt" } });
    EXPECT_EQ (files[again[0]].getFileName(), "03_Lead_Gt.wav");
}
