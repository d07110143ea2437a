#include "platform/ForkedChildren.h"

#include <fcntl.h>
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
        // The descriptors the program opens at start (the lock among them) are
        // the lowest; a plug-in host stays far below this.
        constexpr long descriptorsLookedAt = 4096;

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
            for (long fd = 3; fd < descriptorsLookedAt; ++fd)
            {
                const long flags = ::syscall (SYS_fcntl, fd, F_GETFD);
                if (flags != -1 && (flags & FD_CLOEXEC) != 0)
                    ::syscall (SYS_close, fd);
            }
        }
    }

    void releaseDescriptorsInForkedChildren()
    {
        static const bool registered = ::pthread_atfork (nullptr, nullptr, inForkedChild) == 0;
        (void) registered;
    }
}
