#include "platform/ForkedChildren.h"

#include <atomic>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define MORVADE_SANITIZED_BUILD 1
#else
 #define MORVADE_SANITIZED_BUILD 0
#endif

namespace platform
{
    namespace
    {
        // A fixed table of lock-free atomics: the child reads it after a fork
        // that may have come while another thread was changing it, and may
        // neither lock nor allocate. The program names its lock and its
        // instance socket, a few more while a second instance looks.
        constexpr int maxDescriptors = 16;
        std::atomic<int> descriptorsToClose[maxDescriptors] = {
            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
        };
        static_assert (std::atomic<int>::is_always_lock_free);

        void inForkedChild()
        {
           #if MORVADE_SANITIZED_BUILD
            // Kept through a successful exec too: a helper still running after
            // half a minute ends as well, which a build made for the tests can
            // bear.
            ::alarm (30);
           #endif
            // Raw system calls: the sanitizers' wrappers of these take locks
            // that another thread may have held at the fork.
            for (auto& slot : descriptorsToClose)
                if (const int fd = slot.load(); fd >= 0)
                    ::syscall (SYS_close, fd);
        }

        void installHandler()
        {
            static const bool registered = ::pthread_atfork (nullptr, nullptr, inForkedChild) == 0;
            (void) registered;
        }
    }

    void releaseDescriptorsInForkedChildren()
    {
        installHandler();
    }

    bool closeInForkedChildren (int fd)
    {
        if (fd < 0)
            return false;
        installHandler();
        for (auto& slot : descriptorsToClose)
        {
            int expected = -1;
            if (slot.compare_exchange_strong (expected, fd))
                return true;
        }
        return false;
    }

    void stopClosingInForkedChildren (int fd)
    {
        if (fd < 0)
            return;
        for (auto& slot : descriptorsToClose)
        {
            int expected = fd;
            if (slot.compare_exchange_strong (expected, -1))
                return;
        }
    }
}
