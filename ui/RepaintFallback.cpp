#include "ui/RepaintFallback.h"

namespace
{
    // A display refreshes at least 24 times a second; this many milliseconds
    // without a blank means none will come.
    constexpr double silenceMs = 250.0;
    // While blanks come, a look now and then for new windows and for silence
    // is enough; only while they are missing does the timer hand repaints over
    // at a display's pace.
    constexpr int watchMs = 250;
    constexpr int tickMs = 16;
}

RepaintFallback::RepaintFallback()
{
    lastVBlankMs = juce::Time::getMillisecondCounterHiRes();
   #if ! JUCE_LINUX
    startTimer (watchMs);
   #endif
}

RepaintFallback::~RepaintFallback()
{
    for (auto* peer : listenedTo)
        if (juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);
}

void RepaintFallback::onVBlank()
{
    lastVBlankMs = juce::Time::getMillisecondCounterHiRes();
}

void RepaintFallback::timerCallback()
{
    // Windows come and go: listen to every one there is, forget the gone ones.
    for (auto it = listenedTo.begin(); it != listenedTo.end();)
        it = juce::ComponentPeer::isValidPeer (*it) ? std::next (it) : listenedTo.erase (it);
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); listenedTo.insert (peer).second)
            peer->addVBlankListener (this);

    if (juce::Time::getMillisecondCounterHiRes() - lastVBlankMs <= silenceMs)
    {
        if (getTimerInterval() != watchMs)
            startTimer (watchMs);
        return;
    }
    if (getTimerInterval() != tickMs)
        startTimer (tickMs);

    // Painting can open or close a window: collect the peers first.
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        windows.add (&juce::ComponentPeer::getPeer (i)->getComponent());
    for (auto& window : windows)
        if (window != nullptr)
            if (auto* peer = window->getPeer())
                peer->performAnyPendingRepaintsNow();
}
