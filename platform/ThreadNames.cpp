#include "platform/ThreadNames.h"

#include <pthread.h>

namespace platform
{
    void nameCallingThread (const char* name) noexcept
    {
        // The calling thread's own name is set by one system call (no file is
        // opened for it, unlike another thread's). A longer name is cut rather
        // than refused.
        char shortened[16] {};
        for (int i = 0; i < 15 && name[i] != 0; ++i)
            shortened[i] = name[i];
        pthread_setname_np (pthread_self(), shortened);
    }

    ScopedThreadName::ScopedThreadName (const char* name) noexcept
    {
        if (pthread_getname_np (pthread_self(), previous, sizeof (previous)) != 0)
            return;
        nameCallingThread (name);
        renamed = true;
    }

    ScopedThreadName::~ScopedThreadName()
    {
        if (renamed)
            pthread_setname_np (pthread_self(), previous);
    }
}
