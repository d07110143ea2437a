// The program in this process on an X server of its own with a window manager
// and no compositor, driven with real mouse and keyboard input (xdotool), and
// judged by what the X server really shows (a grab of the root window): what
// goes away leaves no stale picture behind, a call-out closes only when the
// user closes it, every box fits the screen, and a newcomer can teach a
// plug-in's parameter to a MIDI switch pad as the README tells.
#include "app/MVVSTHostApplication.h"
#include "midiswitch/MidiSwitchComponent.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "platform/ScreenGrab.h"
#include "platform/X11WindowSystem.h"
#include "stage/StageChannelPanel.h"
#include "stage/StageViewComponent.h"
#include "tests/support/AppInProcess.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xdotool.h"
#include "ui/ActionPage.h"
#include "ui/CallOut.h"
#include "ui/FloatingWindow.h"
#include "ui/MainComponent.h"
#include "ui/PluginWindow.h"
#include "ui/SessionPanelComponent.h"
#include "ui/plugins/PluginChainComponent.h"
#include "ui/plugins/PluginEditorWithLearnBar.h"
#include "ui/plugins/VstFoldersComponent.h"

#include <X11/Xlib.h>

#include <optional>

using namespace testsupport;
using Rect = juce::Rectangle<int>;

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    juce::String at (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); }

    // Moves the pointer there and clicks; the framework reads the events
    // while the test pumps.
    void clickAt (juce::Point<int> screen, int button = 1)
    {
        xdotool ("mousemove " + at (screen));
        pumpFor (60);
        xdotool ("click " + juce::String (button));
        pumpFor (60);
    }

    platform::X11WindowSystem& windowSystem()
    {
        static platform::X11WindowSystem ws;
        return ws;
    }

    platform::WindowHandle handleOf (juce::Component& window)
    {
        auto* peer = window.getTopLevelComponent()->getPeer();
        return peer != nullptr ? (platform::WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle())
                               : platform::WindowHandle {};
    }

    // Where the X server shows the component, or a point of it (its centre by
    // default): the framework's idea of a window that the window manager has
    // just placed can lag behind the server's.
    Rect areaOnScreen (juce::Component& c)
    {
        auto* top = c.getTopLevelComponent();
        if (top->getPeer() != nullptr)
            if (const auto client = windowSystem().getClientBounds (handleOf (c)))
                return c.getLocalBounds() + client->getPosition() + top->getLocalPoint (&c, juce::Point<int>());
        return c.getScreenBounds();
    }

    juce::Point<int> placeOnScreen (juce::Component& c, std::optional<juce::Point<int>> local = {})
    {
        return areaOnScreen (c).getPosition() + local.value_or (c.getLocalBounds().getCentre());
    }

    void click (juce::Component& c, int button = 1) { clickAt (areaOnScreen (c).getCentre(), button); }

    // Moves a window and waits until the server shows it there: the window
    // manager follows in its own time, on a busy machine long after the
    // framework has taken the new place as the window's, and a click meant for
    // it would land where it was.
    void moveWindowTo (juce::Component& window, juce::Point<int> topLeft)
    {
        window.setTopLeftPosition (topLeft);
        ASSERT_TRUE (pumpUntil ([&]
        {
            const auto shown = windowSystem().getClientBounds (handleOf (window));
            return shown && shown->getPosition() == window.getScreenPosition();
        }, 10000)) << "the window did not move";
    }

    // A press, a move by `by` in a few steps and a release, as a hand drags.
    void dragFrom (juce::Point<int> from, juce::Point<int> by)
    {
        xdotool ("mousemove " + at (from));
        pumpFor (60);
        xdotool ("mousedown 1");
        pumpFor (60);
        for (int step = 1; step <= 6; ++step)
        {
            xdotool ("mousemove " + at (from + by * step / 6));
            pumpFor (40);
        }
        xdotool ("mouseup 1");
        pumpFor (100);
    }

    // Moves a window by its title bar, as a user puts it aside.
    void dragWindowBy (juce::Component& window, juce::Point<int> by)
    {
        const auto frame = windowSystem().getFrameBounds (handleOf (window));
        const auto client = windowSystem().getClientBounds (handleOf (window));
        ASSERT_TRUE (frame && client);
        ASSERT_GT (client->getY(), frame->getY()) << "a title bar to drag";
        dragFrom ({ client->getCentreX(), (frame->getY() + client->getY()) / 2 }, by);
        ASSERT_TRUE (pumpUntil ([&]
        {
            const auto now = windowSystem().getClientBounds (handleOf (window));
            return now && now->getPosition() == client->getPosition() + by;
        })) << "the window did not follow the drag";
    }

    void key (const char* name)
    {
        xdotool (juce::String ("key ") + name);
        pumpFor (60);
    }

    // The share of the component's pixels that the screen shows otherwise
    // than the component renders itself (a channel off by more than 8 counts).
    double staleShare (juce::Component& c, const juce::String& shotName = {})
    {
        // Judged where the server shows it, so that a window the window
        // manager is still moving counts by its picture, not by its place.
        const auto area = areaOnScreen (c);
        const auto screen = platform::grabVirtualScreen();
        if (! screen.isValid() || area.isEmpty())
            return 1.0;
        const auto shown = screen.getClippedImage (area);
        // Rendered by its window, so that a see-through component (a label)
        // is judged with what lies behind it and over it, as the screen shows it.
        auto* top = c.getTopLevelComponent();
        const auto own = top->createComponentSnapshot (top->getLocalArea (&c, c.getLocalBounds()), true, 1.0f);
        if (shotName.isNotEmpty())
        {
            writeScreenshot (screen, shotName + "-screen.png");
            writeScreenshot (own, shotName + "-own.png");
        }
        const int w = juce::jmin (shown.getWidth(), own.getWidth());
        const int h = juce::jmin (shown.getHeight(), own.getHeight());
        if (w < area.getWidth() || h < area.getHeight())
            return 1.0;   // partly off screen
        // Other windows of the program may lie over a part of it.
        juce::RectangleList<int> covered;
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* other = &juce::ComponentPeer::getPeer (i)->getComponent();
                other != c.getTopLevelComponent() && other->isShowing())
                covered.add (areaOnScreen (*other) - area.getPosition());
        // Read through one view of each picture: a look must not take so long
        // on a busy machine that the program gets no time to paint between two.
        const juce::Image::BitmapData shownPixels (shown, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData ownPixels (own, juce::Image::BitmapData::readOnly);
        int wrong = 0, looked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                if (covered.containsPoint ({ x, y }))
                    continue;
                ++looked;
                const auto a = shownPixels.getPixelColour (x, y);
                const auto b = ownPixels.getPixelColour (x, y);
                if (std::abs (a.getRed() - b.getRed()) > 8 || std::abs (a.getGreen() - b.getGreen()) > 8
                    || std::abs (a.getBlue() - b.getBlue()) > 8)
                    ++wrong;
            }
        return looked > 0 ? (double) wrong / (double) looked : 1.0;
    }

    // Looks at the screen until `looksRight` holds, with the program's message
    // loop running between two looks: the program paints only from its loop
    // (once the exposures have reached its window and its next frame comes),
    // while a look, a grab of the whole screen and a comparison of each pixel,
    // keeps the loop waiting and on a busy machine takes seconds. The bound is
    // the loop's own time, 3 s, in which a program that repaints what it is
    // asked to does so many times over; the looks' time does not count. The
    // pauses grow, so that a screen that is current soon is seen soon and a
    // stale one costs few looks.
    bool screenComesTo (const std::function<bool()>& looksRight)
    {
        constexpr int loopTimeMs = 3000;
        int given = 0;
        for (int pause = 50;; pause *= 2)
        {
            if (looksRight())
                return true;
            if (given >= loopTimeMs)
                return false;
            pause = juce::jmin (pause, loopTimeMs - given);
            pumpFor (pause);
            given += pause;
        }
    }

    // The screen comes to show the component as it renders itself within a
    // short time of the program's own, with nothing else happening meanwhile
    // (the pointer stays where it is). Small animated parts (meters, a caret)
    // are allowed for.
    bool screenShowsCurrent (juce::Component& c, const juce::String& shotName)
    {
        double share = 1.0;
        const bool ok = screenComesTo ([&] { share = staleShare (c); return share < 0.005; });
        if (! ok)
        {
            staleShare (c, shotName);
            ADD_FAILURE() << shotName << ": " << juce::roundToInt (share * 1000.0) / 10.0
                          << " % of the pixels are stale";
        }
        return ok;
    }

    template <typename Type>
    Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& match = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (! match || match (*typed)))
                return typed;
            if (auto* found = findChild<Type> (*child, match))
                return found;
        }
        return nullptr;
    }

    juce::Button* buttonWithText (juce::Component& parent, const juce::String& text)
    {
        return findChild<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text && b.isShowing(); });
    }

    // A pop-up menu's window (the framework names it "menu") is on screen.
    juce::Component* openMenu()
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto& c = juce::ComponentPeer::getPeer (i)->getComponent(); c.getName() == "menu" && c.isShowing())
                return &c;
        return nullptr;
    }

    bool menuOpen() { return openMenu() != nullptr; }

    // The newest window of this process that is none of `known`.
    juce::Component* newestWindowBesides (std::initializer_list<juce::Component*> known)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        {
            auto* c = &juce::ComponentPeer::getPeer (i)->getComponent();
            if (std::find (known.begin(), known.end(), c) == known.end() && c->isShowing())
                return c;
        }
        return nullptr;
    }

    // What the window manager sends when the user clicks a window's close button.
    void askToClose (juce::Component& window)
    {
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        const auto w = (Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, w, False, NoEventMask, &e);
        XCloseDisplay (display);
    }

    class RealInput : public ProfileTest
    {
    protected:
        void SetUp() override
        {
            ProfileTest::SetUp();
            if (! hasDisplay())
                SKIP_WITHOUT_SERVICE ("needs an X display");
            if (! xdotool ("version"))
                SKIP_WITHOUT_SERVICE ("needs xdotool");
            // The bridges and a plain effect to insert; the pointer rests
            // where no window will be.
            auto folder = profileRoot().getChildFile ("vst3");
            folder.createDirectory();
            for (auto name : { "Test Bridge Send", "Test Bridge Multiout", "Test Gain" })
                fixturePlugin (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
            textfile::writeAtomically (getVstFoldersFile(), folder.getFullPathName());
            xdotool ("mousemove 1900 1060");
        }

        void TearDown() override { shutDownApplication (app); }

        void start()
        {
            ASSERT_NO_FATAL_FAILURE (startApplication (app));
            ASSERT_TRUE (pumpUntil ([this] { return main().scanOverlay == nullptr && ! main().engine.channels.isEmpty(); }, 60000));
            // The window manager has placed and shown the window.
            ASSERT_TRUE (pumpUntil ([this] { return window().isOnDesktop() && window().isShowing(); }, 10000));
            pumpFor (300);
        }

        MVVSTHostApplication::MainWindow& window() { return *app->mainWindow; }
        MainComponent& main() { return *app->mainWindow->content.getComponent(); }

        // Opens a drop-down list of the settings page with a click, as a user
        // does, once the main window has the focus: the window manager gives it
        // back in its own time after a box has gone, and a list opened before
        // that closes by itself when the focus moves (a menu closes when its
        // program loses the focus).
        bool openASettingsList()
        {
            auto* choice = findChild<juce::ComboBox> (*main().settingsPage,
                                                      [] (juce::ComboBox& c) { return c.isShowing() && c.getNumItems() > 2; });
            if (choice == nullptr)
            {
                ADD_FAILURE() << "the settings page shows no drop-down list";
                return false;
            }
            if (! pumpUntil ([this] { return window().getPeer()->isFocused(); }, 10000))
            {
                ADD_FAILURE() << "the main window did not get the focus";
                return false;
            }
            click (*choice);
            if (! pumpUntil ([] { return menuOpen(); }))
            {
                ADD_FAILURE() << "the list did not open";
                return false;
            }
            return true;
        }

        MixerChannel& firstInput()
        {
            for (auto* c : main().engine.channels)
                if (c->kind == (int) MixerChannel::Kind::audioInput)
                    return *c;
            return *main().engine.channels.getFirst();
        }

        void showPage (int page)
        {
            main().showPage (page);
            pumpFor (500);
        }

        void expectNoticeInsideTheScreenAtEdge (bool right);

        std::unique_ptr<MVVSTHostApplication> app;
    };
}

//==============================================================================
// Nothing stays stale on screen.

TEST_F (RealInput, TheRailIsDrawnWhenTheStartUpScanOverlayCloses)
{
    start();
    EXPECT_TRUE (screenShowsCurrent (main(), "after-startup-scan"));
}

TEST_F (RealInput, ARescanFromTheVstFolderDialogLeavesBothWindowsCurrent)
{
    start();
    showPage (MainComponent::settings);
    main().vstFoldersButton.onClick();
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::DialogWindow*> (topModalComponent()) != nullptr; }));
    juce::Component::SafePointer<juce::Component> dialog (topModalComponent());
    // Side by side, so that each shows whole.
    ASSERT_NO_FATAL_FAILURE (moveWindowTo (window(), { 20, window().getY() }));
    ASSERT_NO_FATAL_FAILURE (moveWindowTo (*dialog, { 1900 - dialog->getWidth(), dialog->getY() }));

    for (int round = 0; round < 4; ++round)
    {
        auto* rescan = buttonWithText (*dialog, utf8 ("再スキャン"));
        ASSERT_NE (rescan, nullptr);
        const auto place = areaOnScreen (*rescan).getCentre();
        xdotool ("mousemove " + at (place));
        pumpFor (100);
        xdotool ("click 1");
        ASSERT_TRUE (pumpUntil ([this] { return main().scanOverlay != nullptr; }, 5000));
        ASSERT_TRUE (pumpUntil ([this] { return main().scanOverlay == nullptr; }, 60000));
        // The pointer goes off both windows, so its passing repaints nothing.
        xdotool ("mousemove 1900 1060");
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (screenShowsCurrent (main(), "after-rescan-main-" + juce::String (round)));
        EXPECT_TRUE (screenShowsCurrent (*dialog, "after-rescan-dialog-" + juce::String (round)));
    }
}

// A user who has just put the bridges in place and pressed "再スキャン" is
// told on screen that they were found, once the scan has ended.
TEST_F (RealInput, ARescanFromTheVstFolderDialogShowsTheBridgesFoundOnceItEnds)
{
    start();
    showPage (MainComponent::settings);
    auto* action = buttonWithText (main(), utf8 ("VST フォルダ設定…"));
    ASSERT_NE (action, nullptr);
    click (*action);
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::DialogWindow*> (topModalComponent()) != nullptr; }, 5000));
    juce::Component::SafePointer<juce::DialogWindow> dialog (dynamic_cast<juce::DialogWindow*> (topModalComponent()));
    auto* panel = dynamic_cast<VstFoldersComponent*> (dialog->getContentComponent());
    ASSERT_NE (panel, nullptr);
    // Side by side, so that the overlay over the main window leaves the dialog whole.
    ASSERT_NO_FATAL_FAILURE (moveWindowTo (window(), { 20, window().getY() }));
    ASSERT_NO_FATAL_FAILURE (moveWindowTo (*dialog, { 1900 - dialog->getWidth(), dialog->getY() }));

    auto* rescan = buttonWithText (*dialog, utf8 ("再スキャン"));
    ASSERT_NE (rescan, nullptr);
    // Nothing runs between the click and the look for the overlay: a short
    // scan ends within the pause that a click otherwise has after it.
    xdotool ("mousemove " + at (areaOnScreen (*rescan).getCentre()));
    pumpFor (100);
    xdotool ("click 1");
    ASSERT_TRUE (pumpUntil ([this] { return main().scanOverlay != nullptr; }, 5000));
    ASSERT_TRUE (pumpUntil ([this] { return main().scanOverlay == nullptr; }, 60000));
    xdotool ("mousemove 1900 1060");
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (main().engine.areChannelsBuilt());

    // What the screen shows where the status line is: text in the found
    // colour, none in the missing one.
    const auto found = juce::Colour (0xff39d353), missing = juce::Colour (0xffffa500);
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue()) < 40;
    };
    int inFound = 0, inMissing = 0;
    juce::Image shown;
    const bool settled = screenComesTo ([&]
    {
        const auto screen = platform::grabVirtualScreen();
        if (! screen.isValid())
            return false;
        shown = screen.getClippedImage (panel->statusLabel.getScreenBounds());
        inFound = inMissing = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
            {
                inFound += near (shown.getPixelAt (x, y), found) ? 1 : 0;
                inMissing += near (shown.getPixelAt (x, y), missing) ? 1 : 0;
            }
        return inFound > 30 && inMissing == 0;
    });
    writeScreenshot (shown, "rescan-status-line.png");
    // The picture of the whole screen is kept once the main window shows its
    // pages again, not the overlay that the scan's end took away.
    EXPECT_TRUE (screenShowsCurrent (main(), "rescan-main-window"));
    writeScreenshot (platform::grabVirtualScreen(), "rescan-status-screen.png");
    EXPECT_TRUE (settled) << inFound << " pixels in the found colour, " << inMissing << " in the missing one";
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("✓ SYNCROOM VST を検出 → 自動構成しました"));
}

TEST_F (RealInput, TheDismissedResetBoxAndAClosedDropDownListLeaveNothingBehind)
{
    start();
    showPage (MainComponent::settings);
    auto* reset = buttonWithText (*main().settingsPage, utf8 ("設定リセット…"));
    ASSERT_NE (reset, nullptr);
    click (*reset);
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (topModalComponent()) != nullptr; }));
    pumpFor (300);
    auto* box = topModalComponent();
    auto* confirm = buttonWithText (*box, utf8 ("リセットする"));
    ASSERT_NE (confirm, nullptr);
    click (*confirm);
    ASSERT_TRUE (pumpUntil ([] { return topModalComponent() == nullptr; }, 10000));
    xdotool ("mousemove 1900 1060");
    EXPECT_TRUE (screenShowsCurrent (main(), "after-reset-box"));

    // A drop-down list of the same page, opened and closed again.
    ASSERT_TRUE (openASettingsList());
    pumpFor (300);
    // The user picks an entry with the pointer. The menu window's children
    // are its rows, in order.
    auto* list = openMenu();
    ASSERT_NE (list, nullptr);
    ASSERT_GT (list->getNumChildComponents(), 1);
    click (*list->getChildComponent (1));
    ASSERT_TRUE (pumpUntil ([] { return ! menuOpen(); }, 10000));
    xdotool ("mousemove 1900 1060");
    EXPECT_TRUE (screenShowsCurrent (main(), "after-drop-down"));
}

//==============================================================================
// An open list closes when its window is dragged, and only then: a window
// manager also tells a window where it is when it merely raises or focuses it,
// and on a busy machine the notice for the click that opened the list comes
// after the list is up.

TEST_F (RealInput, AnOpenListOutlastsANoticeThatLeavesItsWindowInPlaceButNotAMove)
{
    start();
    showPage (MainComponent::settings);
    ASSERT_TRUE (openASettingsList());

    // The notice as a window manager sends it: the window's own place and size.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto client = (::Window) handleOf (window());
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display, client, &attributes), 0);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates (display, client, attributes.root, 0, 0, &rootX, &rootY, &child);
    XEvent notice {};
    notice.xconfigure.type = ConfigureNotify;
    notice.xconfigure.display = display;
    notice.xconfigure.event = client;
    notice.xconfigure.window = client;
    notice.xconfigure.x = rootX;
    notice.xconfigure.y = rootY;
    notice.xconfigure.width = attributes.width;
    notice.xconfigure.height = attributes.height;
    for (int i = 0; i < 3; ++i)
        XSendEvent (display, client, False, StructureNotifyMask, &notice);
    XSync (display, False);
    XCloseDisplay (display);
    pumpFor (1000);
    EXPECT_TRUE (menuOpen()) << "the list closed at a notice that left its window where it was";

    // Moved by someone else than the program, as a drag of the title bar moves it.
    const auto shown = windowSystem().getClientBounds (handleOf (window()));
    ASSERT_TRUE (shown.has_value());
    xdotool ("windowmove " + juce::String ((juce::int64) client) + " " + at (shown->getPosition() + juce::Point<int> (60, 0)));
    EXPECT_TRUE (pumpUntil ([] { return ! menuOpen(); }, 10000)) << "the list stayed open while its window moved";
}

//==============================================================================
// A call-out closes only when the user closes it.

TEST_F (RealInput, TheChannelCallOutStaysOpenThroughTwentyOfEachAction)
{
    start();
    auto& channel = firstInput();
    main().showChannelCallout (channel);
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::CallOutBox*> (topModalComponent()) != nullptr; }));
    juce::Component::SafePointer<juce::CallOutBox> box (dynamic_cast<juce::CallOutBox*> (topModalComponent()));
    juce::Component::SafePointer<PluginChainComponent> panel (dynamic_cast<PluginChainComponent*> (callout::contentOf (*box)));
    ASSERT_NE (panel, nullptr);
    pumpFor (400);
    ASSERT_NE (box, nullptr) << "the call-out closed by itself";

    const auto stillOpen = [&] (const char* action, int i)
    {
        // Longer than the framework's own check of the foreground flag.
        pumpFor (450);
        const bool open = box != nullptr && box->isShowing() && panel != nullptr;
        EXPECT_TRUE (open) << action << ", round " << i + 1;
        return open;
    };

    // A pick in the insert menu: the first entry that is the plain effect.
    for (int i = 0; i < 20; ++i)
    {
        click (panel->insertButton);
        ASSERT_TRUE (pumpUntil ([] { return menuOpen(); }));
        pumpFor (200);
        auto* menu = newestWindowBesides ({ &window(), box.getComponent() });
        ASSERT_NE (menu, nullptr);
        const int pluginsBefore = channel.pluginNodes.size();
        const auto types = main().engine.knownPlugins.getTypes();
        int row = 0;
        while (row < types.size() && types.getReference (row).name != "Test Gain")
            ++row;
        ASSERT_LT (row, types.size());
        // The menu window's children are its rows, in order.
        ASSERT_LT (row, menu->getNumChildComponents());
        click (*menu->getChildComponent (row));
        ASSERT_TRUE (pumpUntil ([&] { return channel.pluginNodes.size() == pluginsBefore + 1; }, 10000)) << "round " << i + 1;
        if (! stillOpen ("insert menu pick", i))
            return;
    }

    // The insert button, its menu closed again with Escape.
    for (int i = 0; i < 20; ++i)
    {
        click (panel->insertButton);
        ASSERT_TRUE (pumpUntil ([] { return menuOpen(); }));
        key ("Escape");
        ASSERT_TRUE (pumpUntil ([] { return ! menuOpen(); }));
        if (! stillOpen ("insert button", i))
            return;
    }

    // A slot, its menu closed again with Escape. The list scrolls: the
    // first slots stay where they are.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_FALSE (panel->slots.isEmpty());
        click (*panel->slots[i % 3]);
        ASSERT_TRUE (pumpUntil ([] { return menuOpen(); }));
        key ("Escape");
        ASSERT_TRUE (pumpUntil ([] { return ! menuOpen(); }));
        if (! stillOpen ("slot", i))
            return;
    }

    // A reorder drop: the first slot dragged onto the second.
    for (int i = 0; i < 20; ++i)
    {
        const auto from = panel->slots[0]->getScreenBounds().getCentre();
        const auto to = panel->slots[1]->getScreenBounds().getCentre();
        xdotool ("mousemove " + at (from));
        pumpFor (60);
        xdotool ("mousedown 1");
        pumpFor (60);
        for (int step = 1; step <= 6; ++step)
        {
            xdotool ("mousemove " + at (from + (to - from) * step / 6));
            pumpFor (40);
        }
        xdotool ("mouseup 1");
        if (! stillOpen ("reorder drop", i))
            return;
    }
}

TEST_F (RealInput, OneCloseRequestQuitsWithACallOutOpen)
{
    start();
    main().showChannelCallout (firstInput());
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::CallOutBox*> (topModalComponent()) != nullptr; }));
    juce::Component::SafePointer<juce::Component> box (topModalComponent());
    pumpFor (400);
    ASSERT_NE (box, nullptr) << "the call-out closed by itself";

    askToClose (window());
    EXPECT_TRUE (pumpUntil ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }, 3000))
        << "the close request only dismissed the call-out";
}

//==============================================================================
// Everything fits on the screen.

TEST_F (RealInput, ACallOutWithThirtyPlugInsFitsTheScreenAndItsInsertButtonIsReached)
{
    start();
    auto& channel = firstInput();
    juce::PluginDescription gain;
    for (const auto& type : main().engine.knownPlugins.getTypes())
        if (type.name == "Test Gain")
            gain = type;
    ASSERT_EQ (gain.name, "Test Gain");
    for (int i = 0; i < 30; ++i)
    {
        juce::String error;
        ASSERT_TRUE (channel.addPlugin (gain, error)) << error;
    }

    main().showChannelCallout (channel);
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::CallOutBox*> (topModalComponent()) != nullptr; }));
    juce::Component::SafePointer<juce::CallOutBox> box (dynamic_cast<juce::CallOutBox*> (topModalComponent()));
    auto* panel = dynamic_cast<PluginChainComponent*> (callout::contentOf (*box));
    ASSERT_NE (panel, nullptr);
    pumpFor (400);
    ASSERT_NE (box, nullptr) << "the call-out closed by itself";
    const auto userArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (box->getScreenBounds())->userArea;
    writeScreenshot (platform::grabVirtualScreen(), "callout-30-plugins.png");
    EXPECT_TRUE (userArea.contains (box->getScreenBounds())) << box->getScreenBounds().toString() << " in " << userArea.toString();

    // The wheel over the list brings the insert button into view; a click on
    // it opens the insert menu.
    xdotool ("mousemove " + at (box->getScreenBounds().getCentre()));
    pumpFor (100);
    for (int i = 0; i < 40; ++i)
    {
        xdotool ("click 5");
        pumpFor (30);
    }
    pumpFor (300);
    const auto button = panel->insertButton.getScreenBounds();
    auto* list = findChild<juce::Viewport> (*box);
    ASSERT_NE (list, nullptr) << "the panel does not scroll";
    ASSERT_TRUE (list->getScreenBounds().contains (button)) << button.toString() << " outside " << list->getScreenBounds().toString();
    clickAt (button.getCentre());
    EXPECT_TRUE (pumpUntil ([] { return menuOpen(); }));
    key ("Escape");
    EXPECT_NE (box, nullptr);
}

// The desktop-send notice, opened with the mouse on the session page while the
// narrow main window stands at a screen edge.
void RealInput::expectNoticeInsideTheScreenAtEdge (bool right)
{
    start();
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto frame = window().getScreenBounds();
    window().setTopLeftPosition (right ? userArea.getRight() - frame.getWidth() : userArea.getX(), frame.getY());
    pumpFor (500);

    click (main().sessionPanel->loopbackButton);
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (topModalComponent()) != nullptr; }));
    pumpFor (300);
    auto* box = topModalComponent();
    EXPECT_TRUE (userArea.contains (box->getScreenBounds()))
        << (right ? "right" : "left") << " edge: " << box->getScreenBounds().toString() << " in " << userArea.toString();
    EXPECT_TRUE (screenShowsCurrent (*box, right ? "notice-right-edge" : "notice-left-edge"));
    key ("Escape");
    ASSERT_TRUE (pumpUntil ([] { return topModalComponent() == nullptr; }));
}

TEST_F (RealInput, ABoxOpenedAtTheRightScreenEdgeLiesInsideTheScreen)
{
    expectNoticeInsideTheScreenAtEdge (true);
}

TEST_F (RealInput, ABoxOpenedAtTheLeftScreenEdgeLiesInsideTheScreen)
{
    expectNoticeInsideTheScreenAtEdge (false);
}

TEST_F (RealInput, TheStagePanelStaysAboveThePageAfterAnEdit)
{
    start();
    showPage (MainComponent::stage);
    auto* stage = main().stageView.get();
    ASSERT_NE (stage, nullptr);
    ASSERT_TRUE (pumpUntil ([stage] { return stage->channelToggles.size() > 1; }));
    pumpFor (300);

    // A right click on the first disc opens its panel.
    const auto disc = stage->getDisc (0);
    clickAt (stage->localPointToGlobal (disc.centre.roundToInt()), 3);
    ASSERT_TRUE (pumpUntil ([stage] { return stage->panels.size() == 1; }));
    auto* panel = stage->panels[0];
    pumpFor (300);

    // An edit in the panel: the engine announces it and the page rebuilds its toggles.
    click (panel->muteButton);
    pumpFor (600);
    xdotool ("mousemove 1900 1060");
    for (auto* toggle : stage->channelToggles)
        EXPECT_GT (stage->getIndexOfChildComponent (panel), stage->getIndexOfChildComponent (toggle));
    // The panel lets the stage show through: the page with it is compared.
    EXPECT_TRUE (screenShowsCurrent (*stage, "stage-panel-after-edit"));
}

//==============================================================================
// The README's steps for the demo's effect, done as a newcomer does them: no
// MIDI device, only the program's own MIDI switch window.

TEST_F (RealInput, TheGainSliderLearnsAMidiSwitchPadAsTheReadmeTells)
{
    start();
    auto& channel = firstInput();
    juce::PluginDescription gain;
    for (const auto& type : main().engine.knownPlugins.getTypes())
        if (type.name == "Test Gain")
            gain = type;
    ASSERT_EQ (gain.name, "Test Gain");
    // As "+ VST を挿入" inserts it (its menu is driven above).
    juce::String error;
    ASSERT_TRUE (channel.addPlugin (gain, error)) << error;
    const auto node = channel.pluginNodes[0];
    auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (main().engine.graph.getNodeForId (node)->getProcessor());
    ASSERT_NE (plugin, nullptr);
    auto* gainParameter = plugin->getParameters()[0];
    ASSERT_EQ (gainParameter->getName (40), "Gain");
    const float gainBefore = gainParameter->getValue();

    // The settings page's "MIDI スイッチ"; a right click on the first pad sets
    // it to controller 20.
    showPage (MainComponent::settings);
    auto* switchAction = buttonWithText (*main().settingsPage, utf8 ("MIDI スイッチ"));
    ASSERT_NE (switchAction, nullptr);
    click (*switchAction);
    ASSERT_TRUE (pumpUntil ([this] { return main().floatingWindows.size() == 1 && main().floatingWindows[0]->isShowing(); }));
    auto* switchWindow = main().floatingWindows[0];
    auto* switcher = dynamic_cast<MidiSwitchComponent*> (switchWindow->getContentComponent());
    ASSERT_NE (switcher, nullptr);
    pumpFor (300);
    auto& pad = *switcher->pads[0];
    click (pad, 3);
    ASSERT_TRUE (pumpUntil ([] { return topModalComponent() != nullptr
                                     && findChild<MidiSwitchComponent::Settings> (*topModalComponent()) != nullptr; }));
    pumpFor (300);
    auto* form = findChild<MidiSwitchComponent::Settings> (*topModalComponent());
    click (form->labelEditor);
    xdotool ("type Gain");
    pumpFor (100);
    click (form->ccEditor);
    key ("ctrl+a");
    xdotool ("type 20");
    pumpFor (100);
    click (form->okButton);
    ASSERT_TRUE (pumpUntil ([&] { return topModalComponent() == nullptr; }));
    ASSERT_EQ (switcher->cfgs[0][0].label, "Gain");
    ASSERT_EQ (switcher->cfgs[0][0].cc, 20);
    ASSERT_EQ (switcher->cfgs[0][0].type, (int) MidiSwitchComponent::Cfg::Type::controlChange);

    // Both windows open in the middle of the screen: the switch goes aside.
    ASSERT_NO_FATAL_FAILURE (dragWindowBy (*switchWindow, { 560, 0 }));

    // A click on the plug-in's slot opens its editor.
    showPage (MainComponent::session);
    SessionRow* row = nullptr;
    for (auto* r : main().sessionPanel->rows)
        if (r->channel.get() == &channel)
            row = r;
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return row->pluginSlots.size() == 1 && row->pluginSlots[0]->isShowing(); }));
    click (*row->pluginSlots[0]);
    ASSERT_TRUE (pumpUntil ([this] { return main().pluginWindows.size() == 1 && main().pluginWindows[0]->isShowing(); }));
    auto* bar = dynamic_cast<PluginEditorWithLearnBar*> (main().pluginWindows[0]->getContentComponent());
    ASSERT_NE (bar, nullptr);
    pumpFor (500);
    EXPECT_FALSE (bar->learnButton.isEnabled());

    // The editor's slider, dragged: the plug-in itself tells the host of the
    // touch, in its own window.
    dragFrom (placeOnScreen (*bar->editor, juce::Point<int> { 40, 54 }), { 50, 0 });
    ASSERT_TRUE (pumpUntil ([&] { return bar->lastTouchedParameter.load() == 0 && bar->learnButton.isEnabled(); }))
        << "the touch did not reach the learn bar";
    EXPECT_NE (gainParameter->getValue(), gainBefore);

    // "このパラメータをMIDIラーン", then the pad.
    click (bar->learnButton);
    ASSERT_TRUE (pumpUntil ([&] { return main().engine.midiLearn.isLearning(); }));
    click (pad);
    EXPECT_TRUE (pumpUntil ([&] { return main().engine.midiLearn.getCcForParameter (node, 0) == 20; }))
        << "the pad's controller was not learned";
    const auto learned = utf8 ("最後に操作: Gain (CC 20)");
    EXPECT_TRUE (pumpUntil ([&] { return bar->infoLabel.getText() == learned; })) << bar->infoLabel.getText();
    writeScreenshot (platform::grabVirtualScreen(), "learned-from-a-pad.png");
    EXPECT_TRUE (screenShowsCurrent (bar->infoLabel, "learned-from-a-pad"));

    // From now on the pad switches the gain: off, then fully on.
    click (pad);
    EXPECT_TRUE (pumpUntil ([&] { return gainParameter->getValue() == 0.0f; }));
    click (pad);
    EXPECT_TRUE (pumpUntil ([&] { return gainParameter->getValue() == 1.0f; }));
}
