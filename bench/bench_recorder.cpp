// Many recorders fed faster than real time: do the writer threads keep up?
//
// 34 recorders (a full take: channels, dry taps and the master) each receive a
// 256-sample stereo block per round; rounds come at twice the real-time rate of
// 48 kHz until every recorder has been handed 60 s of audio. Prints the blocks
// dropped (target 0), the highest FIFO fill, and what writeBlock costs the audio
// thread per round against the real-time budget of one block.
//
// Usage: bench_recorder [folder for the temporary files]
#include "io/TakeRecorder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// Feeds the same stereo block to every recorder in scheduled rounds, timing only the audio-thread
// side of each round. The recorders' counters are read before they are stopped, and stopping is
// timed on its own. Sorted round times give the mean and p99. The exit code is 0 only when no
// block was dropped and no write failed.
int main (int argc, char** argv)
{
    constexpr int numRecorders = 34;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double audioSeconds = 60.0;
    constexpr double speed = 2.0;

    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto folder = (argc > 1 ? juce::File (juce::String (argv[1]))
                                  : juce::File::getSpecialLocation (juce::File::tempDirectory))
                            .getChildFile ("morvade-bench-recorder");
    // Files left by an earlier run are removed, so the folder holds only this run's files.
    folder.deleteRecursively();
    if (! folder.createDirectory())
    {
        std::printf ("cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    std::vector<std::unique_ptr<TakeRecorder>> recorders;
    // All recorders start under one shared ticket, which is released only after the last recorder
    // has started.
    BlockGate gate;
    const auto ticket = gate.nextTicket();

    for (int i = 0; i < numRecorders; ++i)
    {
        recorders.push_back (std::make_unique<TakeRecorder>());
        const auto file = folder.getChildFile (juce::String (i).paddedLeft ('0', 2) + "_track.wav");
        if (! recorders.back()->startRecording (file, sampleRate, &gate, ticket))
        {
            std::printf ("cannot record to %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    gate.release (ticket);

    // The block is filled once and reused each round, so only the recorders' own work is measured,
    // not the making of audio.
    juce::AudioBuffer<float> block (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        block.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
        block.setSample (1, i, 0.25f * std::cos ((float) i * 0.03f));
    }

    // 60 s × 48000 / 256 gives exactly 11250 rounds.
    const auto rounds = (int) (audioSeconds * sampleRate / blockSize);
    // One round is 256 / 48000 / 2 ≈ 2.667 ms of wall time, while the budget stays one real-time
    // block of about 5333 µs.
    const auto period = std::chrono::duration<double> (blockSize / sampleRate / speed);
    const double budgetMicros = blockSize / sampleRate * 1.0e6;
    std::vector<double> roundMicros;
    roundMicros.reserve ((size_t) rounds);

    auto next = std::chrono::steady_clock::now();
    const auto wallStart = next;

    for (int r = 0; r < rounds; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        gate.audioBlockStarting();
        for (auto& rec : recorders)
            rec->writeBlock (block.getArrayOfReadPointers(), 2, blockSize);
        // The time taken covers the gate call and the writes only, not the sleep that follows.
        const auto t1 = std::chrono::steady_clock::now();
        roundMicros.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());

        // The deadline advances from the schedule, not from now, so late wake-ups do not pile up.
        // After an overrun, sleep_until returns at once and the rounds catch up.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (next);
    }

    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();

    std::int64_t dropped = 0;
    int highWater = 0;
    for (auto& rec : recorders)
    {
        dropped += rec->getDroppedBlocks();
        highWater = std::max (highWater, rec->getFifoHighWaterMark());
    }

    // Stopping is timed apart from the rounds, so draining and closing 34 files does not count
    // against the per-block figures.
    const auto stopStart = std::chrono::steady_clock::now();
    bool failed = false;
    for (auto& rec : recorders)
    {
        rec->stop();
        failed = failed || rec->hasWriteFailed();
    }
    const auto stopMillis = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - stopStart).count();

    std::sort (roundMicros.begin(), roundMicros.end());
    double sum = 0;
    for (auto v : roundMicros)
        sum += v;
    const double mean = sum / (double) roundMicros.size();
    // With 11250 samples the index is (size_t) 11137.5 = 11137, always below the size because the
    // factor is under 1.
    const double p99 = roundMicros[(size_t) ((double) roundMicros.size() * 0.99)];

    std::printf ("recorder: %d recorders, %.0f Hz, %d-sample blocks, %.0f s of audio each fed at %.1fx real time (%.1f s wall)\n",
                 numRecorders, sampleRate, blockSize, audioSeconds, speed, wallSeconds);
    std::printf ("  dropped blocks (all recorders): %lld   (target 0)\n", (long long) dropped);
    std::printf ("  FIFO high-water mark: %d of %d frames (%.1f ms of audio)\n",
                 highWater, TakeRecorder::fifoFrames - 1, highWater / sampleRate * 1000.0);
    std::printf ("  writeBlock for all %d recorders per block: mean %.2f us, p99 %.2f us = %.3f%% / %.3f%% of the %.0f us budget\n",
                 numRecorders, mean, p99, 100.0 * mean / budgetMicros, 100.0 * p99 / budgetMicros, budgetMicros);
    std::printf ("  stopping all recorders: %.1f ms; write failures: %s\n", stopMillis, failed ? "yes" : "none");

    folder.deleteRecursively();
    // Exit code 2 marks drops or write failures, kept distinct from 1 for set-up errors.
    return dropped == 0 && ! failed ? 0 : 2;
}
