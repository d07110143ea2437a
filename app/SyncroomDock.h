#pragma once

#include "persistence/DockSettings.h"
#include "platform/WindowSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// Keeps the main window docked to the left of the SYNCROOM window: finds that
// window by its program's name, places the main window beside it with the same
// top and height, follows when the user moves either window, mirrors minimising
// and restoring between the two, and keeps them together in the stacking order.
// The user's two choices live in "dock.txt" and "dock_overlap.txt".
//
// Everything runs on the message thread, from a 100 ms timer. Rectangles are
// frame rectangles in physical screen pixels.
class SyncroomDock : public juce::Timer
{
public:
    // What the dock needs of the window it docks.
    class MainWindowAccess
    {
    public:
        virtual ~MainWindowAccess() = default;
        // The native top-level window, 0 while the window has none.
        virtual platform::WindowHandle getNativeHandle() const = 0;
        // The window's width in the framework's logical pixels.
        virtual int getLogicalWidth() const = 0;
        // Physical pixels per logical pixel, 0 when not known (the dock then
        // measures it from the window's two widths, which disagree while a
        // resize is on its way).
        virtual double getScaleFactor() const { return 0.0; }
    };

    // Docks a window of this program on the desktop's window system.
    explicit SyncroomDock (juce::Component& mainWindow);
    // Docks through any window system (tests use an in-memory one).
    SyncroomDock (std::unique_ptr<MainWindowAccess> mainWindow, platform::WindowSystem& windows);
    ~SyncroomDock() override;

    // The compact column's width in logical pixels, the part that stays left of
    // SYNCROOM (260 when not set).
    std::function<int()> getCompactWidth;
    // Called after the dock placed the main window beside SYNCROOM, and when
    // the SYNCROOM window it docked to is gone.
    std::function<void()> onDocked;
    // The main window shows a page wider than its compact column.
    std::function<bool()> isWideLayout;

    // One docking step.
    void timerCallback() override;

    // Stores the choice, writes "dock.txt" and asks for a fresh docking.
    void setDockEnabled (bool shouldDock);
    // Limits to 0..24, stores it, writes "dock_overlap.txt" and asks for a fresh docking.
    void setOverlap (int pixels);

    bool isDockEnabled() const noexcept { return dockEnabled != 0; }
    int getOverlap() const noexcept { return overlap; }

    // Docking is on and the SYNCROOM window that was found still exists.
    bool isDocked() const;

    // The SYNCROOM window found, 0 while none is known.
    platform::WindowHandle getSyncroomWindow() const noexcept { return dockState->syncroom; }

    // The content width in logical pixels from the main window's left frame edge
    // to SYNCROOM's right frame edge; -1 when not docked, when the main window has
    // no native window, when either window is minimised, when it is not positive,
    // or when a frame cannot be read just now (the dock then places the window
    // again at its next step that can read them, and calls onDocked).
    int getDockedWidth() const;

    // While docked, the main window's size goes through the dock: the window
    // gets a frame for a content `contentWidth` logical pixels wide (plus
    // `contentBorder`) at the place and height the dock asked for, even when
    // the window system has not carried that request out yet (X11's moves
    // arrive later, and the framework's bounds later still). Returns false
    // when not docked, so that the caller sizes the window itself; a minimised
    // window is left alone.
    bool sizeMainWindow (int contentWidth, juce::BorderSize<int> contentBorder);

    // The saved choices (persistence/DockSettings.h): 1 to dock, 0 not to.
    static int loadDockEnabled();
    static int loadOverlap();
    static juce::StringArray getModeNames();

    static constexpr int maxOverlap = dockSettings::maxOverlap;
    static constexpr int compactWidthDefault = 260;

    // Per-dock tracking.
    struct State
    {
        platform::WindowHandle syncroom = 0;
        juce::Rectangle<int> lastMain;
        juce::Rectangle<int> lastSyncroom;
        platform::WindowHandle lastForegroundRoot = 0;
        bool mainMinimised = false;
        bool syncroomMinimised = false;
        bool needsDock = true;
        int tick = 0;

        // A move the dock asked for that the window manager may not have carried
        // out yet. While it is on its way, changes of that window's frame are the
        // dock's own and are not followed.
        struct PendingMove
        {
            std::optional<juce::Rectangle<int>> target;
            int requestedAtTick = 0;
        };
        PendingMove pendingMain;
        PendingMove pendingSyncroom;

        // Likewise a minimise (true) or restore (false) the dock asked for.
        struct PendingState
        {
            std::optional<bool> asked;
            int requestedAtTick = 0;
        };
        PendingState pendingMainState;
        PendingState pendingSyncroomState;
    };

private:
    platform::WindowHandle findSyncroomWindow();
    void setWindowFrameBounds (platform::WindowHandle window, int x, int y, int w, int h);
    bool movedByOthers (State::PendingMove& pending, juce::Rectangle<int> now, juce::Rectangle<int> last);
    // Whether a window counts as minimised: as the dock asked while that
    // request is on its way, else as it reads now.
    bool seenMinimised (State::PendingState& pending, bool now);
    void remember (State::PendingMove& pending, platform::WindowHandle window, juce::Rectangle<int>& last);
    void placeMainBeside (platform::WindowHandle main, juce::Rectangle<int> syncroomFrame, int distance);
    // The main window's frame as the dock last asked for it while that request
    // is on its way, else as the window system reports it.
    std::optional<juce::Rectangle<int>> mainFrameAsAsked (platform::WindowHandle main);
    double scaleOf (platform::WindowHandle main) const;

    std::unique_ptr<MainWindowAccess> mainWindow;
    platform::WindowSystem& windows;
    int dockEnabled = 1;
    int overlap = 0;
    std::unique_ptr<State> dockState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncroomDock)
};
