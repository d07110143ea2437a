#pragma once

#include "platform/LoopbackCaptureBackend.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A capture backend that plays a script: whether each open succeeds, the format
// it reports and the packets (or failures) the stream then delivers. The test
// and the capture thread share the script through a shared pointer.
struct LoopbackScript
{
    struct Event
    {
        enum Kind { packet, sizeFailure, bufferFailure } kind = packet;
        std::vector<std::uint8_t> bytes;
        int frames = 0;
        bool silent = false;
    };

    std::mutex lock;
    std::deque<bool> openResults;        // consumed one per open; when empty, opens succeed
    bool hangInOpen = false;             // open waits until it is told to stop
    int slowCloseMs = 0;                 // close takes this long (a server slow to let go)
    platform::CaptureWaveFormat format;
    std::deque<Event> events;            // the stream's packets and failures, in order
    std::vector<double> openTimesMs;     // when each open was called
    std::vector<double> failureTimesMs;  // when each scripted failure was reported
    int closes = 0;
    int packetsDelivered = 0;

    static double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    void addPacket (std::vector<std::uint8_t> bytes, int frames, bool silent = false)
    {
        std::lock_guard<std::mutex> g (lock);
        events.push_back ({ Event::packet, std::move (bytes), frames, silent });
    }

    void addFailure (Event::Kind kind, int frames = 16)
    {
        std::lock_guard<std::mutex> g (lock);
        events.push_back ({ kind, {}, frames, false });
    }

    template <typename T>
    T read (T LoopbackScript::* member)
    {
        std::lock_guard<std::mutex> g (lock);
        return this->*member;
    }
};

class FakeLoopbackBackend : public platform::LoopbackCaptureBackend
{
public:
    explicit FakeLoopbackBackend (std::shared_ptr<LoopbackScript> s) : script (std::move (s)) {}

    bool open (platform::CaptureWaveFormat& mixFormat, const std::function<bool()>& shouldAbort) override
    {
        bool hang;
        {
            std::lock_guard<std::mutex> g (script->lock);
            script->openTimesMs.push_back (LoopbackScript::nowMs());
            hang = script->hangInOpen;
        }

        if (hang)
        {
            while (! shouldAbort())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return false;
        }

        std::lock_guard<std::mutex> g (script->lock);
        bool ok = true;
        if (! script->openResults.empty())
        {
            ok = script->openResults.front();
            script->openResults.pop_front();
        }
        if (ok)
            mixFormat = script->format;
        return ok;
    }

    int nextPacketSize() override
    {
        std::lock_guard<std::mutex> g (script->lock);
        if (script->events.empty())
            return 0;
        auto& e = script->events.front();
        if (e.kind == LoopbackScript::Event::sizeFailure)
        {
            script->events.pop_front();
            script->failureTimesMs.push_back (LoopbackScript::nowMs());
            return -1;
        }
        return e.frames;
    }

    bool getBuffer (platform::CapturePacket& packet) override
    {
        std::lock_guard<std::mutex> g (script->lock);
        if (script->events.empty())
            return false;
        current = std::move (script->events.front());
        script->events.pop_front();
        if (current.kind != LoopbackScript::Event::packet)
        {
            script->failureTimesMs.push_back (LoopbackScript::nowMs());
            return false;
        }
        packet.data = current.bytes.empty() ? nullptr : current.bytes.data();
        packet.numFrames = current.frames;
        packet.silent = current.silent;
        return true;
    }

    void releaseBuffer() override
    {
        std::lock_guard<std::mutex> g (script->lock);
        ++script->packetsDelivered;
    }

    void close() override
    {
        int slow;
        {
            std::lock_guard<std::mutex> g (script->lock);
            ++script->closes;
            slow = script->slowCloseMs;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (slow));
    }

private:
    std::shared_ptr<LoopbackScript> script;
    LoopbackScript::Event current;
};
