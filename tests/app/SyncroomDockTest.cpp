// The dock's tick on an in-memory desktop: which window it finds and when, how
// far it keeps the main window from SYNCROOM, the three ways it places the two,
// minimising, stacking, the saved choices, and a window manager that is slow.
#include "app/SyncroomDock.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/app/FakeWindowSystem.h"
#include "tests/support/TestSupport.h"

#include <algorithm>

using Rect = juce::Rectangle<int>;
using platform::WindowHandle;

namespace
{
    // The main window as the dock sees it: its logical width is its client width
    // divided by the display scale.
    class FakeMain final : public SyncroomDock::MainWindowAccess
    {
    public:
        FakeMain (FakeWindowSystem& w, WindowHandle h, double s) : windows (w), handle (h), scale (s) {}

        WindowHandle getNativeHandle() const override { return handle; }

        int getLogicalWidth() const override
        {
            auto client = windows.getClientBounds (handle);
            return client ? juce::roundToInt (client->getWidth() / scale) : 0;
        }

    private:
        FakeWindowSystem& windows;
        WindowHandle handle;
        double scale;
    };

    FakeWindowSystem::Window syncroomAt (Rect frame, juce::String exe = "SYNCROOM.exe")
    {
        FakeWindowSystem::Window w;
        w.client = w.insets.subtractedFrom (frame);
        w.executableName = exe;
        return w;
    }

    class DockTest : public testsupport::ProfileTest
    {
    protected:
        FakeWindowSystem ws;
        WindowHandle main = 0;
        WindowHandle syncroom = 0;
        std::unique_ptr<SyncroomDock> dock;
        int dockedCalls = 0;
        bool wide = false;

        // The main window: client 260 wide at scale 1, a 1-pixel frame left and
        // right (border 2) and a 30-pixel title bar.
        void addMain (Rect client = { 100, 100, 260, 500 }, double scale = 1.0,
                      juce::BorderSize<int> insets = { 30, 1, 1, 1 })
        {
            FakeWindowSystem::Window w;
            w.client = client;
            w.insets = insets;
            w.title = "MORVADE";
            w.processId = ws.ownProcessId;
            w.executableName = "MORVADE";
            main = ws.add (w);
            mainScale = scale;
        }

        void makeDock()
        {
            dock = std::make_unique<SyncroomDock> (std::make_unique<FakeMain> (ws, main, mainScale), ws);
            dock->stopTimer();   // the tests tick by hand
            dock->getCompactWidth = [] { return 260; };
            dock->onDocked = [this] { ++dockedCalls; };
            dock->isWideLayout = [this] { return wide; };
        }

        // Main window and a SYNCROOM window at `frame`, docked once.
        void dockedPair (Rect frame = { 1000, 100, 600, 700 })
        {
            addMain();
            syncroom = ws.add (syncroomAt (frame));
            makeDock();
            run (1);
            ASSERT_EQ (dock->getSyncroomWindow(), syncroom);
            ws.clearCalls();
            dockedCalls = 0;
        }

        // Ticks of the dock, each followed by one step of the window manager.
        void run (int ticks)
        {
            for (int i = 0; i < ticks; ++i)
            {
                dock->timerCallback();
                ws.advance();
            }
        }

        Rect frameOf (WindowHandle h) { return *ws.getFrameBounds (h); }

        double mainScale = 1.0;
    };
}

//==============================================================================
TEST_F (DockTest, TheLargestQualifyingWindowIsChosen)
{
    struct Candidate
    {
        int width;
        juce::String exe = "SYNCROOM.exe";
        juce::String title = "SYNCROOM";
        bool owned = false, tool = false, visible = true, minimised = false;
        int pid = 4242;
    };
    struct Case
    {
        const char* name;
        std::vector<Candidate> candidates;
        int expected;   // index into candidates, -1 for none
    };

    const Case cases[] = {
        { "the larger of two windows of the program", { { 400 }, { 600 } }, 1 },
        { "an equal one does not replace the first", { { 600 }, { 600 } }, 0 },
        { "a tool window is never chosen", { { 400 }, { 900, "SYNCROOM.exe", "Tools", false, true } }, 0 },
        { "an owned dialog is never chosen", { { 400 }, { 900, "SYNCROOM.exe", "Settings", true } }, 0 },
        { "a window without a title is skipped", { { 900, "SYNCROOM.exe", "" }, { 400 } }, 1 },
        { "a withdrawn window is skipped", { { 900, "SYNCROOM.exe", "SYNCROOM", false, false, false }, { 400 } }, 1 },
        { "a minimised window is still found", { { 400, "SYNCROOM.exe", "SYNCROOM", false, false, true, true } }, 0 },
        { "the name only has to contain it, in any case", { { 400, "my-SyncRoom-client" } }, 0 },
        { "another program is skipped", { { 900, "browser" }, { 400, "syncroom" } }, 1 },
        { "a process that gives no id is skipped", { { 900, "syncroom", "SYNCROOM", false, false, true, false, 0 } }, -1 },
        { "this process's own window is skipped", { { 900, "syncroom", "SYNCROOM", false, false, true, false, 1000 } }, -1 },
        { "an unreadable process name is skipped", { { 900, "" } }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        addMain();
        std::vector<WindowHandle> handles;
        for (const auto& cand : c.candidates)
        {
            auto w = syncroomAt ({ 900, 100, cand.width, 700 }, cand.exe);
            w.title = cand.title;
            w.owned = cand.owned;
            w.tool = cand.tool;
            w.visible = cand.visible;
            w.minimised = cand.minimised;
            w.processId = cand.pid;
            handles.push_back (ws.add (w));
        }
        makeDock();
        run (1);
        EXPECT_EQ (dock->getSyncroomWindow(), c.expected < 0 ? WindowHandle (0) : handles[(size_t) c.expected]);
        EXPECT_EQ (dock->isDocked(), c.expected >= 0);
    }
}

TEST_F (DockTest, SearchesEverySecondWhileNoneIsKnownAndEveryThreeSecondsOtherwise)
{
    struct Case
    {
        const char* name;
        int firstAppearsBeforeTick;   // 0: never
        int largerAppearsBeforeTick;  // 0: never
        int expectedFirstAdopted;     // tick at which the first is adopted (0: never)
        int expectedLargerAdopted;
        int expectedSearchesIn60;
    };

    const Case cases[] = {
        { "running before the program starts", 1, 0, 1, 0, 3 },
        { "started half a second later: found at tick 10", 6, 0, 10, 0, 4 },
        { "started at 4.5 s: found at tick 50", 46, 0, 50, 0, 7 },
        { "never started: a search every second", 0, 0, 0, 0, 7 },
        { "a larger window is taken at the next 3-second search", 1, 12, 1, 30, 3 },
        { "a larger window after 3 s waits until 6 s", 1, 31, 1, 60, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        addMain();
        makeDock();
        WindowHandle first = 0, larger = 0;
        int firstAdopted = 0, largerAdopted = 0;

        for (int tick = 1; tick <= 60; ++tick)
        {
            if (tick == c.firstAppearsBeforeTick)
                first = ws.add (syncroomAt ({ 1000, 100, 500, 700 }));
            if (tick == c.largerAppearsBeforeTick)
                larger = ws.add (syncroomAt ({ 1000, 100, 700, 700 }));
            run (1);
            if (first != 0 && firstAdopted == 0 && dock->getSyncroomWindow() == first)
                firstAdopted = tick;
            if (larger != 0 && largerAdopted == 0 && dock->getSyncroomWindow() == larger)
                largerAdopted = tick;
        }

        EXPECT_EQ (firstAdopted, c.expectedFirstAdopted);
        EXPECT_EQ (largerAdopted, c.expectedLargerAdopted);
        EXPECT_EQ (ws.listCalls, c.expectedSearchesIn60);
    }
}

TEST_F (DockTest, DistanceFollowsScaleBorderAndOverlapWithHalvesToEven)
{
    struct Case
    {
        int clientWidth, logicalWidth, overlap, frameLeftRight, expectedD;
    };

    // D = round(260 x scale) + border - round(overlap x scale), halves to even.
    const Case cases[] = {
        { 260, 260, 0, 1, 262 },
        { 260, 260, 24, 1, 238 },
        { 260, 260, 7, 0, 253 },
        { 325, 260, 2, 1, 325 },     // 1.25: 2.5 -> 2
        { 325, 260, 6, 1, 319 },     // 7.5 -> 8
        { 325, 260, 10, 0, 313 },    // 12.5 -> 12
        { 390, 260, 1, 1, 390 },     // 1.5: 1.5 -> 2
        { 390, 260, 3, 1, 388 },     // 4.5 -> 4
        { 390, 260, 12, 1, 374 },    // 18: the 150 % example
        { 390, 260, 24, 5, 364 },    // 36, border 10
        { 455, 260, 2, 1, 453 },     // 1.75: 3.5 -> 4
        { 455, 260, 6, 1, 447 },     // 10.5 -> 10
        { 520, 260, 0, 1, 522 },     // 2.0
        { 520, 260, 24, 1, 474 },
        { 900, 800, 0, 1, 294 },     // 1.125: 292.5 -> 292
        { 900, 800, 4, 1, 290 },     // 4.5 -> 4
        { 1100, 800, 0, 1, 360 },    // 1.375: 357.5 -> 358
        { 1100, 800, 2, 1, 357 },    // 2.75 -> 3
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.clientWidth) + "/" + juce::String (c.logicalWidth)
                      + " overlap " + juce::String (c.overlap) + " frame " + juce::String (c.frameLeftRight));
        ws = FakeWindowSystem();
        textfile::writeAtomically (getAppDataFile ("dock_overlap.txt"), juce::String (c.overlap));
        addMain ({ 100, 100, c.clientWidth, 500 }, (double) c.clientWidth / c.logicalWidth,
                 { 30, c.frameLeftRight, 1, c.frameLeftRight });
        syncroom = ws.add (syncroomAt ({ 1400, 120, 600, 700 }));
        makeDock();
        ASSERT_EQ (dock->getOverlap(), c.overlap);
        run (1);

        EXPECT_EQ (frameOf (main), Rect (1400 - c.expectedD, 120, c.clientWidth + 2 * c.frameLeftRight, 700));
        EXPECT_EQ (frameOf (syncroom), Rect (1400, 120, 600, 700));
    }
}

//==============================================================================
TEST_F (DockTest, AFreshDockingPlacesTheMainWindowLeftOfSyncroomAndMakesRoomAtTheEdge)
{
    struct Case
    {
        const char* name;
        std::optional<Rect> workArea;
        Rect syncroomBefore;
        Rect expectedSyncroom;
        int expectedMainX;
    };

    const Case cases[] = {
        { "room enough: SYNCROOM stays", Rect (0, 0, 1920, 1040), { 1000, 100, 600, 700 }, { 1000, 100, 600, 700 }, 738 },
        { "at the work area's edge: SYNCROOM moves right by D", Rect (0, 0, 1920, 1040), { 0, 50, 600, 700 }, { 262, 50, 600, 700 }, 0 },
        { "a panel on the left: measured from the work area", Rect (64, 0, 1856, 1040), { 100, 50, 600, 700 }, { 326, 50, 600, 700 }, 64 },
        { "exactly enough room: nothing moves", Rect (0, 0, 1920, 1040), { 262, 50, 600, 700 }, { 262, 50, 600, 700 }, 0 },
        { "work area unknown: the main window goes off screen", std::nullopt, { 0, 50, 600, 700 }, { 0, 50, 600, 700 }, -262 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        ws.workArea = c.workArea;
        addMain();
        syncroom = ws.add (syncroomAt (c.syncroomBefore));
        makeDock();
        dockedCalls = 0;
        run (1);

        EXPECT_EQ (frameOf (syncroom), c.expectedSyncroom);
        EXPECT_EQ (frameOf (main), Rect (c.expectedMainX, c.expectedSyncroom.getY(), 262, c.expectedSyncroom.getHeight()));
        EXPECT_EQ (dockedCalls, 1);

        // Docked: further ticks change nothing.
        ws.clearCalls();
        run (40);
        EXPECT_TRUE (ws.moves.empty());
        EXPECT_EQ (dockedCalls, 1);
    }
}

TEST_F (DockTest, MovingSyncroomDragsTheMainWindowAlong)
{
    struct Case
    {
        const char* name;
        Rect syncroomTo;
    };

    const Case cases[] = {
        { "moved right and down", { 1100, 180, 600, 700 } },
        { "moved left", { 700, 100, 600, 700 } },
        { "made taller", { 1000, 100, 600, 820 } },
        { "made narrower: the main window keeps its place", { 1000, 100, 500, 700 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        dockedPair();
        ws.moveFrameTo (syncroom, c.syncroomTo);
        run (1);

        EXPECT_EQ (frameOf (main), Rect (c.syncroomTo.getX() - 262, c.syncroomTo.getY(), 262, c.syncroomTo.getHeight()));
        EXPECT_EQ (frameOf (syncroom), c.syncroomTo);
        EXPECT_EQ (ws.movesOf (syncroom), 0);
        EXPECT_EQ (dockedCalls, 1);
    }
}

TEST_F (DockTest, MovingTheMainWindowDragsSyncroomAlong)
{
    struct Case
    {
        const char* name;
        bool wide;
        Rect mainTo;
        Rect expectedSyncroom;
        Rect expectedMain;
    };

    // Docked at main (738, 100, 262, 700), SYNCROOM (1000, 100, 600, 700); D = 262.
    // SYNCROOM is only ever moved: its size is its user's.
    const Case cases[] = {
        { "moved: same top, height kept", false, { 800, 60, 262, 700 }, { 1062, 60, 600, 700 }, { 800, 60, 262, 700 } },
        { "made taller: the main window takes SYNCROOM's height back", false, { 738, 100, 262, 760 },
          { 1000, 100, 600, 700 }, { 738, 100, 262, 700 } },
        { "wide page: SYNCROOM keeps its size", true, { 738, 100, 1200, 700 }, { 1000, 100, 600, 700 }, { 738, 100, 1200, 700 } },
        { "wide page, moved: SYNCROOM follows, its size kept", true, { 700, 80, 400, 700 }, { 962, 80, 600, 700 }, { 700, 80, 400, 700 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        wide = c.wide;
        dockedPair();
        ws.moveFrameTo (main, c.mainTo);
        run (2);

        EXPECT_EQ (frameOf (syncroom), c.expectedSyncroom);
        EXPECT_EQ (frameOf (main), c.expectedMain);
        EXPECT_EQ (dockedCalls, 0);   // the main window was not placed by the dock
    }
}

TEST_F (DockTest, WhenBothMovedSyncroomLeads)
{
    dockedPair();
    ws.moveFrameTo (syncroom, { 1200, 300, 600, 700 });
    ws.moveFrameTo (main, { 10, 10, 262, 700 });
    run (1);
    EXPECT_EQ (frameOf (main), Rect (938, 300, 262, 700));
    EXPECT_EQ (frameOf (syncroom), Rect (1200, 300, 600, 700));
}

TEST_F (DockTest, ASlowWindowManagerDoesNotMakeTheWindowsChaseEachOther)
{
    struct Case
    {
        const char* name;
        int moveDelay;
        juce::Point<int> landingOffset;
    };

    const Case cases[] = {
        { "moves land two ticks late", 2, {} },
        { "moves land four ticks late", 4, {} },
        { "moves land a pixel off", 0, { 1, -1 } },
        { "late and two pixels off", 3, { 2, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        ws.moveDelay = c.moveDelay;
        ws.landingOffset = c.landingOffset;
        addMain();
        syncroom = ws.add (syncroomAt ({ 1000, 100, 600, 700 }));
        makeDock();
        run (10);
        EXPECT_EQ (ws.movesOf (syncroom), 0);

        // The user drags SYNCROOM for a while, then lets go.
        for (int i = 1; i <= 8; ++i)
        {
            ws.moveFrameTo (syncroom, { 1000 + 15 * i, 100 + 5 * i, 600, 700 });
            run (1);
        }
        run (20);

        EXPECT_EQ (ws.movesOf (syncroom), 0) << "the dock must not drag SYNCROOM after the main window's late moves";
        EXPECT_EQ (frameOf (syncroom), Rect (1120, 140, 600, 700));
        const auto m = frameOf (main);
        EXPECT_NEAR (m.getX(), 1120 - 262, 2);
        EXPECT_NEAR (m.getY(), 140, 2);

        // Settled: nothing more is asked.
        ws.clearCalls();
        run (30);
        EXPECT_TRUE (ws.moves.empty());
    }
}

//==============================================================================
TEST_F (DockTest, MinimisingAndRestoringIsMirrored)
{
    struct Case
    {
        const char* name;
        bool mainBefore, syncroomBefore;   // minimised at the last tick
        bool mainNow, syncroomNow;         // what the user made of them
        int expectedMinimiseMain, expectedMinimiseSyncroom;
        int expectedRestoreMain, expectedRestoreSyncroom;
    };

    const Case cases[] = {
        { "main minimised: SYNCROOM follows", false, false, true, false, 0, 1, 0, 0 },
        { "main restored: SYNCROOM comes back", true, true, false, true, 0, 0, 0, 1 },
        { "SYNCROOM minimised: main follows", false, false, false, true, 1, 0, 0, 0 },
        { "SYNCROOM restored: main comes back", true, true, true, false, 0, 0, 1, 0 },
        { "both minimised at once: nothing to do", false, false, true, true, 0, 0, 0, 0 },
    };

    for (const bool late : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (late ? ", carried out late" : ""));
        ws = FakeWindowSystem();
        ws.lateStateChanges = late;
        dockedPair();
        ws[main].minimised = c.mainBefore;
        ws[syncroom].minimised = c.syncroomBefore;
        run (1);
        ws.clearCalls();

        ws[main].minimised = c.mainNow;
        ws[syncroom].minimised = c.syncroomNow;
        run (1);

        auto minimised = [this] (WindowHandle h) { return (int) std::count (ws.minimiseCalls.begin(), ws.minimiseCalls.end(), h); };
        auto restored = [this] (WindowHandle h)
        {
            return (int) std::count_if (ws.restoreCalls.begin(), ws.restoreCalls.end(), [h] (auto& r) { return r.first == h; });
        };
        EXPECT_EQ (minimised (main), c.expectedMinimiseMain);
        EXPECT_EQ (minimised (syncroom), c.expectedMinimiseSyncroom);
        EXPECT_EQ (restored (main), c.expectedRestoreMain);
        EXPECT_EQ (restored (syncroom), c.expectedRestoreSyncroom);
        for (const auto& r : ws.restoreCalls)
            EXPECT_FALSE (r.second) << "restored without taking the focus";

        // The two now agree, and a minimised SYNCROOM is not forgotten.
        EXPECT_EQ (ws[main].minimised, ws[syncroom].minimised);
        EXPECT_EQ (dock->getSyncroomWindow(), syncroom);
        run (30);
        EXPECT_EQ (dock->getSyncroomWindow(), syncroom);
    }
}

TEST_F (DockTest, AQuickRestoreAfterAMirroredMinimiseIsMirroredToo)
{
    // The window manager minimises SYNCROOM only after the tick that asked for
    // it; the user restores SYNCROOM before the dock looks again. To the dock
    // that reads as its minimise still on its way, so the restore is mirrored
    // once the wait for that minimise (two seconds) is over.
    ws.lateStateChanges = true;
    dockedPair();
    ws[main].minimised = true;
    dock->timerCallback();
    ASSERT_EQ (ws.minimiseCalls, std::vector<WindowHandle> { syncroom });
    ws.advance();
    ASSERT_TRUE (ws[syncroom].minimised);

    ws[syncroom].minimised = false;
    run (21);
    EXPECT_FALSE (ws[main].minimised);
    EXPECT_EQ (ws.restoreCalls, (std::vector<std::pair<WindowHandle, bool>> { { main, false } }));
}

TEST_F (DockTest, NothingIsPlacedWhileEitherWindowIsMinimised)
{
    dockedPair();
    ws[syncroom].minimised = true;
    run (1);
    ASSERT_TRUE (ws[main].minimised);
    ws.clearCalls();

    ws.moveFrameTo (syncroom, { 1300, 200, 600, 700 });
    run (5);
    EXPECT_TRUE (ws.moves.empty());

    // Restored: the main window catches up with where SYNCROOM went.
    ws[syncroom].minimised = false;
    run (2);
    EXPECT_FALSE (ws[main].minimised);
    EXPECT_EQ (frameOf (main), Rect (1038, 200, 262, 700));
}

TEST_F (DockTest, TheWindowBroughtToTheFrontTakesTheOtherRightBehindIt)
{
    dockedPair();
    const WindowHandle other = 555;

    struct Step
    {
        WindowHandle active;
        std::vector<std::pair<WindowHandle, WindowHandle>> expectedPlaceBelow;
    };
    const std::vector<Step> steps = {
        { main, { { syncroom, main } } },
        { main, {} },                       // unchanged: no repeat
        { syncroom, { { main, syncroom } } },
        { other, {} },
        { 0, {} },
        { syncroom, { { main, syncroom } } },
        { main, { { syncroom, main } } },
    };

    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE ("step " + juce::String ((int) i));
        ws.active = steps[i].active;
        ws.clearCalls();
        run (1);
        EXPECT_EQ (ws.placeBelowCalls, steps[i].expectedPlaceBelow);
    }
}

//==============================================================================
TEST_F (DockTest, WithDockingOffNothingIsTouched)
{
    textfile::writeAtomically (getAppDataFile ("dock.txt"), "0");
    addMain();
    syncroom = ws.add (syncroomAt ({ 1000, 100, 600, 700 }));
    makeDock();
    EXPECT_FALSE (dock->isDockEnabled());

    ws.active = main;
    run (5);
    ws.moveFrameTo (syncroom, { 1100, 100, 600, 700 });
    ws[main].minimised = true;
    run (30);

    EXPECT_EQ (dock->getSyncroomWindow(), syncroom);   // found, but left alone
    EXPECT_FALSE (dock->isDocked());
    EXPECT_EQ (dock->getDockedWidth(), -1);
    EXPECT_TRUE (ws.moves.empty());
    EXPECT_TRUE (ws.minimiseCalls.empty());
    EXPECT_TRUE (ws.restoreCalls.empty());
    EXPECT_TRUE (ws.placeBelowCalls.empty());
    EXPECT_EQ (dockedCalls, 0);

    // Switched on: saved, and docked at the next tick.
    ws[main].minimised = false;
    dock->setDockEnabled (true);
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock.txt"), {}), "1");
    run (1);
    EXPECT_TRUE (dock->isDocked());
    EXPECT_EQ (frameOf (main), Rect (838, 100, 262, 700));
    EXPECT_EQ (dockedCalls, 1);

    // Off again: both stay where they are.
    dock->setDockEnabled (false);
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock.txt"), {}), "0");
    ws.clearCalls();
    ws.moveFrameTo (syncroom, { 1300, 300, 600, 700 });
    run (5);
    EXPECT_TRUE (ws.moves.empty());
    EXPECT_EQ (frameOf (main), Rect (838, 100, 262, 700));
}

TEST_F (DockTest, ANewOverlapIsSavedAndRedocks)
{
    dockedPair();
    dock->setOverlap (12);
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock_overlap.txt"), {}), "12");
    run (1);
    EXPECT_EQ (frameOf (main).getX(), 1000 - 250);
    EXPECT_EQ (dockedCalls, 1);

    dock->setOverlap (40);
    EXPECT_EQ (dock->getOverlap(), 24);
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock_overlap.txt"), {}), "24");
    dock->setOverlap (-3);
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock_overlap.txt"), {}), "0");
}

TEST_F (DockTest, SavedChoicesAreReadLeniently)
{
    struct Case
    {
        const char* text;   // nullptr: no file
        int expectedEnabled;
        int expectedOverlap;
    };

    const Case cases[] = {
        { nullptr, 1, 0 },
        { "0", 0, 0 },
        { "1", 1, 1 },
        { " 12 \r\n", 1, 12 },
        { "2", 1, 2 },
        { "-1", 1, 0 },
        { "40", 1, 24 },
        { "24", 1, 24 },
        { "0.5", 0, 0 },
        { "7.9", 1, 7 },
        { "abc", 0, 0 },           // no number reads as 0
        { "", 0, 0 },
        { "1e9", 1, 24 },
        { "1e300", 1, 24 },
        { "inf", 1, 0 },           // not a finite number: as if missing
        { "nan", 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text == nullptr ? "missing" : c.text);
        testsupport::resetProfile();
        if (c.text != nullptr)
        {
            textfile::writeAtomically (getAppDataFile ("dock.txt"), c.text);
            textfile::writeAtomically (getAppDataFile ("dock_overlap.txt"), c.text);
        }
        EXPECT_EQ (SyncroomDock::loadDockEnabled(), c.expectedEnabled);
        EXPECT_EQ (SyncroomDock::loadOverlap(), c.expectedOverlap);
    }

    // A folder in place of the file counts as missing.
    testsupport::resetProfile();
    getAppDataFile ("dock.txt").createDirectory();
    EXPECT_EQ (SyncroomDock::loadDockEnabled(), 1);

    const auto modes = SyncroomDock::getModeNames();
    ASSERT_EQ (modes.size(), 2);
    EXPECT_EQ (modes[0], juce::String::fromUTF8 ("くっつけない"));
    EXPECT_EQ (modes[1], juce::String::fromUTF8 ("SYNCROOM の左に（高さを合わせる）"));
}

//==============================================================================
TEST_F (DockTest, AClosedSyncroomIsForgottenAndANewOneFound)
{
    dockedPair();
    ws[syncroom].exists = false;
    run (1);
    EXPECT_EQ (dock->getSyncroomWindow(), WindowHandle (0));
    EXPECT_FALSE (dock->isDocked());

    // Back before tick 4: found at tick 10, docked once.
    run (1);
    const auto next = ws.add (syncroomAt ({ 1200, 50, 600, 800 }));
    dockedCalls = 0;
    run (6);
    EXPECT_EQ (dock->getSyncroomWindow(), WindowHandle (0));
    run (1);
    EXPECT_EQ (dock->getSyncroomWindow(), next);
    EXPECT_EQ (frameOf (main), Rect (938, 50, 262, 800));
    EXPECT_EQ (dockedCalls, 1);
}

TEST_F (DockTest, WithoutANativeMainWindowTheDockWaits)
{
    addMain();
    syncroom = ws.add (syncroomAt ({ 1000, 100, 600, 700 }));
    const auto realMain = main;
    main = 0;
    makeDock();
    run (30);
    EXPECT_EQ (ws.listCalls, 0);
    EXPECT_TRUE (ws.moves.empty());
    EXPECT_EQ (frameOf (realMain), Rect (99, 70, 262, 531));
}

TEST_F (DockTest, DockedWidthReachesSyncroomsRightEdge)
{
    struct Case
    {
        const char* name;
        int clientWidth, logicalWidth;
        int expected;
    };

    // SYNCROOM's frame (1000, 100, 600, 700): its right edge is 1600.
    const Case cases[] = {
        { "scale 1: 1600 - 2 - 738", 260, 260, 860 },
        { "scale 1.5: (1600 - 2 - 608) / 1.5", 390, 260, 660 },
        { "scale 2: (1600 - 2 - 478) / 2", 520, 260, 560 },
        { "scale 1.25, 1600 - 2 - 673 = 925, 740", 325, 260, 740 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        addMain ({ 100, 100, c.clientWidth, 500 }, (double) c.clientWidth / c.logicalWidth);
        syncroom = ws.add (syncroomAt ({ 1000, 100, 600, 700 }));
        makeDock();
        run (1);
        EXPECT_EQ (dock->getDockedWidth(), c.expected);
    }

    // Minimised: none.
    ws[syncroom].minimised = true;
    EXPECT_EQ (dock->getDockedWidth(), -1);
}

// X11 carries a move out later than it is asked for. The main window sizes
// itself through the dock when it is placed (as the program's window does);
// that request goes to where the dock sent the window, not to where the
// window still is, and SYNCROOM is never sized.
TEST_F (DockTest, OnAWidePageASizeRequestWhileAMoveIsOnItsWayKeepsTheMove)
{
    ws.moveDelay = 3;
    wide = true;
    addMain();
    syncroom = ws.add (syncroomAt ({ 1000, 100, 600, 700 }));
    makeDock();
    dock->onDocked = [this]
    {
        ++dockedCalls;
        dock->sizeMainWindow (dock->getDockedWidth(), {});
    };

    run (10);
    // From SYNCROOM's left less D (262) to its right edge.
    EXPECT_EQ (frameOf (main), Rect (738, 100, 862, 700));
    EXPECT_EQ (frameOf (syncroom), Rect (1000, 100, 600, 700));
    EXPECT_EQ (dockedCalls, 1);

    // A larger SYNCROOM window: found at the next search, and docked to.
    const auto larger = ws.add (syncroomAt ({ 500, 50, 800, 900 }));
    run (30);
    ASSERT_EQ (dock->getSyncroomWindow(), larger);
    EXPECT_EQ (frameOf (main), Rect (238, 50, 1062, 900));
    EXPECT_EQ (frameOf (larger), Rect (500, 50, 800, 900));

    // The user moves it: the main window follows, and the move stays.
    ws.moveFrameTo (larger, { 560, 90, 800, 900 });
    run (10);
    EXPECT_EQ (frameOf (main), Rect (298, 90, 1062, 900));
    EXPECT_EQ (frameOf (larger), Rect (560, 90, 800, 900));
    for (const auto& move : ws.moves)
        EXPECT_NE (move.window, larger) << "SYNCROOM was moved or sized by the dock";

    // Minimised, the dock leaves the size alone.
    ws[main].minimised = true;
    EXPECT_TRUE (dock->sizeMainWindow (400, {}));
    run (1);
    EXPECT_EQ (frameOf (main).getWidth(), 1062);

    // Gone: the window is told, so that it takes its own size again.
    ws[main].minimised = false;
    ws[larger].exists = false;
    ws[syncroom].exists = false;
    dockedCalls = 0;
    dock->onDocked = [this] { ++dockedCalls; };
    run (1);
    EXPECT_FALSE (dock->isDocked());
    EXPECT_EQ (dockedCalls, 1);
    EXPECT_FALSE (dock->sizeMainWindow (400, {}));
}

// While the window manager draws a window elsewhere for a moment, its frame
// cannot be read. Should that moment fall on the measuring of the docked width
// after SYNCROOM moved, the window sizes itself as its page asks (as the
// program's window does without a docked width); the dock measures again at
// its next step and the window reaches SYNCROOM's right edge once more.
TEST_F (DockTest, AWidthThatCouldNotBeMeasuredIsMeasuredAgain)
{
    struct Case { const char* name; bool syncroomPassing; };
    const Case cases[] = { { "SYNCROOM in passing", true }, { "main window in passing", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ws = FakeWindowSystem();
        ws.moveDelay = 2;
        wide = true;
        addMain();
        syncroom = ws.add (syncroomAt ({ 1000, 100, 600, 700 }));
        makeDock();
        bool stepOnTheWay = false;
        dock->onDocked = [&]
        {
            auto& passing = ws[c.syncroomPassing ? syncroom : main].passing;
            passing = std::exchange (stepOnTheWay, false);
            const int width = dock->getDockedWidth();
            dock->sizeMainWindow (width > 260 ? width : 1080, {});
            passing = false;
        };
        run (10);
        ASSERT_EQ (frameOf (main), Rect (738, 100, 862, 700));

        ws.moveFrameTo (syncroom, { 900, 150, 600, 700 });
        stepOnTheWay = true;
        run (10);
        EXPECT_FALSE (stepOnTheWay);
        EXPECT_EQ (frameOf (main), Rect (638, 150, 862, 700));
        EXPECT_EQ (frameOf (syncroom), Rect (900, 150, 600, 700));
    }
}

// On a busy machine the window manager carries a minimise or restore out some
// ticks after the dock asked for it. Until then the other window still reads
// in its old state, which is not the user's doing: the user's minimise and
// restore of either window is mirrored once, and both end restored.
TEST_F (DockTest, AMirroredStateThatLandsLateIsNotMirroredBack)
{
    for (const bool userTakesMain : { true, false })
    {
        SCOPED_TRACE (userTakesMain ? "the user minimises and restores the main window" : "... SYNCROOM");
        ws = FakeWindowSystem();
        ws.lateStateChanges = true;
        ws.stateDelay = 4;
        dockedPair();
        const auto users = userTakesMain ? main : syncroom;
        const auto other = userTakesMain ? syncroom : main;

        ws[users].minimised = true;
        run (10);
        ASSERT_TRUE (ws[other].minimised);

        ws[users].minimised = false;
        run (10);
        EXPECT_FALSE (ws[main].minimised);
        EXPECT_FALSE (ws[syncroom].minimised);
        EXPECT_EQ (ws.minimiseCalls, std::vector<WindowHandle> { other });
        EXPECT_EQ (ws.restoreCalls, (std::vector<std::pair<WindowHandle, bool>> { { other, false } }));
    }
}
