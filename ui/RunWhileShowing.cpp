/*
 * Keeps a job running while a component is showing or while an extra condition holds, calling
 * setRunning only when that answer changes. The second constructor turns this into starting and
 * stopping a timer, with one refresh on each start.
 */
#include "ui/RunWhileShowing.h"

RunWhileShowing::RunWhileShowing (juce::Component& v, std::function<void (bool)> set, std::function<bool()> also)
    : juce::ComponentMovementWatcher (&v), view (v), setRunning (std::move (set)), alsoWhile (std::move (also))
{
    update();
}

RunWhileShowing::RunWhileShowing (juce::Component& v, juce::Timer& timer, int intervalMs,
                                  std::function<void()> refresh, std::function<bool()> also)
    : RunWhileShowing (v, [&timer, intervalMs, refresh = std::move (refresh)] (bool run)
                       {
                           if (! run)
                           {
                               timer.stopTimer();
                               return;
                           }
                           timer.startTimer (intervalMs);
                           if (refresh)
                               refresh();
                       },
                       std::move (also))
{
}

void RunWhileShowing::update()
{
    // The extra condition is read only here, so whoever changes it must call update.
    const bool shouldRun = view.isShowing() || (alsoWhile && alsoWhile());
    if (shouldRun == running)
        return;
    running = shouldRun;
    setRunning (shouldRun);
}
