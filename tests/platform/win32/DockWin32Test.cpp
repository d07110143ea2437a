// The dock and the window system on real Win32 windows: a stand-in SYNCROOM
// program ("SYNCROOM.exe") opens its main window among an owned dialog, a tool
// window and a smaller window; the window system lists and handles them, and
// the dock finds the main one, docks beside it and follows it.
#include "platform/win32/Win32WindowSystem.h"
#include "tests/app/DockOnRealWindows.h"
#include "tests/support/TestSupport.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

using Rect = juce::Rectangle<int>;
using platform::WindowHandle;

namespace
{
    HWND hwndOf (WindowHandle handle) { return reinterpret_cast<HWND> (static_cast<std::uintptr_t> (handle)); }

    // The window right below `upper` in the z-order is `lower`.
    bool directlyBelow (WindowHandle lower, WindowHandle upper)
    {
        return GetWindow (hwndOf (upper), GW_HWNDNEXT) == hwndOf (lower);
    }

    class DockWin32Test : public testsupport::ProfileTest
    {
    protected:
        void TearDown() override
        {
            main.window.reset();
            if (standinProcess != nullptr)
                standinProcess->kill();
        }

        // Starts the stand-in; its windows by title once all are shown.
        std::map<juce::String, platform::TopLevelWindow> startStandin (Rect client)
        {
            standinProcess = std::make_unique<juce::ChildProcess>();
            std::map<juce::String, platform::TopLevelWindow> found;
            if (! standinProcess->start (juce::StringArray { SYNCROOM_STANDIN, juce::String (client.getX()), juce::String (client.getY()),
                                                             juce::String (client.getWidth()), juce::String (client.getHeight()) }, 0))
            {
                ADD_FAILURE() << "the stand-in did not start";
                return found;
            }

            testsupport::pumpUntil ([&]
            {
                found.clear();
                for (const auto& w : ws.listTopLevelWindows())
                    if (w.visible && w.title.startsWith ("SYNCROOM"))
                        found[w.title] = w;
                return found.size() == 4;
            }, 20000);
            EXPECT_EQ (found.size(), 4u);
            return found;
        }

        WindowHandle mainHandle() const { return main.handle(); }
        Rect frameOf (WindowHandle h) { return ws.getFrameBounds (h).value_or (Rect()); }

        platform::Win32WindowSystem ws;
        dockonreal::MainWindowBeside main { ws };
        std::unique_ptr<juce::ChildProcess> standinProcess;
    };
}

TEST (Win32WindowSystem, ExecutableNameOfAProcess)
{
    EXPECT_TRUE (platform::Win32WindowSystem::executableNameOfProcess ((int) GetCurrentProcessId())
                     .equalsIgnoreCase ("test_dock_win32.exe"));
    for (int pid : { 0, -5, 0x7ffffff0 })
        EXPECT_EQ (platform::Win32WindowSystem::executableNameOfProcess (pid), "") << pid;
}

TEST_F (DockWin32Test, AForeignWindowIsListedMeasuredMovedAndMinimised)
{
    auto windows = startStandin ({ 700, 200, 500, 600 });
    ASSERT_EQ (windows.count ("SYNCROOM"), 1u);
    const auto info = windows["SYNCROOM"];
    const auto standin = info.handle;

    EXPECT_TRUE (info.executableName.equalsIgnoreCase ("SYNCROOM.exe")) << info.executableName;
    EXPECT_GT (info.processId, 0);
    EXPECT_NE (info.processId, ws.currentProcessId());

    // What tells the windows of one program apart.
    struct Expected { const char* title; bool owned, toolWindow; };
    for (const auto& e : { Expected { "SYNCROOM", false, false }, Expected { "SYNCROOM settings", true, false },
                           Expected { "SYNCROOM meters", false, true }, Expected { "SYNCROOM chat", false, false } })
    {
        SCOPED_TRACE (e.title);
        const auto& w = windows[e.title];
        EXPECT_EQ (w.owned, e.owned);
        EXPECT_EQ (w.toolWindow, e.toolWindow);
        EXPECT_EQ (w.processId, info.processId);
    }

    // The client area asked for, inside a frame with a title bar.
    const auto client = ws.getClientBounds (standin);
    ASSERT_TRUE (client.has_value());
    EXPECT_EQ (*client, Rect (700, 200, 500, 600));
    const auto frame = *ws.getFrameBounds (standin);
    EXPECT_TRUE (frame.contains (*client)) << frame.toString();
    EXPECT_GT (frame.getHeight(), client->getHeight()) << "a title bar";
    EXPECT_EQ (info.frame, frame);

    // A frame asked for is the frame that results.
    const Rect target (300, 150, 640, 500);
    ws.setFrameBounds (standin, target);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return frameOf (standin) == target; })) << frameOf (standin).toString();

    ws.minimise (standin);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ws.isMinimised (standin); }));
    EXPECT_TRUE (ws.isWindow (standin));
    EXPECT_TRUE (ws.isVisible (standin));
    ws.restore (standin, false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! ws.isMinimised (standin) && frameOf (standin) == target; }))
        << "restored where it was: " << frameOf (standin).toString();

    const auto work = ws.getWorkAreaFor (target);
    ASSERT_TRUE (work.has_value());
    EXPECT_TRUE (work->contains (target.getCentre())) << work->toString();

    // Once the program is gone its windows are.
    standinProcess->kill();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! ws.isWindow (standin); }, 10000));
    EXPECT_FALSE (ws.getFrameBounds (standin).has_value());
    EXPECT_FALSE (ws.getClientBounds (standin).has_value());
    EXPECT_FALSE (ws.isMinimised (standin));
}

// The larger owned dialog and tool window of the stand-in are passed over, and
// so is its smaller second window.
TEST_F (DockWin32Test, TheMainWindowDocksLeftOfSyncroomAndTheTwoMoveTogether)
{
    auto windows = startStandin ({ 900, 150, 500, 600 });
    ASSERT_EQ (windows.count ("SYNCROOM"), 1u);
    main.open ({ 100, 100, 260, 500 });
    ASSERT_NE (mainHandle(), WindowHandle (0));
    main.checkDocksAndMovesTogether (windows["SYNCROOM"].handle);
}

TEST_F (DockWin32Test, TheWindowBroughtToTheFrontTakesTheOtherRightBehindIt)
{
    auto windows = startStandin ({ 900, 150, 500, 600 });
    ASSERT_EQ (windows.count ("SYNCROOM"), 1u);
    main.open ({ 100, 100, 260, 500 });
    main.checkFrontWindowTakesTheOtherAlong (windows["SYNCROOM"].handle, directlyBelow);
}
