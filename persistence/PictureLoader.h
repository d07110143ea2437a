#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Reads pictures off the message thread. A picture at the size limit takes
// seconds to decode; done where the window is built or painted, it holds the
// start and the first paint of the page that shows it. Here the reading and
// scaling run on one background thread, one picture after the other (so a
// second large picture never doubles the memory a decode needs), and the
// result is handed to the message thread through a posted call.
//
// The owner of the result decides what still wants it when it arrives: the
// delivery captures whatever guards the owner needs (a safe pointer to a
// component, a ticket), and a delivery after the message loop has stopped
// never runs. The thread ends with the process, after the picture it is
// reading; pictures still waiting are dropped.
namespace PictureLoader
{
    // Runs `read` on the loader's thread, then `deliver` with its picture on
    // the message thread. Any thread may call this; jobs run in the order
    // they were given.
    void load (std::function<juce::Image()> read, std::function<void (const juce::Image&)> deliver);
}
