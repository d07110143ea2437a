/*
 * Models a desktop of top-level windows in memory for tests. Windows live in a map keyed by
 * handle. Requested moves and minimise/restore changes are applied at once or queued with a due
 * step, and advance() applies whatever has come due. Every request from the code under test is
 * also recorded so a test can check it; clearCalls empties only that record.
 */
#include "tests/app/FakeWindowSystem.h"

platform::WindowHandle FakeWindowSystem::add (const Window& w)
{
    // Handles start at 100 and only grow, so none is reused.
    const auto h = nextHandle++;
    table[h] = w;
    return h;
}

const FakeWindowSystem::Window* FakeWindowSystem::find (platform::WindowHandle h) const
{
    auto it = table.find (h);
    // A window whose exists flag is false stays in the table but reads as gone to every query
    // built on find.
    return it != table.end() && it->second.exists ? &it->second : nullptr;
}

void FakeWindowSystem::moveFrameTo (platform::WindowHandle h, juce::Rectangle<int> frame)
{
    auto& w = table.at (h);
    // With the default insets {30,1,1,1}, the frame (0,0,200,100) gives the client (1,30,198,69).
    w.client = w.insets.subtractedFrom (frame);
}

void FakeWindowSystem::land (platform::WindowHandle h, juce::Rectangle<int> frame)
{
    // A move to a window that no longer exists is dropped, even one queued earlier.
    if (find (h) != nullptr)
        moveFrameTo (h, frame + landingOffset);
}

void FakeWindowSystem::advance()
{
    ++step;
    std::vector<Queued> later;
    for (const auto& q : queue)
    {
        // With moveDelay 2, a move requested at step 0 is due at 2 and so lands on the second
        // advance.
        if (q.due <= step)
            land (q.window, q.frame);
        else
            later.push_back (q);
    }
    queue = later;

    std::vector<QueuedState> laterStates;
    for (const auto& q : queuedStates)
    {
        if (q.due > step)
            laterStates.push_back (q);
        else if (auto it = table.find (q.window); it != table.end())
            it->second.minimised = q.minimised;
    }
    queuedStates = laterStates;
}

int FakeWindowSystem::movesOf (platform::WindowHandle h) const
{
    int n = 0;
    for (const auto& m : moves)
        n += m.window == h ? 1 : 0;
    return n;
}

void FakeWindowSystem::clearCalls()
{
    listCalls = 0;
    moves.clear();
    minimiseCalls.clear();
    restoreCalls.clear();
    placeBelowCalls.clear();
}

std::vector<platform::TopLevelWindow> FakeWindowSystem::listTopLevelWindows()
{
    ++listCalls;
    std::vector<platform::TopLevelWindow> result;
    for (const auto& [h, w] : table)
    {
        if (! w.exists)
            continue;
        platform::TopLevelWindow t;
        t.handle = h;
        t.visible = w.visible;
        t.owned = w.owned;
        t.toolWindow = w.tool;
        t.title = w.title;
        t.processId = w.processId;
        t.executableName = w.executableName;
        t.frame = w.frame();
        result.push_back (t);
    }
    return result;
}

bool FakeWindowSystem::isWindow (platform::WindowHandle h) { return find (h) != nullptr; }

bool FakeWindowSystem::isVisible (platform::WindowHandle h)
{
    auto* w = find (h);
    return w != nullptr && w->visible;
}

bool FakeWindowSystem::isMinimised (platform::WindowHandle h)
{
    auto* w = find (h);
    return w != nullptr && w->minimised;
}

bool FakeWindowSystem::isMaximised (platform::WindowHandle h)
{
    auto* w = find (h);
    return w != nullptr && w->maximised;
}

std::optional<juce::Rectangle<int>> FakeWindowSystem::getFrameBounds (platform::WindowHandle h)
{
    // While passing is set, the frame reads as unknown, though the client bounds still answer.
    if (auto* w = find (h); w != nullptr && ! w->passing)
        return w->frame();
    return std::nullopt;
}

std::optional<juce::Rectangle<int>> FakeWindowSystem::getClientBounds (platform::WindowHandle h)
{
    if (auto* w = find (h))
        return w->client;
    return std::nullopt;
}

void FakeWindowSystem::setFrameBounds (platform::WindowHandle h, juce::Rectangle<int> frame)
{
    // The request is recorded even when it never lands.
    moves.push_back ({ h, frame });
    if (moveDelay == 0)
        land (h, frame);
    else
        queue.push_back ({ h, frame, step + moveDelay });
}

void FakeWindowSystem::minimise (platform::WindowHandle h)
{
    minimiseCalls.push_back (h);
    // Until advance reaches step + stateDelay, isMinimised keeps answering the old state.
    if (lateStateChanges)
        queuedStates.push_back ({ h, true, step + stateDelay });
    else if (auto it = table.find (h); it != table.end())
        it->second.minimised = true;
}

void FakeWindowSystem::restore (platform::WindowHandle h, bool activate)
{
    restoreCalls.emplace_back (h, activate);
    if (lateStateChanges)
        queuedStates.push_back ({ h, false, step + stateDelay });
    else if (auto it = table.find (h); it != table.end())
        it->second.minimised = false;
}

void FakeWindowSystem::placeBelow (platform::WindowHandle window, platform::WindowHandle above)
{
    // The call is only recorded; stacking order is not modelled.
    placeBelowCalls.emplace_back (window, above);
}
