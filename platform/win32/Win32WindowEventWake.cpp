#include "platform/WindowEventWake.h"

// Windows keeps every message in the thread's queue until it is handled:
// nothing waits unseen.
bool platform::WindowEventWake::wakeIfEventsWait()
{
    return false;
}
