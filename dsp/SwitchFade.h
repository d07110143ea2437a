#pragma once

#include "io/BlockGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>

// A short gain ramp at the end of a channel strip, so that a band switch fades the
// outgoing channels out and the incoming ones in instead of cutting between them.
// Incoming strips are born silent (holdSilent) and wait; one BlockGate ticket then
// starts every ramp, out and in, on the same audio block, so the two mixes cross
// sample-aligned and no gap opens between them.
//
// Threads: holdSilent before the processor's first block (on the message thread,
// while its node is not yet played); rampTo on the message thread; apply on the
// audio thread; isSilent anywhere. Nothing here waits or allocates.
class SwitchFade
{
public:
    static constexpr double rampSeconds = 0.010;

    // Before the first block: the strip outputs silence until a ramp to 1.
    void holdSilent() noexcept
    {
        gainNow = 0.0f;
        rampTarget = 0.0f;
        target.store (0.0f, std::memory_order_relaxed);
        settledSilent.store (true, std::memory_order_release);
    }

    // Ramps to `newTarget` (0 or 1) from the block where `ticket` of `gate` opens.
    void rampTo (float newTarget, const BlockGate* gate, BlockGate::Ticket ticket) noexcept
    {
        target.store (newTarget, std::memory_order_relaxed);
        pendingGate.store (gate, std::memory_order_relaxed);
        if (newTarget > 0.0f)
            settledSilent.store (false, std::memory_order_relaxed);
        pendingTicket.store (ticket, std::memory_order_release);
    }

    // Has the strip reached silence after a ramp to 0 (or been held silent)?
    bool isSilent() const noexcept { return settledSilent.load (std::memory_order_acquire); }

    // Audio thread, after the strip's gain and pan.
    void apply (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, double sampleRate) noexcept
    {
        const auto ticket = pendingTicket.load (std::memory_order_acquire);
        if (ticket != startedTicket)
        {
            const auto* gate = pendingGate.load (std::memory_order_relaxed);
            if (gate == nullptr || gate->isOpen (ticket))
            {
                startedTicket = ticket;
                rampTarget = target.load (std::memory_order_relaxed);
            }
        }

        if (gainNow == rampTarget)
        {
            if (gainNow < 1.0f)
                buffer.clear();
            settledSilent.store (gainNow <= 0.0f, std::memory_order_release);
            return;
        }

        const float step = (float) (1.0 / std::max (1.0, rampSeconds * sampleRate));
        float g = gainNow;
        for (int i = 0; i < numSamples; ++i)
        {
            g = rampTarget > g ? std::min (rampTarget, g + step) : std::max (rampTarget, g - step);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.getWritePointer (ch)[i] *= g;
        }
        gainNow = g;
        settledSilent.store (gainNow <= 0.0f && rampTarget <= 0.0f, std::memory_order_release);
    }

private:
    std::atomic<float> target { 1.0f };
    std::atomic<const BlockGate*> pendingGate { nullptr };
    std::atomic<BlockGate::Ticket> pendingTicket { 0 };
    std::atomic<bool> settledSilent { false };

    // Audio thread only (and holdSilent before the first block).
    BlockGate::Ticket startedTicket = 0;
    float rampTarget = 1.0f;
    float gainNow = 1.0f;
};
