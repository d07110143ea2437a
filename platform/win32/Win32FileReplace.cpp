// The one-step replace on Windows. ReplaceFileW (what the framework's
// replacing uses) is no single step: Wine's moves the old file aside before the
// new one takes its name, so a kill in between leaves no file of that name at
// all, and Windows documents failures that leave the old file under another name.
// A rename over the target (MoveFileExW with MOVEFILE_REPLACE_EXISTING, no
// copy allowed, so it fails instead of copying across volumes) is one step in
// the file system; MOVEFILE_WRITE_THROUGH returns only once it is on the disk.
#include "platform/FileReplace.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace platform
{
    bool replaceFileWith (const juce::File& target, const juce::File& written)
    {
        // A reader that opened the target without sharing its deletion (a virus
        // scanner, a search indexer, an editor) blocks the rename for a moment.
        for (int attempt = 0;; ++attempt)
        {
            if (MoveFileExW (written.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
                return true;

            const DWORD error = GetLastError();
            if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION))
                return false;
            Sleep (25);
        }
    }
}
