#pragma once

// What the band-switch tests record from a device thread and how they read it.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace recording
{
    // Every sample of device output 0 from the moment it is armed, into a
    // buffer made beforehand (the device thread never allocates here).
    class OutputCapture
    {
    public:
        explicit OutputCapture (size_t capacity) : samples (capacity, 0.0f) {}

        void arm() { armed.store (true); }
        void disarm() { armed.store (false); }

        void take (const std::vector<std::vector<float>>& out)
        {
            if (! out.empty())
                take (out[0].data(), out[0].size());
        }

        void take (const float* block, size_t length)
        {
            if (! armed.load() || block == nullptr)
                return;
            auto n = count.load (std::memory_order_relaxed);
            for (size_t i = 0; i < length && n < samples.size(); ++i)
                samples[n++] = block[i];
            count.store (n, std::memory_order_release);
        }

        size_t size() const { return count.load (std::memory_order_acquire); }

        std::vector<float> captured() const
        {
            return { samples.begin(), samples.begin() + (std::ptrdiff_t) size() };
        }

    private:
        std::vector<float> samples;
        std::atomic<size_t> count { 0 };
        std::atomic<bool> armed { false };
    };

    // Two channels, block after block, into buffers made beforehand.
    class StereoRecording
    {
    public:
        explicit StereoRecording (size_t capacity) : left (capacity, 0.0f), right (capacity, 0.0f) {}

        void take (const float* l, const float* r, size_t length)
        {
            auto n = count.load (std::memory_order_relaxed);
            if (n + length > left.size())
                return;
            std::copy_n (l, length, left.begin() + (std::ptrdiff_t) n);
            std::copy_n (r != nullptr ? r : l, length, right.begin() + (std::ptrdiff_t) n);
            count.store (n + length, std::memory_order_release);
        }

        size_t size() const { return count.load (std::memory_order_acquire); }

        std::vector<float> left, right;

    private:
        std::atomic<size_t> count { 0 };
    };

    struct Shape
    {
        float largestStep = 0.0f;    // between neighbouring samples
        size_t longestDip = 0;       // samples in a row below the floor
    };

    inline Shape shapeOf (const std::vector<float>& s, float floor)
    {
        Shape shape;
        size_t run = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (i > 0)
                shape.largestStep = std::max (shape.largestStep, std::abs (s[i] - s[i - 1]));
            run = std::abs (s[i]) < floor ? run + 1 : 0;
            shape.longestDip = std::max (shape.longestDip, run);
        }
        return shape;
    }

    inline juce::uint32 bitsOf (float x)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // How many places of `heard` start `runLength` samples in a row that are,
    // sample for sample, a stretch of `sent` (a signal whose values seldom repeat,
    // such as noise). A stretch that overlaps one counted already is not counted.
    inline int stretchesOf (const std::vector<float>& sent, size_t sentLength,
                            const std::vector<float>& heard, size_t heardLength, size_t runLength)
    {
        // Every sample of `sent` by its bits, sorted: a look-up table of a few
        // bytes per sample, for recordings of minutes.
        std::vector<std::pair<juce::uint32, juce::uint32>> where;
        where.reserve (sentLength);
        for (size_t i = 0; i + runLength <= sentLength; ++i)
            if (sent[i] != 0.0f)
                where.push_back ({ bitsOf (sent[i]), (juce::uint32) i });
        std::sort (where.begin(), where.end());

        auto startsStretch = [&] (size_t h)
        {
            if (heard[h] == 0.0f)
                return false;
            const auto key = bitsOf (heard[h]);
            for (auto at = std::lower_bound (where.begin(), where.end(), std::make_pair (key, (juce::uint32) 0));
                 at != where.end() && at->first == key; ++at)
                if (std::equal (heard.begin() + (std::ptrdiff_t) h, heard.begin() + (std::ptrdiff_t) (h + runLength),
                                sent.begin() + (std::ptrdiff_t) at->second))
                    return true;
            return false;
        };

        int found = 0;
        for (size_t h = 0; h + runLength <= heardLength;)
        {
            if (startsStretch (h))
            {
                ++found;
                h += runLength;
            }
            else
            {
                ++h;
            }
        }
        return found;
    }
}
