#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

// A small set of threads shared by every client of one kind (the recorders'
// file writers, the strips' read-ahead), so that the number of threads does not
// grow with the number of channels. Each client is a juce::TimeSliceClient; it
// goes to the thread that has the fewest clients and stays there until removed.
//
// The pool of a name lives while someone holds it: get() starts it on first use,
// and the last holder's release stops its threads (without a time limit: a
// thread killed by force ends the whole process; asked to stop, a thread ends
// after its current slice).
//
// Threads: add and remove from any thread but the pool's own; a client's slices
// run on one pool thread, never two at once.
class DiskThreadPool
{
public:
    static constexpr int threadsPerPool = 2;

    // The pool named `threadName` (each of its threads carries that name).
    static std::shared_ptr<DiskThreadPool> get (const juce::String& threadName);

    explicit DiskThreadPool (const juce::String& threadName, int numThreads = threadsPerPool);
    ~DiskThreadPool();

    // Adds the client; its first slice runs after `delayMs`.
    void add (juce::TimeSliceClient* client, int delayMs = 0);
    // Removes the client, waiting for a slice of it that is running now. Harmless
    // for a client that is not in the pool.
    void remove (juce::TimeSliceClient* client);
    // Asks for the client's next slice now.
    void wake (juce::TimeSliceClient* client);

    int getNumThreads() const noexcept { return (int) threads.size(); }

private:
    juce::TimeSliceThread* threadOf (juce::TimeSliceClient* client) const;

    std::vector<std::unique_ptr<juce::TimeSliceThread>> threads;
    std::vector<std::pair<juce::TimeSliceClient*, juce::TimeSliceThread*>> placements;
    juce::CriticalSection placementLock;

    JUCE_DECLARE_NON_COPYABLE (DiskThreadPool)
};
