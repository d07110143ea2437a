/*
 * Reads a file only when it is a regular file no larger than a given limit, without blocking on
 * anything else of that name. The path is opened non-blocking, fstat checks the kind and size on
 * the opened descriptor, and readToEnd does the reading through a read function that retries after
 * signals.
 */
#include "platform/RegularFile.h"

#include "platform/BoundedRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    FileReadResult readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
    {
        const auto path = file.getFullPathName();
        // An empty path names nothing and counts as missing.
        if (path.isEmpty())
            return FileReadResult::missing;

        // O_NONBLOCK: opening a pipe without a writer must not wait; what is not
        // a regular file is refused right after the open, before any read.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        // A missing name or a missing folder on the path counts as missing; any other error, such
        // as no permission, gives failed.
        if (fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? FileReadResult::missing : FileReadResult::failed;

        // Closes the descriptor on every return below.
        struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };

        struct stat info {};
        // The kind and size are taken from the opened descriptor, so they describe the very file
        // that is read, not whatever the path names later.
        if (::fstat (fd, &info) != 0)
            return FileReadResult::failed;
        if (S_ISDIR (info.st_mode))
            return FileReadResult::missing;
        if (! S_ISREG (info.st_mode))
            return FileReadResult::notRegular;
        // For example, with maxBytes 1024 a file of 1025 bytes is refused before any read.
        if (info.st_size < 0 || (unsigned long long) info.st_size > (unsigned long long) maxBytes)
            return FileReadResult::tooLarge;

        return readToEnd ((size_t) info.st_size, maxBytes, [fd] (char* into, size_t n) -> long
        {
            for (;;)
            {
                const auto got = ::read (fd, into, n);
                // Retries only when a signal interrupted the read; a byte count, 0 at the end of
                // the file, or any other error goes back to readToEnd.
                if (got >= 0 || errno != EINTR)
                    return (long) got;
            }
        }, out);
    }
}
