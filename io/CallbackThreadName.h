#pragma once

#include "platform/ThreadNames.h"

#include <juce_core/juce_core.h>

#include <atomic>

// Names the thread on which an audio device calls back, so that it says what
// it does: a sound server's client library starts that thread itself, and on
// Linux it would carry the name of whichever thread opened the device. A
// device that starts again may call back on a new thread, which is named in
// turn. A device that calls back on the thread that started it (an offline
// device driven block by block) leaves that thread's name alone.
class CallbackThreadName
{
public:
    // At most 15 bytes, so that Linux keeps the whole name.
    explicit CallbackThreadName (const char* nameToUse) noexcept : name (nameToUse) {}

    // The device is about to start (called on the thread that starts it).
    void deviceStarting() noexcept
    {
        startingThread.store (juce::Thread::getCurrentThreadId());
        // A thread of the last start may have ended and its id gone to the new one.
        handledThread.store (nullptr);
        started.store (true);
    }

    // Every callback: a few loads; once per thread, one system call. Nothing
    // before the first start (a caller that drives the callback directly).
    void callbackRunning() noexcept
    {
        const auto self = juce::Thread::getCurrentThreadId();
        if (handledThread.load (std::memory_order_relaxed) == self || ! started.load (std::memory_order_relaxed))
            return;
        handledThread.store (self, std::memory_order_relaxed);
        if (self != startingThread.load())
            platform::nameCallingThread (name);
    }

private:
    const char* const name;
    std::atomic<juce::Thread::ThreadID> startingThread { nullptr };
    std::atomic<juce::Thread::ThreadID> handledThread { nullptr };
    std::atomic<bool> started { false };
};
