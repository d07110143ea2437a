#pragma once

namespace platform
{
    // Thread names as the system's tools show them (top, a debugger, a profiler).
    // A name says what the thread does; on Linux at most 15 bytes of it are kept.

    // Names the calling thread. It neither allocates nor waits: the audio thread
    // calls it once, on its first block. Nothing happens where the system has no
    // thread names.
    void nameCallingThread (const char* name) noexcept;

    // While it lives, the calling thread carries `name`; its own name comes back
    // afterwards. On Linux a new thread takes the name of the thread that starts
    // it, so the threads that an audio library starts inside an open of a device
    // (a sound server client's event and processing threads) carry a name that
    // says whose they are rather than the opener's. Elsewhere it does nothing.
    class ScopedThreadName
    {
    public:
        explicit ScopedThreadName (const char* name) noexcept;
        ~ScopedThreadName();

        ScopedThreadName (const ScopedThreadName&) = delete;
        ScopedThreadName& operator= (const ScopedThreadName&) = delete;

    private:
        char previous[16] {};
        bool renamed = false;
    };
}
