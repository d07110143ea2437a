/*
 * Replaces the global operator new and delete so that every heap allocation made through them adds
 * one to the calling thread's counter, while frees leave it untouched. Plain and nothrow forms
 * allocate with malloc and release with free. Aligned forms go through alignedMalloc and
 * alignedFree. AllocationCounter records the counter when it is made, and count subtracts that, so
 * a scope sees only its own thread's allocations since then.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
 #include <malloc.h>
#endif

namespace
{
    // Kept per thread, so allocations on other threads never show in a counter, and it only ever
    // grows.
    thread_local std::size_t allocations = 0;

    // The Windows C runtime has no aligned_alloc: its aligned blocks come from
    // _aligned_malloc and must go back through _aligned_free.
    void* alignedMalloc (std::size_t align, std::size_t size)
    {
       #ifdef _WIN32
        return _aligned_malloc (size, align);
       #else
        return std::aligned_alloc (align, size);
       #endif
    }

    void alignedFree (void* p) noexcept
    {
       #ifdef _WIN32
        _aligned_free (p);
       #else
        std::free (p);
       #endif
    }

    void* countedAlloc (std::size_t size)
    {
        ++allocations;
        // malloc(0) may return null, which would be taken for failure and throw; one byte gives a
        // distinct pointer.
        if (size == 0)
            size = 1;
        if (void* p = std::malloc (size))
            return p;
        throw std::bad_alloc();
    }

    void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
    {
        ++allocations;
        const auto a = static_cast<std::size_t> (align);
        if (size == 0)
            size = a;
        // aligned_alloc wants the size to be a multiple of the alignment: 10 bytes at alignment 16
        // becomes 16, and 40 becomes 48.
        size = (size + a - 1) / a * a;
        if (void* p = alignedMalloc (a, size))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
// The nothrow forms still count the attempt, and turn bad_alloc into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return countedAlloc (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return countedAlloc (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { alignedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { alignedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { alignedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { alignedFree (p); }

namespace testsupport
{
    std::size_t threadAllocationCount() { return allocations; }
    AllocationCounter::AllocationCounter() : start (allocations) {}
    AllocationCounter::~AllocationCounter() = default;
    // A counter made when the count was 5, read when it is 8, gives 3.
    std::size_t AllocationCounter::count() const { return allocations - start; }
}
