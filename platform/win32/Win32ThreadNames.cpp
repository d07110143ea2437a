// Windows threads take no name from the thread that starts them, so a scoped
// name has nothing to hand on. A thread's own name is its description, set
// through the system call that Windows 10 (1607) added; it is looked up, so
// the program still starts on a system without it.
#include "platform/ThreadNames.h"

#include <windows.h>

namespace platform
{
    void nameCallingThread (const char* name) noexcept
    {
        using SetDescription = HRESULT (WINAPI*) (HANDLE, PCWSTR);
        // Looked up on each call (a thread names itself once), so that no
        // first-use guard can make the audio thread wait.
        auto* kernel = GetModuleHandleW (L"kernel32.dll");
        if (kernel == nullptr)
            return;
        const auto setDescription = reinterpret_cast<SetDescription> (reinterpret_cast<void*> (GetProcAddress (kernel, "SetThreadDescription")));
        if (setDescription == nullptr)
            return;

        // The program's thread names are ASCII.
        wchar_t wide[64] {};
        for (int i = 0; i < 63 && name[i] != 0; ++i)
            wide[i] = (wchar_t) (unsigned char) name[i];
        setDescription (GetCurrentThread(), wide);
    }

    ScopedThreadName::ScopedThreadName (const char*) noexcept {}
    ScopedThreadName::~ScopedThreadName() = default;
}
