#pragma once

// POSIX only: Windows has no file-size limit.
#include <csignal>
#include <sys/resource.h>

namespace testsupport
{
    // A file-size limit (RLIMIT_FSIZE) stands in for a full disk: an empty
    // file is still made, a write past the limit stores what fits and returns
    // a short count or fails. SIGXFSZ is ignored meanwhile so the write fails
    // instead of the process ending. The previous limit and handler come back
    // when this goes.
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &saved);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limited { bytes, saved.rlim_max };
            setrlimit (RLIMIT_FSIZE, &limited);
        }
        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }
        rlimit saved {};
        void (*previousHandler) (int) = nullptr;
    };
}
