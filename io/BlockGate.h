#pragma once

#include <atomic>
#include <cstdint>

// Lets several processors act on the same audio block: the recorders of a take
// start and stop together, the strips of a take start and move together.
//
// The message thread draws a ticket, arms each processor with it (under that
// processor's own hand-over), then releases the ticket once. The audio thread
// calls audioBlockStarting at the top of every device callback, before the
// graph renders; from that block on the ticket reads open for every processor,
// so none of them acts a block earlier or later than another.
//
// Threads: nextTicket and release on the message thread; audioBlockStarting on
// the audio thread; isOpen anywhere. Nothing here waits or allocates.
class BlockGate
{
public:
    using Ticket = std::uint64_t;

    // Message thread: a ticket later than every ticket drawn before.
    Ticket nextTicket() noexcept { return ++lastTicket; }

    // Message thread: the ticket (and every earlier one) opens at the top of the
    // next audio block.
    void release (Ticket ticket) noexcept { released.store (ticket, std::memory_order_release); }

    // Audio thread, at the top of each device callback before any processor runs.
    void audioBlockStarting() noexcept
    {
        const auto r = released.load (std::memory_order_acquire);
        if (r != opened.load (std::memory_order_relaxed))
            opened.store (r, std::memory_order_release);
    }

    // Any thread: has a block begun since the ticket was released? Ticket 0 is
    // always open.
    bool isOpen (Ticket ticket) const noexcept { return opened.load (std::memory_order_acquire) >= ticket; }

private:
    Ticket lastTicket = 0;
    std::atomic<Ticket> released { 0 };
    std::atomic<Ticket> opened { 0 };
};
