// The main window on a real X server with a window manager, driven as a user
// drives it (xdotool clicks, the manager's minimise and restore) and checked
// by what the server shows: a wide page's controls lie on the screen, and the
// dock keeps the main window and a stand-in SYNCROOM window where a user
// expects them without ever changing SYNCROOM's size.
#include "app/MVVSTHostApplication.h"
#include "app/SyncroomDock.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "platform/ScreenGrab.h"
#include "platform/X11WindowSystem.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/X11ProfileTest.h"
#include "tests/support/Xdotool.h"
#include "ui/ChannelStripComponent.h"
#include "ui/MainComponent.h"
#include "ui/RailButton.h"

using Rect = juce::Rectangle<int>;
using platform::WindowHandle;

namespace
{
    using testsupport::xdotool;

    // A left click where the user sees a component: where the X server shows
    // its window, which the framework may learn of later.
    bool clickOn (juce::Component& c, platform::WindowSystem& ws)
    {
        auto* top = c.getTopLevelComponent();
        auto* peer = top->getPeer();
        if (peer == nullptr)
            return false;
        const auto client = ws.getClientBounds ((WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()));
        if (! client)
            return false;
        const auto centre = client->getPosition() + top->getLocalPoint (&c, c.getLocalBounds().getCentre());
        std::printf ("click at %s (the framework puts the window at %s)\n", centre.toString().toRawUTF8(),
                     top->getScreenPosition().toString().toRawUTF8());
        return xdotool ("mousemove --sync " + juce::String (centre.x) + " " + juce::String (centre.y))
            && xdotool ("click 1");
    }

    // The share of a screen area whose colour lies near `colour`.
    double shareNear (const juce::Image& screen, Rect area, juce::Colour colour)
    {
        area = area.getIntersection (screen.getBounds());
        if (area.isEmpty())
            return 0.0;
        int near = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = screen.getPixelAt (x, y);
                near += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                          + std::abs (p.getBlue() - colour.getBlue()) < 60 ? 1 : 0;
            }
        return (double) near / (double) (area.getWidth() * area.getHeight());
    }

    class WindowX11Test : public testsupport::X11ProfileTest
    {
    protected:
        void SetUp() override
        {
            X11ProfileTest::SetUp();
            if (setUpEnded())
                return;
            if (! ws->hasDisplay() || ! testsupport::pumpUntil ([this] { return ws->hasWindowManager(); }, 10000))
                SKIP_WITHOUT_SERVICE ("needs a window manager");
            if (! juce::File ("/usr/bin/xdotool").existsAsFile())
                SKIP_WITHOUT_SERVICE ("xdotool is not installed");

            // The two stand-in bridges: the channels are built and no set-up
            // dialog opens.
            auto folder = testsupport::profileRoot().getChildFile ("vst3");
            folder.createDirectory();
            for (auto name : { "Test Bridge Send", "Test Bridge Multiout" })
                testsupport::fixturePlugin (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
            textfile::writeAtomically (getVstFoldersFile(), folder.getFullPathName());
        }

        void TearDown() override
        {
            if (app != nullptr)
                app->shutdown();
            app.reset();
            for (auto& s : standins)
                s->kill();
        }

        // The program's application object, started as at a first start.
        MainComponent& startProgram()
        {
            app = std::make_unique<MVVSTHostApplication>();
            app->initialise ({});
            auto* main = app->mainWindow->content.getComponent();
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return main->scanOverlay == nullptr && ! main->engine.channels.isEmpty(); }, 90000));
            testsupport::pumpFor (300);
            return *main;
        }

        WindowHandle mainHandle()
        {
            auto* peer = app->mainWindow->getPeer();
            return peer != nullptr ? (WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()) : 0;
        }

        Rect frameOf (WindowHandle w) { return ws->getFrameBounds (w).value_or (Rect()); }

        // A stand-in SYNCROOM window whose client area is `client`, once shown.
        WindowHandle startStandin (Rect client)
        {
            standins.push_back (std::make_unique<testsupport::SpawnedProcess>());
            auto& process = *standins.back();
            if (! process.start (juce::StringArray { SYNCROOM_STANDIN, juce::String (client.getX()), juce::String (client.getY()),
                                                     juce::String (client.getWidth()), juce::String (client.getHeight()),
                                                     "SYNCROOM" }, 0))
                return 0;
            WindowHandle found = 0;
            testsupport::pumpUntil ([&]
            {
                for (const auto& w : ws->listTopLevelWindows())
                    if (w.executableName == "syncroom_standin" && w.visible && ws->getClientBounds (w.handle).value_or (Rect()).getWidth() == client.getWidth())
                        found = w.handle;
                return found != 0;
            }, 20000);
            return found;
        }

        void closeStandins()
        {
            for (auto& s : standins)
                s->kill();
            standins.clear();
        }

        // Waits until the two frames stay as they are for a second. A window
        // the manager is still minimising or restoring has no frame of its
        // own yet, and the wait goes on until it has.
        void settle (WindowHandle syncroom)
        {
            Rect m, s;
            auto stillSince = juce::Time::getMillisecondCounter();
            testsupport::pumpUntil ([&]
            {
                const auto m2 = frameOf (mainHandle());
                const auto s2 = syncroom != 0 ? frameOf (syncroom) : Rect();
                const auto now = juce::Time::getMillisecondCounter();
                if (m2 != m || s2 != s || m2.isEmpty() || (syncroom != 0 && s2.isEmpty()))
                    stillSince = now;
                m = m2;
                s = s2;
                return now - stillSince >= 1000;
            }, 20000);
        }

        std::string describe (WindowHandle syncroom)
        {
            return ("main " + frameOf (mainHandle()).toString() + ", SYNCROOM " + frameOf (syncroom).toString()).toStdString();
        }

        // Docked on a wide page: the main window begins left of SYNCROOM by the
        // compact column and reaches its right edge, with its top and height.
        bool dockedWide (WindowHandle syncroom)
        {
            const auto m = frameOf (mainHandle());
            const auto s = frameOf (syncroom);
            return std::abs (m.getRight() - s.getRight()) <= 2 && std::abs (m.getY() - s.getY()) <= 2
                && std::abs (m.getHeight() - s.getHeight()) <= 2 && s.getX() - m.getX() >= 260;
        }

        std::unique_ptr<MVVSTHostApplication> app;
        std::vector<std::unique_ptr<testsupport::SpawnedProcess>> standins;
    };

    RailButton& railButtonOf (MainComponent& main, int page)
    {
        for (auto* b : main.railButtons)
            if (b->page == page)
                return *b;
        return *main.railButtons[0];
    }
}

// At the first start the window stands in the middle of the screen; the mix
// page's strips need more room than lies right of it.
TEST_F (WindowX11Test, EveryControlOfTheMixPageLiesOnTheScreen)
{
    auto& main = startProgram();
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    ASSERT_TRUE (clickOn (railButtonOf (main, MainComponent::mix), *ws));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return main.currentPage == MainComponent::mix; }, 10000));
    testsupport::pumpFor (1000);

    // A channel of the user's own, with its ✕, added with a click.
    const int before = main.strips.size();
    ASSERT_TRUE (main.addAudioInputButton.isShowing());
    ASSERT_TRUE (clickOn (main.addAudioInputButton, *ws));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return main.strips.size() == before + 1; }, 10000));
    testsupport::pumpFor (1500);

    const auto screen = platform::grabVirtualScreen();
    ASSERT_TRUE (screen.isValid());
    testsupport::writeScreenshot (screen, "window-x11-mix-page.png");

    const auto frame = frameOf (mainHandle());
    EXPECT_TRUE (display.contains (frame)) << "window frame " << frame.toString();

    const auto view = main.stripViewport.getScreenBounds();
    ChannelStripComponent* added = nullptr;
    for (auto* strip : main.strips)
    {
        if (strip->channel != nullptr && strip->channel->added)
            added = strip;
        for (auto* child : strip->getChildren())
        {
            if (! child->isVisible() || child->getWidth() == 0)
                continue;
            const auto b = child->getScreenBounds();
            EXPECT_TRUE (b.getX() >= view.getX() && b.getRight() <= view.getRight() && b.getRight() <= display.getRight())
                << "a control of " << strip->channel->name << " at " << b.toString() << ", the strips shown in " << view.toString();
        }
    }

    // What the server shows where the new strip's ✕ is: the button itself.
    ASSERT_NE (added, nullptr);
    ASSERT_TRUE (added->deleteButton.isVisible());
    const auto cross = added->deleteButton.getScreenBounds();
    EXPECT_GT (shareNear (screen, cross, juce::Colour (0xff803030)), 0.3) << "✕ at " << cross.toString();
}

namespace
{
    struct WidePage { const char* name; int page; };
    class DockOnWidePages : public WindowX11Test, public ::testing::WithParamInterface<WidePage> {};
}

// Docked on a wide page: minimising and restoring five times, a new SYNCROOM
// window of another size, then SYNCROOM closing.
TEST_P (DockOnWidePages, BothWindowsStayWhereTheUserExpectsAndSyncroomKeepsItsSize)
{
    const auto syncroom = startStandin ({ 700, 150, 500, 600 });
    ASSERT_NE (syncroom, WindowHandle (0));
    auto& main = startProgram();
    auto& dock = *app->mainWindow->dock;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dock.isDocked() && dock.getSyncroomWindow() == syncroom; }, 20000));
    settle (syncroom);
    const auto syncroomSize = frameOf (syncroom).withZeroOrigin();

    ASSERT_TRUE (clickOn (railButtonOf (main, GetParam().page), *ws));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return main.currentPage == GetParam().page; }, 10000));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dockedWide (syncroom); }, 20000)) << describe (syncroom);
    settle (syncroom);
    const auto placedMain = frameOf (mainHandle());
    const auto placedSyncroom = frameOf (syncroom);
    EXPECT_EQ (placedSyncroom.withZeroOrigin(), syncroomSize);

    // The user minimises and restores the main window, or SYNCROOM (every
    // other cycle); the dock takes the other along.
    for (int cycle = 1; cycle <= 5; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));
        const auto id = juce::String ((juce::uint64) (cycle % 2 == 1 ? mainHandle() : syncroom));
        ASSERT_TRUE (xdotool ("windowminimize " + id));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ws->isMinimised (mainHandle()) && ws->isMinimised (syncroom); }, 20000));
        testsupport::pumpFor (500);
        ASSERT_TRUE (xdotool ("windowactivate " + id));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! ws->isMinimised (mainHandle()) && ! ws->isMinimised (syncroom); }, 20000));
        settle (syncroom);
        EXPECT_EQ (frameOf (syncroom), placedSyncroom) << describe (syncroom);
        EXPECT_EQ (frameOf (mainHandle()), placedMain) << describe (syncroom);
    }

    // A larger SYNCROOM window appears elsewhere: the dock takes it, the main
    // window goes left of it and reaches its right edge, and its size stays.
    const auto larger = startStandin ({ 500, 100, 700, 800 });
    ASSERT_NE (larger, WindowHandle (0));
    const auto largerSize = frameOf (larger).withZeroOrigin();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dock.getSyncroomWindow() == larger && dockedWide (larger); }, 20000))
        << describe (larger);
    settle (larger);
    EXPECT_TRUE (dockedWide (larger)) << describe (larger);
    EXPECT_EQ (frameOf (larger).withZeroOrigin(), largerSize);
    EXPECT_EQ (frameOf (syncroom).withZeroOrigin(), syncroomSize);

    // The user moves SYNCROOM: the main window follows, and the move stays.
    const auto moved = frameOf (larger).translated (60, 40);
    ws->setFrameBounds (larger, moved);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return frameOf (larger) == moved && dockedWide (larger); }, 20000)) << describe (larger);
    settle (larger);
    EXPECT_EQ (frameOf (larger), moved) << describe (larger);
    EXPECT_TRUE (dockedWide (larger)) << describe (larger);

    // SYNCROOM closes: the window takes its own page's size again.
    closeStandins();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! dock.isDocked(); }, 20000));
    const int expectedHeight = juce::jmin (main.getPreferredHeight(), (int) (0.94 * 1080));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return main.getHeight() == expectedHeight; }, 10000))
        << "content " << main.getWidth() << " x " << main.getHeight() << ", expected height " << expectedHeight;
    EXPECT_EQ (main.getWidth(), juce::jmin (main.getPreferredWidth(), 1920 - main.getScreenX()));

    testsupport::pumpFor (1000);
    testsupport::writeScreenshot (platform::grabVirtualScreen(), juce::String ("window-x11-dock-") + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P (WidePages, DockOnWidePages,
                          ::testing::Values (WidePage { "stage", MainComponent::stage }, WidePage { "mix", MainComponent::mix }),
                          [] (const auto& info) { return std::string (info.param.name); });
