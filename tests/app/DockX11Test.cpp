// The dock on a real X server with a window manager: a stand-in SYNCROOM client
// is found by its program's name, the main window docks to its left with its
// height, and moving either window moves the other. Skipped without a display.
#include "tests/support/SpawnedProcess.h"
#include "app/MVVSTHostApplication.h"
#include "app/SyncroomDock.h"
#include "tests/app/DockOnRealWindows.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "platform/X11WindowSystem.h"
#include "tests/support/TestSupport.h"
#include "tests/support/X11ProfileTest.h"
#include "ui/MainComponent.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <limits>
#include <unistd.h>

using Rect = juce::Rectangle<int>;
using platform::WindowHandle;

namespace
{
    // The window manager's stacking order of its clients, bottom to top.
    std::vector<WindowHandle> stackingOrder()
    {
        std::vector<WindowHandle> order;
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return order;

        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_CLIENT_LIST_STACKING", False),
                                0, 1024, False, XA_WINDOW, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            auto* windows = reinterpret_cast<long*> (data);
            for (unsigned long i = 0; i < count; ++i)
                order.push_back ((WindowHandle) windows[i]);
            XFree (data);
        }
        XCloseDisplay (display);
        return order;
    }

    // `lower` lies directly below `upper`.
    bool directlyBelow (WindowHandle lower, WindowHandle upper)
    {
        const auto order = stackingOrder();
        for (size_t i = 1; i < order.size(); ++i)
            if (order[i] == upper)
                return order[i - 1] == lower;
        return false;
    }

    // Brings windows to the front through the window manager as a user's
    // clicks do: each request at a later server time than the manager's
    // handling of the one before.
    //
    // The manager hands the focus to a window, and offers it to the window's
    // program (WM_TAKE_FOCUS), with the server time at which it handles the
    // request. This test's own windows answer that offer only when the test
    // next runs the message loop, which may be after its next request; the X
    // server lets such a late answer take the focus back unless it is older
    // than the last change of focus. A user's clicks lie milliseconds apart,
    // requests sent back to back may not, and SYNCROOM then lost the focus to
    // the window before it ere the dock saw it in front.
    class FrontRequests
    {
    public:
        FrontRequests() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;
            // An unmapped window of our own: the manager describes its frame
            // on request, and property changes on it tell the server's time.
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
            XSelectInput (display, window, PropertyChangeMask);
        }

        ~FrontRequests()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        void bringToFront (WindowHandle front)
        {
            if (display == nullptr)
                return;
            if (! testsupport::pumpUntil ([this] { return serverTime() > lastHandled; }, 10000))
                ADD_FAILURE() << "the server's clock stands still";

            send (front, "_NET_ACTIVE_WINDOW", 2 /* as a pager, for the user */);
            // The manager handles its requests in order: once it has answered
            // one sent after this one, it has handled this one too.
            const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
            send (window, "_NET_REQUEST_FRAME_EXTENTS", 0);
            XEvent event {};
            if (testsupport::pumpUntil ([&]
                {
                    while (XCheckWindowEvent (display, window, PropertyChangeMask, &event))
                        if (event.xproperty.atom == extents)
                            return true;
                    return false;
                }, 30000))
                lastHandled = event.xproperty.time;
            else
                ADD_FAILURE() << "the window manager did not answer";
        }

    private:
        void send (WindowHandle target, const char* type, long first)
        {
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = (Window) target;
            e.xclient.message_type = XInternAtom (display, type, False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = first;
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            XFlush (display);
        }

        // A property change on our window reports the time at which the server made it.
        Time serverTime()
        {
            const auto clock = XInternAtom (display, "MORVADE_TEST_CLOCK", False);
            XChangeProperty (display, window, clock, XA_STRING, 8, PropModeAppend, nullptr, 0);
            XEvent event {};
            do
                XWindowEvent (display, window, PropertyChangeMask, &event);
            while (event.xproperty.atom != clock);
            return event.xproperty.time;
        }

        Display* display = nullptr;
        Window window = 0;
        Time lastHandled = 0;
    };

    class DockX11Test : public testsupport::X11ProfileTest
    {
    protected:
        void SetUp() override
        {
            X11ProfileTest::SetUp();
            if (setUpEnded())
                return;

            ASSERT_TRUE (ws->hasDisplay());
            mainWindow = std::make_unique<dockonreal::MainWindowBeside> (*ws);

            // One may still be starting.
            if (! testsupport::pumpUntil ([this] { return ws->hasWindowManager(); }, 2000))
            {
                // Started by hand on a bare server: bring a window manager along.
                windowManager = std::make_unique<testsupport::SpawnedProcess>();
                if (! windowManager->start (juce::StringArray { "openbox", "--sm-disable" }, 0))
                    SKIP_WITHOUT_SERVICE ("no window manager");
                if (! testsupport::pumpUntil ([this] { return ws->hasWindowManager(); }, 60000))
                    SKIP_WITHOUT_SERVICE ("the window manager did not start");
            }
        }

        void TearDown() override
        {
            mainWindow.reset();
            if (standinProcess != nullptr)
                standinProcess->kill();
            if (windowManager != nullptr)
                windowManager->kill();
        }

        // Starts the stand-in and waits until the window manager shows it.
        WindowHandle startStandin (Rect client)
        {
            standinProcess = std::make_unique<testsupport::SpawnedProcess>();
            if (! standinProcess->start (juce::StringArray { SYNCROOM_STANDIN, juce::String (client.getX()), juce::String (client.getY()),
                                                      juce::String (client.getWidth()), juce::String (client.getHeight()),
                                                      "SYNCROOM" }, 0))
            {
                ADD_FAILURE() << "the stand-in did not start";
                return 0;
            }

            WindowHandle found = 0;
            testsupport::pumpUntil ([&]
            {
                for (const auto& w : ws->listTopLevelWindows())
                    if (w.executableName == "syncroom_standin" && w.visible)
                        found = w.handle;
                return found != 0;
            }, 10000);

            if (found == 0)
                ADD_FAILURE() << ws->listTopLevelWindows().size() << " windows listed, stand-in running: " << (int) standinProcess->isRunning()
                              << ", output: " << standinProcess->readAllProcessOutput();
            if (found == 0)
                for (const auto& w : ws->listTopLevelWindows())
                    ADD_FAILURE() << "listed: " << w.title << " of " << w.executableName << " (" << w.processId << ")";
            return found;
        }

        WindowHandle mainHandle() const { return mainWindow != nullptr ? mainWindow->handle() : 0; }
        Rect frameOf (WindowHandle h) { return ws->getFrameBounds (h).value_or (Rect()); }

        std::unique_ptr<testsupport::SpawnedProcess> windowManager;
        std::unique_ptr<testsupport::SpawnedProcess> standinProcess;
        std::unique_ptr<dockonreal::MainWindowBeside> mainWindow;
    };
}

TEST (X11WindowSystem, ExecutableNameOfAProcess)
{
    EXPECT_EQ (platform::X11WindowSystem::executableNameOfProcess ((int) getpid()), "test_dock_x11");
    EXPECT_EQ (platform::X11WindowSystem::executableNameOfProcess (0), "");
    EXPECT_EQ (platform::X11WindowSystem::executableNameOfProcess (-5), "");
    EXPECT_EQ (platform::X11WindowSystem::executableNameOfProcess (std::numeric_limits<int>::max()), "");
}

TEST_F (DockX11Test, AForeignWindowIsListedMeasuredMovedAndMinimised)
{
    const auto standin = startStandin ({ 700, 200, 500, 600 });
    ASSERT_NE (standin, WindowHandle (0));

    platform::TopLevelWindow info;
    for (const auto& w : ws->listTopLevelWindows())
        if (w.handle == standin)
            info = w;
    EXPECT_EQ (info.title, "SYNCROOM");
    EXPECT_GT (info.processId, 0);
    EXPECT_NE (info.processId, ws->currentProcessId());
    EXPECT_FALSE (info.owned);
    EXPECT_FALSE (info.toolWindow);

    // The frame holds the client with the manager's decorations around it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ws->getClientBounds (standin)->getWidth() == 500; }));
    const auto client = *ws->getClientBounds (standin);
    const auto frame = *ws->getFrameBounds (standin);
    EXPECT_EQ (client.getHeight(), 600);
    EXPECT_TRUE (frame.contains (client));
    EXPECT_GT (frame.getHeight(), client.getHeight()) << "a title bar";

    // A frame asked for is the frame that results.
    const Rect target (300, 150, 640, 500);
    ws->setFrameBounds (standin, target);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return frameOf (standin) == target; }))
        << frameOf (standin).toString();

    // Minimised it is unmapped, yet still a listed, visible window.
    ws->minimise (standin);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ws->isMinimised (standin); }));
    EXPECT_TRUE (ws->isWindow (standin));
    EXPECT_TRUE (ws->isVisible (standin));
    bool listed = false;
    for (const auto& w : ws->listTopLevelWindows())
        listed = listed || (w.handle == standin && w.visible);
    EXPECT_TRUE (listed);

    ws->restore (standin, false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! ws->isMinimised (standin); }));

    const auto work = ws->getWorkAreaFor (target);
    ASSERT_TRUE (work.has_value());
    EXPECT_EQ (*work, Rect (0, 0, 1920, 1080)) << "one screen without panels";
}

namespace
{
    // The window manager's frame window around a client, as the X server
    // holds it: where the manager draws the window at this moment.
    struct ManagerFrame
    {
        bool mapped = false;
        Rect bounds;
    };

    ManagerFrame managerFrameOf (Display* display, WindowHandle client)
    {
        ManagerFrame result;
        auto w = (Window) client;
        for (int depth = 0; depth < 16; ++depth)
        {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
                break;
            if (children != nullptr)
                XFree (children);
            if (parent == 0 || parent == root)
                break;
            w = parent;
        }
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, w, &attributes) != 0)
        {
            result.mapped = attributes.map_state == IsViewable;
            result.bounds = { attributes.x, attributes.y, attributes.width, attributes.height };
        }
        return result;
    }
}

// While the manager minimises or restores a window it may draw the frame on
// its way between the window's place and its icon. Such a passing frame is not
// where the window is: the dock took it for a move of the user's and put the
// other window beside it, ending both in wrong places.
TEST_F (DockX11Test, MinimisingAndRestoringNeverReportAPlaceOtherThanTheWindowsOwn)
{
    const auto standin = startStandin ({ 700, 200, 500, 600 });
    ASSERT_NE (standin, WindowHandle (0));
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (display, nullptr);
    auto managerFrameOf = [&] (WindowHandle w) { return ::managerFrameOf (display.get(), w); };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return managerFrameOf (standin).bounds == frameOf (standin) && managerFrameOf (standin).mapped; }, 10000))
        << frameOf (standin).toString();
    const auto place = frameOf (standin);

    std::vector<Rect> reportedElsewhere;
    int passingFramesSeen = 0;
    auto watchUntil = [&] (std::function<bool (const ManagerFrame&)> done)
    {
        return testsupport::pumpUntil ([&]
        {
            const auto drawn = managerFrameOf (standin);
            passingFramesSeen += drawn.mapped && drawn.bounds != place ? 1 : 0;
            if (const auto reported = ws->getFrameBounds (standin); reported && *reported != place)
                reportedElsewhere.push_back (*reported);
            return done (drawn);
        }, 20000);
    };

    // Minimised: over once the manager has taken the frame off the screen.
    ws->minimise (standin);
    EXPECT_TRUE (watchUntil ([&] (const ManagerFrame& drawn) { return ws->isMinimised (standin) && ! drawn.mapped; }));

    // Restored: over once the manager draws the frame at the window's place.
    ws->restore (standin, false);
    EXPECT_TRUE (watchUntil ([&] (const ManagerFrame& drawn) { return ! ws->isMinimised (standin) && drawn.mapped && drawn.bounds == place; }))
        << "drawn at " << managerFrameOf (standin).bounds.toString();

    std::printf ("%d looks at a frame on its way\n", passingFramesSeen);
    juce::StringArray elsewhere;
    for (const auto& r : reportedElsewhere)
        elsewhere.addIfNotAlreadyThere (r.toString());
    EXPECT_TRUE (elsewhere.isEmpty()) << "the window's place is " << place.toString() << ", reported at "
                                      << elsewhere.joinIntoString ("; ");
    EXPECT_EQ (frameOf (standin), place);
}

TEST_F (DockX11Test, TheMainWindowDocksLeftOfSyncroomAndTheTwoMoveTogether)
{
    const auto standin = startStandin ({ 900, 150, 500, 600 });
    ASSERT_NE (standin, WindowHandle (0));

    mainWindow->open ({ 100, 100, 260, 500 });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mainHandle() != 0 && ws->isVisible (mainHandle()); }));
    mainWindow->checkDocksAndMovesTogether (standin);
}

TEST_F (DockX11Test, TheWindowBroughtToTheFrontTakesTheOtherRightBehindIt)
{
    const auto standin = startStandin ({ 900, 150, 500, 600 });
    ASSERT_NE (standin, WindowHandle (0));
    mainWindow->open ({ 100, 100, 260, 500 });
    FrontRequests requests;
    mainWindow->checkFrontWindowTakesTheOtherAlong (standin, directlyBelow, [&] (WindowHandle w) { requests.bringToFront (w); });
}

namespace
{
    // What a click on the frame's maximise button asks of the window manager.
    void askToMaximise (WindowHandle window, bool maximise)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = (Window) window;
        e.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = maximise ? 1 : 0;   // add / remove
        e.xclient.data.l[1] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        e.xclient.data.l[2] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        e.xclient.data.l[3] = 1;                   // from an application
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XCloseDisplay (display);
    }
}

// The window manager restores the size from before the maximising; a page
// chosen meanwhile would show in the wrong width (the mix page in the 260-pixel
// column). Leaving the maximised state sizes the window for its page again.
TEST_F (DockX11Test, LeavingTheMaximisedStateSizesTheWindowForItsPage)
{
    auto folder = testsupport::profileRoot().getChildFile ("vst3");
    folder.createDirectory();
    for (auto name : { "Test Bridge Send", "Test Bridge Multiout" })
        testsupport::fixturePlugin (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
    textfile::writeAtomically (getVstFoldersFile(), folder.getFullPathName());

    auto app = std::make_unique<MVVSTHostApplication>();
    app->initialise ({});
    ASSERT_NE (app->mainWindow, nullptr);
    auto& window = *app->mainWindow;
    auto* main = window.content.getComponent();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return main->scanOverlay == nullptr && ! main->engine.channels.isEmpty(); }, 60000));
    ASSERT_EQ (main->getWidth(), 260);

    const auto handle = (WindowHandle) reinterpret_cast<std::uintptr_t> (window.getPeer()->getNativeHandle());
    askToMaximise (handle, true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ws->isMaximised (handle) && main->getWidth() > 1000; }, 10000));

    main->showPage (MainComponent::mix);
    testsupport::pumpFor (300);
    const int maximisedWidth = main->getWidth();

    askToMaximise (handle, false);
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        return ! ws->isMaximised (handle) && main->getWidth() > 260 && main->getWidth() <= 1820;
    }, 10000)) << "width " << main->getWidth() << " on the mix page (maximised " << maximisedWidth << ")";
    testsupport::pumpFor (300);

    // The mix page's width (the window moves left on the 1920-pixel screen to
    // make room for it): far more than the column.
    EXPECT_GT (main->getWidth(), 820);
    EXPECT_LE (main->getWidth(), 1820);

    app->shutdown();
}
