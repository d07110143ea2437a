#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    FileReadResult readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
    {
        const auto path = file.getFullPathName();
        if (path.isEmpty())
            return FileReadResult::missing;

        // O_NONBLOCK: opening a pipe without a writer must not wait; what is not
        // a regular file is refused right after the open, before any read.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? FileReadResult::missing : FileReadResult::failed;

        struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };

        struct stat info {};
        if (::fstat (fd, &info) != 0)
            return FileReadResult::failed;
        if (S_ISDIR (info.st_mode))
            return FileReadResult::missing;
        if (! S_ISREG (info.st_mode))
            return FileReadResult::notRegular;
        if (info.st_size < 0 || (unsigned long long) info.st_size > (unsigned long long) maxBytes)
            return FileReadResult::tooLarge;

        // The file may grow or shrink while it is read; what is there up to the
        // limit counts.
        juce::MemoryBlock bytes ((size_t) info.st_size + 1);
        size_t filled = 0;
        for (;;)
        {
            if (filled == bytes.getSize())
            {
                if (bytes.getSize() > maxBytes)
                    return FileReadResult::tooLarge;
                bytes.setSize (juce::jmin (maxBytes + 1, bytes.getSize() * 2 + 4096));
            }

            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return FileReadResult::failed;
            }
            if (n == 0)
                break;
            filled += (size_t) n;
        }

        if (filled > maxBytes)
            return FileReadResult::tooLarge;
        bytes.setSize (filled);
        out = std::move (bytes);
        return FileReadResult::ok;
    }
}
