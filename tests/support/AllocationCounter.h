#pragma once

#include <atomic>
#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is active.
// The test binaries replace the global operator new to count; nothing else changes.
namespace testsupport
{
    class AllocationCounter
    {
    public:
        AllocationCounter();
        ~AllocationCounter();
        // Allocations made by this thread since construction.
        std::size_t count() const;

    private:
        std::size_t start;
    };

    std::size_t threadAllocationCount();
}
