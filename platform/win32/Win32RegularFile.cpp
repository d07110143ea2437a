// Reading a kept file on Windows. Besides folders, a path may name a device
// ("CON", "NUL", "COM1" in any folder) or a named pipe; only what the system
// reports as a disk file is read.
#include "platform/RegularFile.h"

#include "platform/BoundedRead.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace platform
{
    namespace
    {
        bool isMissingError (DWORD error)
        {
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                || error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
        }
    }

    FileReadResult readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
    {
        const auto path = file.getFullPathName();
        if (path.isEmpty())
            return FileReadResult::missing;

        // A folder cannot be opened as a file; pipes and devices may have no
        // attributes at all, and the open below tells what they are.
        const auto widePath = path.toWideCharPointer();
        const DWORD attributes = GetFileAttributesW (widePath);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return FileReadResult::missing;

        // Shared for writing and deleting: a file being replaced by another
        // process's atomic write is read as it is, not refused.
        HANDLE handle = CreateFileW (widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return isMissingError (GetLastError()) ? FileReadResult::missing : FileReadResult::failed;

        struct Closer { HANDLE h; ~Closer() { CloseHandle (h); } } closer { handle };

        if (GetFileType (handle) != FILE_TYPE_DISK)
            return FileReadResult::notRegular;

        LARGE_INTEGER size {};
        if (GetFileSizeEx (handle, &size) == 0)
            return FileReadResult::failed;
        if (size.QuadPart < 0 || (unsigned long long) size.QuadPart > (unsigned long long) maxBytes)
            return FileReadResult::tooLarge;

        return readToEnd ((size_t) size.QuadPart, maxBytes, [handle] (char* into, size_t n) -> long long
        {
            DWORD got = 0;
            if (ReadFile (handle, into, (DWORD) juce::jmin<size_t> (n, 1u << 30), &got, nullptr) == 0)
                return -1;
            return (long long) got;
        }, out);
    }
}
