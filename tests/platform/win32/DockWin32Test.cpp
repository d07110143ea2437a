// The dock and the window system on real Win32 windows: a stand-in SYNCROOM
// program ("SYNCROOM.exe") opens its main window among an owned dialog, a tool
// window and a smaller window; the window system lists and handles them, and
// the dock finds the main one, docks beside it and follows it.
#include "app/SyncroomDock.h"
#include "platform/win32/Win32WindowSystem.h"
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
            mainWindow.reset();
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

        void openMainWindow (Rect bounds)
        {
            mainWindow = std::make_unique<juce::DocumentWindow> ("MORVADE", juce::Colour (0xff555555),
                                                                 juce::DocumentWindow::allButtons, true);
            mainWindow->setUsingNativeTitleBar (true);
            mainWindow->setResizable (true, false);
            mainWindow->setResizeLimits (260, 480, 10000, 10000);   // as the program's main window
            mainWindow->setBounds (bounds);
            mainWindow->setVisible (true);
            testsupport::pumpUntil ([this] { return mainHandle() != 0 && ws.isVisible (mainHandle()); });
            testsupport::pumpFor (300);
        }

        WindowHandle mainHandle() const
        {
            auto* peer = mainWindow != nullptr ? mainWindow->getPeer() : nullptr;
            return peer != nullptr ? (WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()) : 0;
        }

        Rect frameOf (WindowHandle h) { return ws.getFrameBounds (h).value_or (Rect()); }

        // The main window's frame ends where SYNCROOM's begins, with the same top and height.
        bool dockedBeside (WindowHandle syncroom)
        {
            const auto m = frameOf (mainHandle());
            const auto s = frameOf (syncroom);
            return std::abs (m.getRight() - s.getX()) <= 2 && std::abs (m.getY() - s.getY()) <= 2
                && std::abs (m.getHeight() - s.getHeight()) <= 2;
        }

        std::string describe (WindowHandle syncroom)
        {
            return ("main " + frameOf (mainHandle()).toString() + ", SYNCROOM " + frameOf (syncroom).toString()).toStdString();
        }

        platform::Win32WindowSystem ws;
        std::unique_ptr<juce::ChildProcess> standinProcess;
        std::unique_ptr<juce::DocumentWindow> mainWindow;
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
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! ws.isMinimised (standin); }));
    EXPECT_EQ (frameOf (standin), target) << "restored where it was";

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

TEST_F (DockWin32Test, TheMainWindowDocksLeftOfSyncroomAndTheTwoMoveTogether)
{
    auto windows = startStandin ({ 900, 150, 500, 600 });
    ASSERT_EQ (windows.count ("SYNCROOM"), 1u);
    const auto standin = windows["SYNCROOM"].handle;

    openMainWindow ({ 100, 100, 260, 500 });
    ASSERT_NE (mainHandle(), WindowHandle (0));

    int docked = 0;
    SyncroomDock dock (*mainWindow);
    dock.getCompactWidth = [] { return 260; };
    dock.isWideLayout = [] { return false; };
    dock.onDocked = [&] { ++docked; };

    // The larger owned dialog and tool window are passed over, and so is the
    // smaller second window.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dock.getSyncroomWindow() == standin && dockedBeside (standin); }, 10000))
        << describe (standin) << ", chosen " << (std::uint64_t) dock.getSyncroomWindow();
    EXPECT_TRUE (dock.isDocked());
    EXPECT_GE (docked, 1);

    // The user moves SYNCROOM: the main window follows.
    const auto movedSyncroom = frameOf (standin).translated (-250, 80);
    ws.setFrameBounds (standin, movedSyncroom);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return frameOf (standin) == movedSyncroom && dockedBeside (standin); }, 10000))
        << describe (standin);

    // The user moves the main window: SYNCROOM follows.
    const auto mainBefore = frameOf (mainHandle());
    mainWindow->setTopLeftPosition (mainWindow->getX() + 200, mainWindow->getY() - 60);
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        return frameOf (mainHandle()).getPosition() != mainBefore.getPosition() && dockedBeside (standin);
    }, 10000)) << describe (standin);
    EXPECT_NEAR (frameOf (standin).getX(), movedSyncroom.getX() + 200, 2);

    // Once settled, the two stay put.
    const auto settledMain = frameOf (mainHandle());
    const auto settledSyncroom = frameOf (standin);
    testsupport::pumpFor (1000);
    EXPECT_EQ (frameOf (mainHandle()), settledMain);
    EXPECT_EQ (frameOf (standin), settledSyncroom);

    // Minimising the main window takes SYNCROOM along; restoring SYNCROOM
    // brings the main window back.
    mainWindow->setMinimised (true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ws.isMinimised (standin); }, 10000));
    EXPECT_EQ (dock.getSyncroomWindow(), standin) << "a minimised SYNCROOM is still known";
    ws.restore (standin, false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! ws.isMinimised (mainHandle()); }, 10000));
}

TEST_F (DockWin32Test, TheWindowBroughtToTheFrontTakesTheOtherRightBehindIt)
{
    auto windows = startStandin ({ 900, 150, 500, 600 });
    ASSERT_EQ (windows.count ("SYNCROOM"), 1u);
    const auto standin = windows["SYNCROOM"].handle;
    openMainWindow ({ 100, 100, 260, 500 });

    juce::DocumentWindow other ("other", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    other.setUsingNativeTitleBar (true);
    other.setBounds (500, 300, 600, 400);
    other.setVisible (true);
    auto otherHandle = [&] { return (WindowHandle) reinterpret_cast<std::uintptr_t> (other.getPeer()->getNativeHandle()); };

    SyncroomDock dock (*mainWindow);
    dock.getCompactWidth = [] { return 260; };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dock.isDocked() && dockedBeside (standin); }, 10000)) << describe (standin);

    struct Step
    {
        const char* name;
        std::function<WindowHandle()> activate;
        std::function<WindowHandle()> expectedBelow;
    };
    const Step steps[] = {
        { "the other window", otherHandle, {} },
        { "SYNCROOM takes the main window along", [&] { return standin; }, [&] { return mainHandle(); } },
        { "the other window again", otherHandle, {} },
        { "the main window takes SYNCROOM along", [&] { return mainHandle(); }, [&] { return standin; } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto front = step.activate();
        ws.restore (front, true);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ws.getActiveRootWindow() == front; }, 5000));
        if (step.expectedBelow)
        {
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return directlyBelow (step.expectedBelow(), front); }, 10000));
        }
    }
}
