#pragma once

// The tests set and clear environment variables with the POSIX calls; the
// Windows C runtime has only _putenv_s, so the same calls are given there.
// On Windows an empty value removes a variable, and the runtime's getenv sees
// the change at once.
#ifdef _WIN32
 #include <cstdlib>

inline int setenv (const char* name, const char* value, int overwrite)
{
    if (overwrite == 0 && std::getenv (name) != nullptr)
        return 0;
    return _putenv_s (name, value);
}

inline int unsetenv (const char* name)
{
    return _putenv_s (name, "");
}
#endif
