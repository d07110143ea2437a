// The main window's size rule over plain inputs: page widths, docking, the
// display clamp, the height rule, the border and "no change"; and the wide
// docked width as the dock measures it at several display scales.
#include "app/SyncroomDock.h"
#include "app/WindowSizing.h"
#include "tests/app/FakeWindowSystem.h"
#include "tests/support/TestSupport.h"

using Rect = juce::Rectangle<int>;

namespace
{
    const Rect display { 0, 0, 1920, 1040 };   // 0.94 x 1040 = 977.6

    struct Case
    {
        const char* what;
        int page;
        int preferredWidth;
        int preferredHeight;
        bool docked;
        int dockedWidth;
        std::optional<Rect> userArea;
        int windowX;
        int contentW, contentH;
        juce::BorderSize<int> border;
        std::optional<Rect> expected;
        int frameRight = 0;
        int frameLeft = 0;
    };

    windowsizing::Inputs inputsOf (const Case& c)
    {
        windowsizing::Inputs in;
        in.page = c.page;
        in.preferredWidth = c.preferredWidth;
        in.preferredHeight = c.preferredHeight;
        in.docked = c.docked;
        in.dockedWidth = c.dockedWidth;
        in.displayUserArea = c.userArea;
        in.windowBounds = { c.windowX, 50, c.contentW + c.border.getLeftAndRight(), c.contentH + c.border.getTopAndBottom() };
        in.contentWidth = c.contentW;
        in.contentHeight = c.contentH;
        in.contentBorder = c.border;
        in.frameRight = c.frameRight;
        in.frameLeft = c.frameLeft;
        return in;
    }
}

TEST (WindowSizing, Table)
{
    const juce::BorderSize<int> none;
    const juce::BorderSize<int> frame { 30, 2, 3, 4 };   // top, left, bottom, right
    const std::optional<Rect> noDisplay;

    const Case cases[] = {
        // Pages, not docked: the page's width, the rows' height.
        { "session",              0,  260, 600, false, -1, display, 100, 820, 500, none, Rect (100, 50, 260, 600) },
        { "band",                 1,  820, 600, false, -1, display, 100, 260, 500, none, Rect (100, 50, 820, 600) },
        { "settings",             2,  820, 600, false, -1, display, 100, 260, 500, none, Rect (100, 50, 820, 600) },
        { "stage",                3, 1080, 600, false, -1, display, 100, 260, 500, none, Rect (100, 50, 1080, 600) },
        { "mix fits exactly",     4, 1820, 600, false, -1, display, 100, 260, 500, none, Rect (100, 50, 1820, 600) },
        // A page that does not fit right of the window's place moves the
        // window left, within the user area and the window manager's frame.
        { "1000 px of room",      4, 1820, 600, false, -1, display, 920, 260, 500, none, Rect (100, 50, 1820, 600) },
        { "260 px of room",       4, 1820, 600, false, -1, display, 1660, 260, 500, none, Rect (100, 50, 1820, 600) },
        { "no room at all",       4, 1820, 600, false, -1, display, 1900, 260, 500, none, Rect (100, 50, 1820, 600) },
        { "room for the frame",   4, 1820, 600, false, -1, display, 920, 260, 500, none, Rect (99, 50, 1820, 600), 1 },
        { "frame on both sides",  4, 1820, 600, false, -1, display, 920, 260, 500, frame, Rect (92, 50, 1826, 633), 2 },
        { "band page, 700 room",  1,  820, 600, false, -1, display, 1220, 260, 500, none, Rect (1100, 50, 820, 600) },
        { "user area from 100",   4, 1820, 600, false, -1, Rect (100, 0, 1820, 1040), 500, 260, 500, none, Rect (100, 50, 1820, 600) },
        { "left of the display",  1,  820, 600, false, -1, display, -500, 260, 500, none, Rect (-500, 50, 820, 600) },
        // Wider than the display: at its left edge, cut to its width.
        { "narrow display",       4, 1820, 600, false, -1, Rect (0, 0, 1280, 1024), 500, 260, 500, none, Rect (0, 50, 1280, 600) },
        { "narrow, frame left",   4, 1820, 600, false, -1, Rect (0, 0, 1280, 1024), 500, 260, 500, none, Rect (3, 50, 1276, 600), 1, 3 },
        { "no display, no clamp", 4, 1820, 600, false, -1, noDisplay, 1800, 260, 500, none, Rect (1800, 50, 1820, 600) },
        // Heights.
        { "tall rows",            0,  260, 2000, false, -1, display, 100, 260, 500, none, Rect (100, 50, 260, 977) },
        { "tall rows, no display",0,  260, 2000, false, -1, noDisplay, 100, 260, 500, none, Rect (100, 50, 260, 846) },
        // Docked: the dock's height stays; wide pages reach SYNCROOM's right edge.
        { "docked session",       0,  260, 600, true, 900, display, 100, 820, 700, none, Rect (100, 50, 260, 700) },
        { "docked band",          1,  820, 600, true, 900, display, 100, 260, 700, none, Rect (100, 50, 900, 700) },
        { "docked stage",         3, 1080, 600, true, 261, display, 100, 260, 700, none, Rect (100, 50, 261, 700) },
        { "docked, 260 reach",    4, 1820, 600, true, 260, display, 100, 260, 700, none, Rect (100, 50, 1820, 700) },
        { "docked, no reach",     4, 1820, 600, true,  -1, display, 100, 260, 700, none, Rect (100, 50, 1820, 700) },
        { "docked, then clamped", 4, 1820, 600, true, 1500, display, 920, 260, 700, none, Rect (920, 50, 1000, 700) },
        { "reach ignored undocked", 1, 820, 600, false, 900, display, 100, 260, 500, none, Rect (100, 50, 820, 600) },
        // The window's border is added around the content.
        { "border",               1,  820, 600, false, -1, display, 100, 260, 500, frame, Rect (100, 50, 826, 633) },
        // Nothing to do when the content already has the size.
        { "same size",            0,  260, 600, false, -1, display, 100, 260, 600, frame, std::nullopt },
        { "same size docked",     1,  820, 600, true,  -1, display, 100, 820, 700, none, std::nullopt },
        { "same size narrow",     4, 1820, 600, false, -1, Rect (0, 0, 1280, 1024), 0, 1280, 600, none, std::nullopt },
        { "same size, moves",     4, 1820, 600, false, -1, display, 920, 1000, 600, none, Rect (100, 50, 1820, 600) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (windowsizing::newWindowBounds (inputsOf (c)), c.expected) << c.what;
}

TEST (WindowSizing, FirstStartHeight)
{
    const struct { std::optional<int> displayHeight; int expected; } cases[] = {
        { std::nullopt, 765 },   // no display: 900 assumed
        { 1040, 884 },
        { 1000, 850 },
        { 1080, 900 },           // 918 is more than 900
        { 2160, 900 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (windowsizing::initialContentHeight (c.displayHeight), c.expected) << c.displayHeight.value_or (-1);
}

// The width a wide page reaches while docked, measured by the dock on an
// in-memory desktop at several display scales, then applied by the size rule.
// SYNCROOM's frame is 600 physical pixels wide, so the main window's content
// reaches 600 / scale logical pixels past its compact column.
class WindowSizingDocked : public testsupport::ProfileTest {};

TEST_F (WindowSizingDocked, WideWidthAtScales)
{
    class FakeMain final : public SyncroomDock::MainWindowAccess
    {
    public:
        FakeMain (FakeWindowSystem& w, platform::WindowHandle h, double s) : windows (w), handle (h), scale (s) {}
        platform::WindowHandle getNativeHandle() const override { return handle; }
        int getLogicalWidth() const override { return juce::roundToInt (windows.getClientBounds (handle)->getWidth() / scale); }

    private:
        FakeWindowSystem& windows;
        platform::WindowHandle handle;
        double scale;
    };

    const struct { double scale; juce::BorderSize<int> insets; int page; int expectedWidth; } cases[] = {
        { 1.0,  { 30, 1, 1, 1 }, 4, 860 },
        { 1.25, { 30, 1, 1, 1 }, 4, 740 },
        { 1.5,  { 45, 8, 8, 8 }, 1, 660 },
        { 2.0,  { 60, 2, 2, 2 }, 3, 560 },
        { 2.0,  { 60, 2, 2, 2 }, 0, 260 },   // the session page stays compact
    };

    for (const auto& c : cases)
    {
        FakeWindowSystem ws;
        FakeWindowSystem::Window main;
        main.client = { 100, 100, juce::roundToInt (260 * c.scale), 500 };
        main.insets = c.insets;
        main.title = "MORVADE";
        main.processId = ws.ownProcessId;
        main.executableName = "MORVADE";
        const auto mainHandle = ws.add (main);

        FakeWindowSystem::Window syncroom;
        syncroom.client = syncroom.insets.subtractedFrom (Rect (1000, 100, 600, 700));
        ws.add (syncroom);

        SyncroomDock dock (std::make_unique<FakeMain> (ws, mainHandle, c.scale), ws);
        dock.stopTimer();
        dock.getCompactWidth = [] { return 260; };
        dock.timerCallback();   // finds SYNCROOM and docks beside it
        ASSERT_TRUE (dock.isDocked());

        windowsizing::Inputs in;
        in.page = c.page;
        in.preferredWidth = c.page == 0 ? 260 : 1820;
        in.preferredHeight = 600;
        in.docked = dock.isDocked();
        in.dockedWidth = dock.getDockedWidth();
        in.displayUserArea = Rect (0, 0, 3840, 2160);
        in.windowBounds = { 0, 0, 260, 700 };
        in.contentWidth = 100;
        in.contentHeight = 700;

        const auto bounds = windowsizing::newWindowBounds (in);
        ASSERT_TRUE (bounds.has_value());
        EXPECT_EQ (bounds->getWidth(), c.expectedWidth) << "scale " << c.scale << ", page " << c.page;
        EXPECT_EQ (bounds->getHeight(), 700);
    }
}

// "window.txt" as the framework wrote it, or as a damaged or hostile file
// holds it: huge numbers overflow the framework's window arithmetic.
TEST (SavedWindowState, OnlyAUsableStateIsRestored)
{
    juce::Array<Rect> displays;
    displays.add ({ 0, 0, 1920, 1080 });
    displays.add ({ 1920, 0, 1280, 1024 });
    struct Case { const char* text; bool usable; };
    const Case cases[] = {
        { "100 80 260 884",                              true },
        { "fs 100 80 1820 900",                          true },
        { "2000 100 820 900",                            true },    // on the second display
        { "-100 -20 820 900",                            true },    // partly off the left edge
        { "2147483647 2147483647 2147483647 2147483647", false },
        { "0 0 100000 100000",                           false },
        { "5000 5000 820 900",                           false },   // on no display
        { "100 80 0 900",                                false },
        { "100 80 -260 900",                             false },
        { "100 80 260",                                  false },
        { "100 80 260 884 7",                            false },
        // The framework on Linux adds the window manager's frame (top, left,
        // bottom, right) after the bounds.
        { "201 140 260 520 frame 20 1 5 1",              true },
        { "fs 201 140 1820 900 frame 20 1 5 1",          true },
        { "201 140 260 520 frame 0 0 0 0",               true },
        { "201 140 260 520 frame 20 1 5",                false },
        { "201 140 260 520 frame 20 1 5 1 9",            false },
        { "201 140 260 520 border 20 1 5 1",             false },
        { "201 140 260 520 frame 20 -1 5 1",             false },
        { "201 140 260 520 frame 2147483647 1 5 1",      false },
        { "201 140 260 520 frame 20 1 5 x",              false },
        { "5000 5000 260 520 frame 20 1 5 1",            false },
        { "100 80 2.6e2 884",                            false },
        { "",                                            false },
        { "fs",                                          false },
    };
    for (auto& c : cases)
        EXPECT_EQ (windowsizing::isUsableSavedState (c.text, displays), c.usable) << c.text;
    EXPECT_FALSE (windowsizing::isUsableSavedState ("100 80 260 884", {})) << "no display known";
}
