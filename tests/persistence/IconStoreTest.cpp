#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "tests/persistence/NamedPipe.h"
#include "tests/support/HeldPictureLoader.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

using testsupport::ProfileTest;

namespace
{
    juce::Image solid (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Noise does not compress, so its PNG is large.
    juce::Image noise (int w, int h)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        juce::Random random (42);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
        return image;
    }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    juce::Image fromDisk (const juce::String& name)
    {
        return juce::ImageFileFormat::loadFrom (IconStore::getIconFile (name));
    }

    void writePng (const juce::File& file, const juce::Image& image)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The name's icon once its file has been read in the background.
    juce::Image* iconOnceRead (const juce::String& name)
    {
        IconStore::getIcon (name);
        EXPECT_TRUE (testsupport::waitForPictureLoader()) << "the picture loader never answered";
        return IconStore::getIcon (name);
    }

    // Limits the size of files this process may write, for as long as it lives.
    // Unlike permissions this also holds for root.
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &old);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);   // EFBIG instead of a signal
            rlimit limit = old;
            limit.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limit);
        }
        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, previousHandler);
        }
        rlimit old {};
        void (*previousHandler) (int) = nullptr;
    };
}

class IconStoreTest : public ProfileTest {};

TEST_F (IconStoreTest, LargePicturesAreScaledDownPerSide)
{
    struct Case { int w, h, expectedW, expectedH; };
    const Case cases[] = {
        { 400, 100, 160, 100 },
        { 400, 300, 160, 160 },
        { 100, 400, 100, 160 },
        { 160, 160, 160, 160 },
        {  48,  20,  48,  20 },
        { 161,   1, 160,   1 },
    };

    int i = 0;
    for (const auto& c : cases)
    {
        const auto name = "ch " + juce::String (i++);
        IconStore::setIcon (name, solid (c.w, c.h, juce::Colours::orange));

        auto* cached = IconStore::getIcon (name);
        ASSERT_NE (cached, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ (cached->getWidth(), c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ (cached->getHeight(), c.expectedH) << c.w << "x" << c.h;

        auto stored = fromDisk (name);
        ASSERT_TRUE (stored.isValid()) << c.w << "x" << c.h;
        EXPECT_EQ (stored.getWidth(), c.expectedW);
        EXPECT_EQ (stored.getHeight(), c.expectedH);
        EXPECT_EQ (stored.getPixelAt (stored.getWidth() / 2, stored.getHeight() / 2), juce::Colours::orange);

        const auto bytes = bytesOf (IconStore::getIconFile (name));
        ASSERT_GE (bytes.getSize(), 8u);
        EXPECT_EQ (std::memcmp (bytes.getData(), "\x89PNG\r\n\x1a\n", 8), 0) << "stored as PNG";
    }
}

TEST_F (IconStoreTest, FileNamesDropIllegalCharactersAndFitOneFileName)
{
    const juce::String a = juce::String::fromUTF8 ("あ");       // 3 bytes in UTF-8
    const juce::String emoji = juce::String::fromUTF8 ("🎸");   // 4 bytes
    struct Case { juce::String name; juce::String expectedFileName; };
    const Case cases[] = {
        { juce::String::fromUTF8 ("入力 1"), juce::String::fromUTF8 ("入力 1.png") },
        { "A:B",                               "AB.png" },
        { "a/b\\c?d*e|f\"g<h>i#j@k,l;m^n",   "abcdefghijklmn.png" },
        { juce::String::repeatedString ("x", 300), juce::String::repeatedString ("x", 128) + ".png" },
        // 128 characters of three bytes would be 384 bytes: cut to 83 characters (249 bytes).
        { juce::String::repeatedString (a, 200), juce::String::repeatedString (a, 83) + ".png" },
        // The cut never splits a character: 1 + 83 x 3 = 250 bytes, one more would be 253.
        { "a" + juce::String::repeatedString (a, 130), "a" + juce::String::repeatedString (a, 83) + ".png" },
        { juce::String::repeatedString (emoji, 100), juce::String::repeatedString (emoji, 62) + ".png" },
    };

    for (const auto& c : cases)
    {
        const auto file = IconStore::getIconFile (c.name);
        EXPECT_EQ (file.getParentDirectory(), getAppDataFolder().getChildFile ("icons"));
        EXPECT_EQ (file.getFileName(), c.expectedFileName) << c.name;
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u) << c.name;

        // The name is one the file system accepts.
        IconStore::setIcon (c.name, solid (8, 8, juce::Colours::green));
        EXPECT_TRUE (file.existsAsFile()) << c.name;
    }
}

TEST_F (IconStoreTest, NamesSharingAFileKeepTheirOwnCacheEntries)
{
    // "A:B" and "AB" share one file; each keeps what its cache entry holds.
    EXPECT_EQ (IconStore::getIconFile ("A:B"), IconStore::getIconFile ("AB"));
    IconStore::setIcon ("AB", solid (10, 10, juce::Colours::blue));
    IconStore::setIcon ("A:B", solid (20, 20, juce::Colours::red));

    EXPECT_EQ (fromDisk ("AB").getWidth(), 20) << "the later icon replaced the shared file";
    ASSERT_NE (IconStore::getIcon ("AB"), nullptr);
    EXPECT_EQ (IconStore::getIcon ("AB")->getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_EQ (IconStore::getIcon ("A:B")->getPixelAt (0, 0), juce::Colours::red);
    // A third name of that file, never asked for before, reads it from the disk.
    ASSERT_NE (iconOnceRead ("A;B"), nullptr);
    EXPECT_EQ (IconStore::getIcon ("A;B")->getPixelAt (0, 0), juce::Colours::red);
    EXPECT_EQ (IconStore::getCache().size(), 3u);

    // On Linux names that differ only in case are separate files as well as separate entries.
    EXPECT_NE (IconStore::getIconFile ("Vo"), IconStore::getIconFile ("vo"));
    IconStore::setIcon ("Vo", solid (4, 4, juce::Colours::white));
    IconStore::setIcon ("vo", solid (4, 4, juce::Colours::black));
    EXPECT_EQ (fromDisk ("Vo").getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (fromDisk ("vo").getPixelAt (0, 0), juce::Colours::black);
}

TEST_F (IconStoreTest, TheDiskIsReadOnlyAtTheFirstLookup)
{
    const auto folder = IconStore::getIconFolder();
    EXPECT_EQ (folder, getAppDataFolder().getChildFile ("icons"));

    // Missing folder: no icon, and looking does not create the folder.
    EXPECT_EQ (IconStore::getIcon ("Gt"), nullptr);
    EXPECT_FALSE (folder.exists());

    // A file that appears after a name was found to have none stays unseen ...
    writePng (IconStore::getIconFile ("Gt"), solid (5, 5, juce::Colours::yellow));
    EXPECT_EQ (iconOnceRead ("Gt"), nullptr);

    // ... while a name asked for the first time reads it; its picture then
    // outlives the file.
    writePng (IconStore::getIconFile ("Ba"), solid (6, 7, juce::Colours::cyan));
    ASSERT_NE (iconOnceRead ("Ba"), nullptr);
    EXPECT_EQ (IconStore::getIcon ("Ba")->getHeight(), 7);
    IconStore::getIconFile ("Ba").deleteFile();
    ASSERT_NE (iconOnceRead ("Ba"), nullptr);

    // Something that is no picture decodes to nothing.
    ASSERT_TRUE (IconStore::getIconFile ("Dr").replaceWithText ("not a png"));
    EXPECT_EQ (iconOnceRead ("Dr"), nullptr);
    EXPECT_FALSE (IconStore::isLoading ("Dr"));
}

TEST_F (IconStoreTest, APipeInPlaceOfAnIconIsNoIcon)
{
    ASSERT_TRUE (IconStore::getIconFolder().createDirectory());
    const auto pipe = IconStore::getIconFile ("Pipe");
    ASSERT_TRUE (pipetest::make (pipe));
    EXPECT_EQ (IconStore::getIcon ("Pipe"), nullptr);
    const bool answered = testsupport::waitForPictureLoader (5000);
    if (! answered)
    {
        // Let a reader stuck on the pipe go, so that the process can end.
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    EXPECT_TRUE (answered) << "reading the icon blocked on the pipe";
    EXPECT_EQ (IconStore::getIcon ("Pipe"), nullptr);
}

TEST_F (IconStoreTest, AFileIsReadWithoutHoldingTheMessageThread)
{
    // An icon at the size limit takes seconds to decode: the lookup (made by
    // a paint) answers at once, and the picture follows.
    writePng (IconStore::getIconFile ("Vo"), solid (300, 200, juce::Colours::orange));
    const int before = IconStore::generation;
    {
        testsupport::HeldPictureLoader held;
        EXPECT_EQ (IconStore::getIcon ("Vo"), nullptr) << "read on the message thread";
        EXPECT_TRUE (IconStore::isLoading ("Vo"));
        // The message loop goes on answering while the picture is read.
        bool answered = false;
        juce::MessageManager::callAsync ([&answered] { answered = true; });
        EXPECT_TRUE (testsupport::pumpUntil ([&answered] { return answered; }, 2000));
        EXPECT_EQ (IconStore::getIcon ("Vo"), nullptr);
        EXPECT_EQ (IconStore::generation, before);
    }
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! IconStore::isLoading ("Vo"); }, 20000));
    auto* icon = IconStore::getIcon ("Vo");
    ASSERT_NE (icon, nullptr);
    EXPECT_EQ (icon->getWidth(), 160);
    EXPECT_EQ (icon->getHeight(), 160);
    EXPECT_EQ (icon->getPixelAt (80, 80), juce::Colours::orange);
    EXPECT_EQ (IconStore::generation, before + 1) << "the views are told that a picture arrived";

    // A name without a file is known at once, without a read.
    EXPECT_EQ (IconStore::getIcon ("Gt"), nullptr);
    EXPECT_FALSE (IconStore::isLoading ("Gt"));
    EXPECT_EQ (IconStore::getCache().count ("Gt"), 1u);
}

TEST_F (IconStoreTest, AnEditMadeWhileTheFileIsReadWins)
{
    struct Case
    {
        const char* what;
        std::function<void()> edit;
        juce::Colour expected;   // transparent: no icon
    };
    const Case cases[] = {
        { "a new picture is set", [] { IconStore::setIcon ("Vo", solid (8, 8, juce::Colours::blue)); }, juce::Colours::blue },
        { "the icon is deleted",  [] { IconStore::deleteIcon ("Vo"); },                                 juce::Colours::transparentBlack },
        // As a rename does: the file moves to the new name, the old name's
        // entry goes and the generation is raised.
        { "the file is renamed away",
          []
          {
              IconStore::getIconFile ("Vo").moveFileTo (IconStore::getIconFile ("Lead"));
              IconStore::getCache().erase ("Vo");
              ++IconStore::generation;
          },
          juce::Colours::transparentBlack },
        // Another name's edit: the read file may have changed, so it is read
        // again, and the picture still arrives.
        { "another icon is deleted", [] { IconStore::deleteIcon ("Gt"); }, juce::Colours::orange },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        IconStore::getCache().clear();
        IconStore::getIconFile ("Lead").deleteFile();
        writePng (IconStore::getIconFile ("Vo"), solid (20, 20, juce::Colours::orange));
        {
            testsupport::HeldPictureLoader held;
            EXPECT_EQ (IconStore::getIcon ("Vo"), nullptr);
            c.edit();
        }
        ASSERT_TRUE (testsupport::pumpUntil ([] { return ! IconStore::isLoading ("Vo"); }, 20000));
        auto* icon = IconStore::getIcon ("Vo");
        if (c.expected.isTransparent())
            EXPECT_EQ (icon, nullptr);
        else
        {
            ASSERT_NE (icon, nullptr);
            EXPECT_EQ (icon->getPixelAt (1, 1), c.expected);
        }
    }
}

TEST_F (IconStoreTest, SetCreatesTheFolderAndDeleteRemovesForGood)
{
    const auto file = IconStore::getIconFile ("Key");
    ASSERT_FALSE (IconStore::getIconFolder().exists());

    IconStore::setIcon ("Key", solid (30, 30, juce::Colours::purple));
    EXPECT_TRUE (file.existsAsFile());

    IconStore::deleteIcon ("Key");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (IconStore::getIcon ("Key"), nullptr);
    ASSERT_EQ (IconStore::getCache().count ("Key"), 1u) << "the name stays known as having no icon";

    // A file put back while the program runs is not picked up.
    writePng (file, solid (30, 30, juce::Colours::purple));
    EXPECT_EQ (IconStore::getIcon ("Key"), nullptr);

    // A null picture removes the icon as deleteIcon does.
    IconStore::setIcon ("Key", solid (12, 12, juce::Colours::pink));
    ASSERT_NE (IconStore::getIcon ("Key"), nullptr);
    IconStore::setIcon ("Key", juce::Image());
    EXPECT_EQ (IconStore::getIcon ("Key"), nullptr);
    EXPECT_FALSE (file.exists());
}

TEST_F (IconStoreTest, AFailedWriteKeepsThePreviousFile)
{
    const auto file = IconStore::getIconFile ("Dr");
    IconStore::setIcon ("Dr", solid (16, 16, juce::Colours::green));
    const auto before = bytesOf (file);
    ASSERT_GT (before.getSize(), 0u);
    const int generationBefore = IconStore::generation;

    {
        // Room for the small old icon, not for a picture of noise.
        FileSizeLimit limit (before.getSize() + 64);
        IconStore::setIcon ("Dr", noise (160, 160));
    }

    EXPECT_EQ (bytesOf (file), before) << "the old icon file is intact";
    EXPECT_EQ (IconStore::getIconFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "no temporary file is left behind";
    // The program shows the new picture for the rest of the run.
    ASSERT_NE (IconStore::getIcon ("Dr"), nullptr);
    EXPECT_EQ (IconStore::getIcon ("Dr")->getWidth(), 160);
    EXPECT_EQ (IconStore::generation, generationBefore + 1);

    // Without the limit the same picture is stored.
    IconStore::setIcon ("Dr", noise (160, 160));
    EXPECT_GT (bytesOf (file).getSize(), before.getSize() + 64);
}

TEST_F (IconStoreTest, EveryChangeRaisesTheGeneration)
{
    struct Step { const char* what; std::function<void()> run; int raise; };
    const std::vector<Step> steps = {
        { "look up an unknown name",     [] { IconStore::getIcon ("Ch"); },                                      0 },
        { "set",                         [] { IconStore::setIcon ("Ch", solid (4, 4, juce::Colours::red)); },   1 },
        { "look up a cached name",       [] { IconStore::getIcon ("Ch"); },                                      0 },
        { "set again",                   [] { IconStore::setIcon ("Ch", solid (400, 4, juce::Colours::red)); }, 1 },
        { "delete",                      [] { IconStore::deleteIcon ("Ch"); },                                   1 },
        { "delete a name without icon",  [] { IconStore::deleteIcon ("None"); },                                 1 },
        { "set a null picture",          [] { IconStore::setIcon ("Ch", juce::Image()); },                       1 },
    };

    for (const auto& step : steps)
    {
        const int before = IconStore::generation;
        step.run();
        EXPECT_EQ (IconStore::generation - before, step.raise) << step.what;
    }
}
