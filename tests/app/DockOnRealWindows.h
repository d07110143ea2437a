#pragma once

// The dock beside a stand-in SYNCROOM window on a real window system (X11 with
// a window manager, or Win32): what the tests of each system share.
#include "app/SyncroomDock.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <memory>
#include <string>

namespace dockonreal
{
    using Rect = juce::Rectangle<int>;
    using platform::WindowHandle;

    class MainWindowBeside
    {
    public:
        explicit MainWindowBeside (platform::WindowSystem& windowSystem) : ws (windowSystem) {}

        // Opens the main window as the program does, and waits until the
        // window system shows it at its size.
        void open (Rect bounds)
        {
            window = std::make_unique<juce::DocumentWindow> ("MORVADE", juce::Colour (0xff555555),
                                                             juce::DocumentWindow::allButtons, true);
            window->setUsingNativeTitleBar (true);
            window->setResizable (true, false);
            window->setResizeLimits (260, 480, 10000, 10000);   // as the program's main window
            window->setBounds (bounds);
            window->setVisible (true);
            testsupport::pumpUntil ([this]
            {
                auto client = ws.getClientBounds (handle());
                return client && client->getWidth() == window->getWidth() && ws.isVisible (handle());
            });
            testsupport::pumpFor (300);
        }

        WindowHandle handle() const
        {
            auto* peer = window != nullptr ? window->getPeer() : nullptr;
            return peer != nullptr ? (WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()) : 0;
        }

        Rect frameOf (WindowHandle h) { return ws.getFrameBounds (h).value_or (Rect()); }

        // The main window's frame ends where SYNCROOM's begins, with the same top and height.
        bool dockedBeside (WindowHandle syncroom)
        {
            const auto m = frameOf (handle());
            const auto s = frameOf (syncroom);
            return std::abs (m.getRight() - s.getX()) <= 2 && std::abs (m.getY() - s.getY()) <= 2
                && std::abs (m.getHeight() - s.getHeight()) <= 2;
        }

        std::string describe (WindowHandle syncroom)
        {
            return ("main " + frameOf (handle()).toString() + ", SYNCROOM " + frameOf (syncroom).toString()
                    + ", main client " + ws.getClientBounds (handle()).value_or (Rect()).toString()
                    + ", logical " + juce::String (window != nullptr ? window->getWidth() : 0)).toStdString();
        }

        // Found and docked; then either window moved by the user takes the
        // other along; the two stay put once settled; minimising is mirrored.
        void checkDocksAndMovesTogether (WindowHandle standin)
        {
            int docked = 0;
            SyncroomDock dock (*window);
            dock.getCompactWidth = [] { return 260; };
            dock.isWideLayout = [] { return false; };
            dock.onDocked = [&] { ++docked; };

            ASSERT_TRUE (testsupport::pumpUntil ([&] { return dock.getSyncroomWindow() == standin && dockedBeside (standin); }, 10000))
                << describe (standin) << ", chosen " << (std::uint64_t) dock.getSyncroomWindow();
            EXPECT_TRUE (dock.isDocked());
            EXPECT_GE (docked, 1);

            // The user moves SYNCROOM: the main window follows.
            const auto movedSyncroom = frameOf (standin).translated (-250, 80);
            ws.setFrameBounds (standin, movedSyncroom);
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return frameOf (standin) == movedSyncroom && dockedBeside (standin); }, 10000))
                << describe (standin);

            // The user moves the main window: SYNCROOM follows. The framework
            // learns of the dock's move from the window system's notice first.
            const auto mainBefore = frameOf (handle());
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return window->getScreenPosition() == ws.getClientBounds (handle())->getPosition(); }));
            window->setTopLeftPosition (window->getX() + 200, window->getY() - 60);
            EXPECT_TRUE (testsupport::pumpUntil ([&]
            {
                return frameOf (handle()).getPosition() != mainBefore.getPosition() && dockedBeside (standin);
            }, 10000)) << describe (standin);
            EXPECT_NEAR (frameOf (standin).getX(), movedSyncroom.getX() + 200, 2);

            // Once settled, the two stay put.
            const auto settledMain = frameOf (handle());
            const auto settledSyncroom = frameOf (standin);
            testsupport::pumpFor (1000);
            EXPECT_EQ (frameOf (handle()), settledMain);
            EXPECT_EQ (frameOf (standin), settledSyncroom);

            // Minimising the main window takes SYNCROOM along; restoring
            // SYNCROOM brings the main window back.
            window->setMinimised (true);
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ws.isMinimised (standin); }, 10000));
            EXPECT_EQ (dock.getSyncroomWindow(), standin) << "a minimised SYNCROOM is still known";
            ws.restore (standin, false);
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! window->isMinimised(); }, 10000));
        }

        // The window the user brings to the front takes the other right
        // behind it; a third window in between changes nothing.
        // `directlyBelow (lower, upper)` reads the system's stacking order;
        // `bringToFront (window)` asks for it as a user's click does (by
        // default the window system's activating restore).
        void checkFrontWindowTakesTheOtherAlong (WindowHandle standin,
                                                 const std::function<bool (WindowHandle, WindowHandle)>& directlyBelow,
                                                 std::function<void (WindowHandle)> bringToFront = {})
        {
            if (! bringToFront)
                bringToFront = [this] (WindowHandle w) { ws.restore (w, true); };

            juce::DocumentWindow other ("other", juce::Colours::black, juce::DocumentWindow::allButtons, true);
            other.setUsingNativeTitleBar (true);
            other.setBounds (500, 300, 600, 400);
            other.setVisible (true);
            auto otherHandle = [&] { return (WindowHandle) reinterpret_cast<std::uintptr_t> (other.getPeer()->getNativeHandle()); };

            SyncroomDock dock (*window);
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
                { "SYNCROOM takes the main window along", [&] { return standin; }, [&] { return handle(); } },
                { "the other window again", otherHandle, {} },
                { "the main window takes SYNCROOM along", [&] { return handle(); }, [&] { return standin; } },
            };

            for (const auto& step : steps)
            {
                SCOPED_TRACE (step.name);
                const auto front = step.activate();
                // A system may turn down a program's request for the foreground
                // (Windows does, under its foreground lock); ask again until it is done.
                bool active = false;
                for (int attempt = 0; attempt < 5 && ! active; ++attempt)
                {
                    bringToFront (front);
                    active = testsupport::pumpUntil ([&] { return ws.getActiveRootWindow() == front; }, 2000);
                }
                ASSERT_TRUE (active);
                if (step.expectedBelow)
                {
                    EXPECT_TRUE (testsupport::pumpUntil ([&] { return directlyBelow (step.expectedBelow(), front); }, 10000));
                }
            }
        }

        std::unique_ptr<juce::DocumentWindow> window;

    private:
        platform::WindowSystem& ws;
    };
}
