#include "app/SyncroomDock.h"

#include "persistence/DockSettings.h"

#include <cmath>
#include <limits>

namespace
{
    // How far a window may land from where the dock asked it to go and still
    // count as placed by the dock: window managers round to size increments and
    // borders.
    constexpr int landingTolerance = 2;
    // How long (in ticks) a requested move may take before the dock stops
    // treating changes of that window as its own.
    constexpr int pendingTicks = 5;
    // Likewise for a minimise or restore the dock asked for; a window manager
    // on a busy machine takes a while for the animation that goes with it.
    constexpr int pendingStateTicks = 20;

    int roundHalfToEven (double value)
    {
        // The default floating-point rounding mode rounds halves to even.
        return (int) std::nearbyint (value);
    }

    bool isNear (juce::Rectangle<int> a, juce::Rectangle<int> b)
    {
        return std::abs (a.getX() - b.getX()) <= landingTolerance
            && std::abs (a.getY() - b.getY()) <= landingTolerance
            && std::abs (a.getWidth() - b.getWidth()) <= landingTolerance
            && std::abs (a.getHeight() - b.getHeight()) <= landingTolerance;
    }

    class ComponentAccess final : public SyncroomDock::MainWindowAccess
    {
    public:
        explicit ComponentAccess (juce::Component& c) : component (&c) {}

        platform::WindowHandle getNativeHandle() const override
        {
            if (component == nullptr)
                return 0;
            if (auto* peer = component->getPeer())
                return (platform::WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle());
            return 0;
        }

        int getLogicalWidth() const override
        {
            return component != nullptr ? component->getWidth() : 0;
        }

        double getScaleFactor() const override
        {
            if (component == nullptr)
                return 0.0;
            if (auto* peer = component->getPeer())
                return peer->getPlatformScaleFactor() * (double) juce::Desktop::getInstance().getGlobalScaleFactor();
            return 0.0;
        }

    private:
        juce::Component::SafePointer<juce::Component> component;
    };
}

SyncroomDock::SyncroomDock (juce::Component& mainWindowToDock)
    : SyncroomDock (std::make_unique<ComponentAccess> (mainWindowToDock), platform::WindowSystem::getNative())
{
}

SyncroomDock::SyncroomDock (std::unique_ptr<MainWindowAccess> mainWindowToDock, platform::WindowSystem& windowSystem)
    : mainWindow (std::move (mainWindowToDock)),
      windows (windowSystem),
      dockEnabled (loadDockEnabled()),
      overlap (loadOverlap()),
      dockState (std::make_unique<State>())
{
    startTimer (100);
}

SyncroomDock::~SyncroomDock()
{
    stopTimer();
}

//==============================================================================
int SyncroomDock::loadDockEnabled()          { return dockSettings::readDockEnabled(); }
int SyncroomDock::loadOverlap()              { return dockSettings::readOverlap(); }
juce::StringArray SyncroomDock::getModeNames() { return dockSettings::modeNames(); }

void SyncroomDock::setDockEnabled (bool shouldDock)
{
    dockEnabled = shouldDock ? 1 : 0;
    dockSettings::writeDockEnabled (shouldDock);
    dockState->needsDock = true;
}

void SyncroomDock::setOverlap (int pixels)
{
    overlap = juce::jlimit (0, maxOverlap, pixels);
    dockSettings::writeOverlap (overlap);
    dockState->needsDock = true;
}

bool SyncroomDock::isDocked() const
{
    return dockEnabled != 0 && dockState->syncroom != 0 && windows.isWindow (dockState->syncroom);
}

double SyncroomDock::scaleOf (platform::WindowHandle main) const
{
    if (const double known = mainWindow->getScaleFactor(); known > 0.0)
        return known;
    const auto client = windows.getClientBounds (main);
    const int clientWidth = juce::jmax (1, client ? client->getWidth() : 0);
    const int logicalWidth = juce::jmax (1, mainWindow->getLogicalWidth());
    return (double) clientWidth / (double) logicalWidth;
}

int SyncroomDock::getDockedWidth() const
{
    if (! isDocked())
        return -1;
    const auto main = mainWindow->getNativeHandle();
    if (main == 0)
        return -1;
    const auto syncroom = dockState->syncroom;
    if (windows.isMinimised (main) || windows.isMinimised (syncroom))
        return -1;

    const auto S = windows.getFrameBounds (syncroom);
    const auto M = windows.getFrameBounds (main);
    const auto client = windows.getClientBounds (main);
    if (! S || ! M || ! client)
    {
        // A frame the window manager draws elsewhere for a moment: the caller
        // sizes from a width that was not measured, so the next step that can
        // read both frames places the window again and reports it.
        dockState->needsDock = true;
        return -1;
    }

    const int clientWidth = juce::jmax (1, client->getWidth());
    const double scale = scaleOf (main);
    const int border = juce::jmax (0, M->getWidth() - clientWidth);
    // From where the main window goes: a move of ours may still be on its way.
    const auto& pending = dockState->pendingMain.target;
    const int left = pending ? pending->getX() : M->getX();
    const int n = S->getRight() - border - left;
    const int width = roundHalfToEven (n / scale);
    return width > 0 ? width : -1;
}

//==============================================================================
platform::WindowHandle SyncroomDock::findSyncroomWindow()
{
    const int ownProcess = windows.currentProcessId();
    platform::WindowHandle best = 0;
    juce::int64 bestArea = 0;

    for (const auto& w : windows.listTopLevelWindows())
    {
        if (! w.visible || w.owned || w.toolWindow || w.title.isEmpty())
            continue;
        if (w.processId == 0 || w.processId == ownProcess)
            continue;
        if (! w.executableName.containsIgnoreCase ("syncroom"))
            continue;

        const auto area = (juce::int64) w.frame.getWidth() * w.frame.getHeight();
        if (area > bestArea)
        {
            best = w.handle;
            bestArea = area;
        }
    }
    return best;
}

void SyncroomDock::setWindowFrameBounds (platform::WindowHandle window, int x, int y, int w, int h)
{
    const auto current = windows.getFrameBounds (window);
    if (! current)
        return;

    const juce::Rectangle<int> target (x, y, w < 0 ? current->getWidth() : w, h < 0 ? current->getHeight() : h);
    auto& pending = window == dockState->syncroom ? dockState->pendingSyncroom : dockState->pendingMain;

    // Already there, and no earlier request of ours elsewhere still to land.
    if (target == *current && ! (pending.target && *pending.target != target))
        return;

    windows.setFrameBounds (window, target);
    pending.target = target;
    pending.requestedAtTick = dockState->tick;
}

bool SyncroomDock::movedByOthers (State::PendingMove& pending, juce::Rectangle<int> now, juce::Rectangle<int> last)
{
    if (pending.target)
    {
        if (isNear (now, *pending.target))
        {
            pending.target.reset();   // our move has landed
            return false;
        }
        if (dockState->tick - pending.requestedAtTick <= pendingTicks)
            return false;             // still on its way: the frame shows a step of ours
        pending.target.reset();       // `last` holds where it should have gone
    }
    return now != last;
}

void SyncroomDock::placeMainBeside (platform::WindowHandle main, juce::Rectangle<int> S, int distance)
{
    // On a wide page the window reaches SYNCROOM's right edge: asked for in the
    // same request as the move, so that no later size request of the old
    // place can undo it.
    const bool wide = isWideLayout && isWideLayout();
    setWindowFrameBounds (main, S.getX() - distance, S.getY(), wide ? S.getWidth() + distance : -1, S.getHeight());
    dockState->needsDock = false;
    if (onDocked)
        onDocked();
}

std::optional<juce::Rectangle<int>> SyncroomDock::mainFrameAsAsked (platform::WindowHandle main)
{
    if (dockState->pendingMain.target)
        return dockState->pendingMain.target;
    return windows.getFrameBounds (main);
}

bool SyncroomDock::sizeMainWindow (int contentWidth, juce::BorderSize<int> contentBorder)
{
    if (! isDocked())
        return false;
    const auto main = mainWindow->getNativeHandle();
    if (main == 0)
        return false;
    if (windows.isMinimised (main) || windows.isMinimised (dockState->syncroom))
        return true;   // its place and size come back with it

    const auto asked = mainFrameAsAsked (main);
    const auto frame = windows.getFrameBounds (main);
    const auto client = windows.getClientBounds (main);
    if (! asked || ! frame || ! client)
        return true;

    // The window manager's decorations around the client area, in physical pixels.
    const int decorations = juce::jmax (0, frame->getWidth() - client->getWidth());
    const int width = roundHalfToEven ((contentWidth + contentBorder.getLeftAndRight()) * scaleOf (main)) + decorations;
    setWindowFrameBounds (main, asked->getX(), asked->getY(), width, asked->getHeight());
    return true;
}

void SyncroomDock::timerCallback()
{
    auto& state = *dockState;
    ++state.tick;

    const auto main = mainWindow->getNativeHandle();
    if (main == 0)
        return;

    // A minimised window is still visible in this sense, so SYNCROOM is kept
    // while it is minimised.
    if (state.syncroom != 0 && (! windows.isWindow (state.syncroom) || ! windows.isVisible (state.syncroom)))
    {
        state.syncroom = 0;
        state.pendingSyncroom = {};
        state.pendingMain = {};
        state.pendingMainState = {};
        state.pendingSyncroomState = {};
        // The window no longer takes SYNCROOM's size: it takes its own again.
        if (dockEnabled != 0 && onDocked)
            onDocked();
    }

    // Every second while none is known, every three seconds for a larger one.
    if ((state.syncroom == 0 && (state.tick == 1 || state.tick % 10 == 0)) || state.tick % 30 == 0)
    {
        const auto found = findSyncroomWindow();
        if (found != 0 && found != state.syncroom)
        {
            state.syncroom = found;
            state.pendingSyncroom = {};
            state.pendingSyncroomState = {};
            state.needsDock = true;
            state.syncroomMinimised = windows.isMinimised (found);
        }
    }

    if (state.syncroom == 0 || dockEnabled == 0)
        return;

    const auto syncroom = state.syncroom;

    // Minimise mirroring: the window whose state changed leads. The window
    // manager carries a request out later (on a busy machine several ticks
    // later), so the window the dock changed counts in the state it was asked
    // for until it reads so, not as it reads meanwhile: read as it is, the
    // request still on its way would pass for the user's and be mirrored back.
    {
        const bool a = seenMinimised (state.pendingMainState, windows.isMinimised (main));
        const bool b = seenMinimised (state.pendingSyncroomState, windows.isMinimised (syncroom));
        std::optional<bool> askedMain, askedSyncroom;
        if (a != state.mainMinimised)
        {
            if (a && ! b)
            {
                windows.minimise (syncroom);
                askedSyncroom = true;
            }
            else if (! a && b)
            {
                windows.restore (syncroom, false);
                askedSyncroom = false;
            }
        }
        else if (b != state.syncroomMinimised)
        {
            if (b && ! a)
            {
                windows.minimise (main);
                askedMain = true;
            }
            else if (! b && a)
            {
                windows.restore (main, false);
                askedMain = false;
            }
        }

        if (askedMain)
            state.pendingMainState = { askedMain, state.tick };
        if (askedSyncroom)
            state.pendingSyncroomState = { askedSyncroom, state.tick };
        state.mainMinimised = askedMain.value_or (a);
        state.syncroomMinimised = askedSyncroom.value_or (b);
        if (state.mainMinimised || state.syncroomMinimised)
            return;
    }

    // The one the user brought to the front takes the other right behind it.
    {
        const auto root = windows.getActiveRootWindow();
        if (root != state.lastForegroundRoot)
        {
            if (root == main)
                windows.placeBelow (syncroom, main);
            else if (root == syncroom)
                windows.placeBelow (main, syncroom);
            state.lastForegroundRoot = root;
        }
    }

    // Geometry.
    auto S = windows.getFrameBounds (syncroom);
    const auto M = windows.getFrameBounds (main);
    const auto client = windows.getClientBounds (main);
    if (! S || ! M || ! client)
        return;

    const int clientWidth = juce::jmax (1, client->getWidth());
    const double scale = scaleOf (main);
    const int border = juce::jmax (0, M->getWidth() - clientWidth);
    const int compact = getCompactWidth ? getCompactWidth() : compactWidthDefault;
    // From the main window's left frame edge to SYNCROOM's left frame edge.
    const int D = roundHalfToEven (compact * scale) + border - roundHalfToEven (overlap * scale);

    const bool syncroomMoved = movedByOthers (state.pendingSyncroom, *S, state.lastSyncroom);
    const bool mainMoved = movedByOthers (state.pendingMain, *M, state.lastMain);

    if (state.needsDock)
    {
        const auto work = windows.getWorkAreaFor (*S);
        if (work && S->getX() - D < work->getX())
        {
            setWindowFrameBounds (syncroom, work->getX() + D, S->getY(), -1, -1);
            const auto target = S->withPosition (work->getX() + D, S->getY());
            const auto measured = windows.getFrameBounds (syncroom);
            // A window manager that has not moved it yet: place beside where it goes.
            S = measured && isNear (*measured, target) ? *measured : target;
        }
        placeMainBeside (main, *S, D);
    }
    else if (syncroomMoved)
    {
        placeMainBeside (main, *S, D);
    }
    else if (mainMoved)
    {
        // SYNCROOM is moved, never sized: its size is its user's. The main
        // window keeps SYNCROOM's height.
        setWindowFrameBounds (syncroom, M->getX() + D, M->getY(), -1, -1);
        if (M->getHeight() != S->getHeight())
            setWindowFrameBounds (main, M->getX(), M->getY(), -1, S->getHeight());
    }

    remember (state.pendingSyncroom, syncroom, state.lastSyncroom);
    remember (state.pendingMain, main, state.lastMain);
}

bool SyncroomDock::seenMinimised (State::PendingState& pending, bool now)
{
    if (pending.asked)
    {
        if (now == *pending.asked)
            pending.asked.reset();   // carried out
        else if (dockState->tick - pending.requestedAtTick <= pendingStateTicks)
            return *pending.asked;   // still on its way
        else
            pending.asked.reset();   // not carried out: the window's state is someone else's
    }
    return now;
}

void SyncroomDock::remember (State::PendingMove& pending, platform::WindowHandle window, juce::Rectangle<int>& last)
{
    const auto now = windows.getFrameBounds (window);
    if (! now)
        return;
    if (pending.target && isNear (*now, *pending.target))
        pending.target.reset();
    // A move still on its way counts as done: should the window end up
    // elsewhere once the wait is over, someone else has moved it.
    last = pending.target ? *pending.target : *now;
}
