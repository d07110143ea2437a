// The dock's two choices as files of the application-data folder, without the
// dock: what is written is what the dock and the settings page read back.
#include "persistence/AppDataPaths.h"
#include "persistence/DockSettings.h"
#include "persistence/TextFiles.h"
#include "tests/support/TestSupport.h"

using DockSettingsTest = testsupport::ProfileTest;

TEST_F (DockSettingsTest, WrittenChoicesReadBackWithinTheirRange)
{
    EXPECT_EQ (dockSettings::readDockEnabled(), 1) << "docking is on without a file";
    EXPECT_EQ (dockSettings::readOverlap(), 0);

    struct Case { bool dock; int overlap; const char* dockText; const char* overlapText; int expectedOverlap; };
    const Case cases[] = {
        { false, 12,  "0", "12", 12 },
        { true,  0,   "1", "0",  0 },
        { false, 40,  "0", "24", 24 },
        { true,  -3,  "1", "0",  0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.overlap);
        ASSERT_TRUE (dockSettings::writeDockEnabled (c.dock));
        ASSERT_TRUE (dockSettings::writeOverlap (c.overlap));
        EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock.txt"), {}), c.dockText);
        EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock_overlap.txt"), {}), c.overlapText);
        EXPECT_EQ (dockSettings::readDockEnabled(), c.dock ? 1 : 0);
        EXPECT_EQ (dockSettings::readOverlap(), c.expectedOverlap);
    }

    // A folder in the file's place: the default, and a write that fails.
    testsupport::resetProfile();
    getAppDataFile ("dock_overlap.txt").createDirectory();
    EXPECT_EQ (dockSettings::readOverlap(), 0);
    EXPECT_FALSE (dockSettings::writeOverlap (6));

    const auto modes = dockSettings::modeNames();
    ASSERT_EQ (modes.size(), 2);
    EXPECT_EQ (modes[0], juce::String::fromUTF8 ("くっつけない"));
    EXPECT_EQ (modes[1], juce::String::fromUTF8 ("SYNCROOM の左に（高さを合わせる）"));
}
