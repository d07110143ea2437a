/*
 * Keeps one pool of TimeSliceThreads per name and spreads clients over its threads by count. The
 * registry holds weak pointers, so a pool dies with its last shared_ptr and the next get makes a
 * new one. placements, guarded by placementLock, records each client's thread; add, remove and
 * wake look it up under the lock and call the thread after releasing it.
 */
#include "io/DiskThreadPool.h"

#include <algorithm>
#include <map>
#include <mutex>

std::shared_ptr<DiskThreadPool> DiskThreadPool::get (const juce::String& threadName)
{
    static std::mutex registryLock;
    static std::map<juce::String, std::weak_ptr<DiskThreadPool>> registry;

    const std::lock_guard<std::mutex> lock (registryLock);
    // A new name gets an empty weak pointer and an expired one gives null too; either way a fresh
    // pool fills the slot.
    auto& slot = registry[threadName];
    auto pool = slot.lock();
    if (pool == nullptr)
    {
        pool = std::make_shared<DiskThreadPool> (threadName);
        slot = pool;
    }
    return pool;
}

DiskThreadPool::DiskThreadPool (const juce::String& threadName, int numThreads)
{
    // A count below 1 still gets one thread.
    for (int i = 0; i < std::max (1, numThreads); ++i)
    {
        threads.push_back (std::make_unique<juce::TimeSliceThread> (threadName));
        threads.back()->startThread();
    }
}

DiskThreadPool::~DiskThreadPool()
{
    // Every thread is signalled first, so they wind down together before each is joined.
    for (auto& t : threads)
        t->signalThreadShouldExit();
    for (auto& t : threads)
        t->stopThread (-1);
}

juce::TimeSliceThread* DiskThreadPool::threadOf (juce::TimeSliceClient* client) const
{
    for (auto& [c, t] : placements)
        if (c == client)
            return t;
    return nullptr;
}

void DiskThreadPool::add (juce::TimeSliceClient* client, int delayMs)
{
    juce::TimeSliceThread* target = nullptr;
    {
        const juce::ScopedLock sl (placementLock);
        // A client added twice is ignored, so it never sits on two threads.
        if (threadOf (client) != nullptr)
            return;

        // The thread with the fewest clients.
        size_t best = 0, bestCount = (size_t) -1;
        // Ties go to the lowest index: with two threads holding one client each, the next goes to
        // thread 0.
        for (size_t i = 0; i < threads.size(); ++i)
        {
            const auto count = (size_t) std::count_if (placements.begin(), placements.end(),
                                                       [&] (auto& p) { return p.second == threads[i].get(); });
            if (count < bestCount)
            {
                best = i;
                bestCount = count;
            }
        }
        target = threads[best].get();
        placements.push_back ({ client, target });
    }
    target->addTimeSliceClient (client, delayMs);
}

void DiskThreadPool::remove (juce::TimeSliceClient* client)
{
    juce::TimeSliceThread* thread = nullptr;
    {
        const juce::ScopedLock sl (placementLock);
        thread = threadOf (client);
        placements.erase (std::remove_if (placements.begin(), placements.end(),
                                          [client] (auto& p) { return p.first == client; }),
                          placements.end());
    }
    // Called after placementLock is released, so waiting for a running slice does not hold up add
    // or wake on other threads.
    if (thread != nullptr)
        thread->removeTimeSliceClient (client);
}

void DiskThreadPool::wake (juce::TimeSliceClient* client)
{
    juce::TimeSliceThread* thread = nullptr;
    {
        const juce::ScopedLock sl (placementLock);
        thread = threadOf (client);
    }
    if (thread != nullptr)
    {
        // moveToFrontOfQueue makes the client's next slice due now, and notify wakes the thread if
        // it is sleeping.
        thread->moveToFrontOfQueue (client);
        thread->notify();
    }
}
