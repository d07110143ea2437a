#include "platform/WindowEventWake.h"

// Windows keeps every message in the thread's queue until it is handled:
// nothing waits unseen.
struct platform::WindowEventWake::Watch {};

platform::WindowEventWake::WindowEventWake() = default;
platform::WindowEventWake::~WindowEventWake() = default;

bool platform::WindowEventWake::handleWaitingEvents()
{
    return false;
}
