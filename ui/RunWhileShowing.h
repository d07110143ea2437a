#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Keeps a view's periodic refresh running only while the view is showing (on a
// visible window, in a visible page), or while `alsoWhile` holds. A refresh of
// what nobody sees would still wake the program many times a second. When the
// view shows again it starts at once, so a page that comes back shows current
// values. Message thread only.
class RunWhileShowing : private juce::ComponentMovementWatcher
{
public:
    // `setRunning` starts (true) or stops (false) the refresh; it is called
    // only when that changes, the first time from the constructor when the
    // view already shows.
    RunWhileShowing (juce::Component& view, std::function<void (bool run)> setRunning,
                     std::function<bool()> alsoWhile = {});

    // The usual case: a juce::Timer at `intervalMs`; `refresh`, when set, runs
    // at each start (before the first tick).
    RunWhileShowing (juce::Component& view, juce::Timer& timer, int intervalMs,
                     std::function<void()> refresh = {}, std::function<bool()> alsoWhile = {});

    // Looks again (after `alsoWhile` may have changed).
    void update();
    bool isRunning() const noexcept { return running; }

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    juce::Component& view;
    std::function<void (bool)> setRunning;
    std::function<bool()> alsoWhile;
    bool running = false;
};
