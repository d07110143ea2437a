#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

// The framework's Windows windows paint what changed only at the display's
// vertical blank, which a thread of theirs waits for. A display driver without
// that wait (Wine's, some virtual and remote displays) gives none, and a window
// would then show its first picture for good: no progress, no meter, no page
// change. While no vertical blank has come for a while, this hands the windows'
// pending repaints over on a timer instead. Where the blanks come (real
// Windows displays) it only listens, and looks for new windows four times a
// second. On Linux a window's blank is a timer of the framework's own that runs
// whenever a repaint waits and rests otherwise: there is nothing to stand in
// for, and a listener would keep that timer running, so this does nothing
// there. Message thread only.
class RepaintFallback : private juce::Timer,
                        private juce::ComponentPeer::VBlankListener
{
public:
    RepaintFallback();
    ~RepaintFallback() override;

private:
    void timerCallback() override;
    void onVBlank() override;

    std::set<juce::ComponentPeer*> listenedTo;
    double lastVBlankMs = 0.0;
};
