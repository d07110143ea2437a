#include "platform/DisplayConnectionLoss.h"

// Windows keeps a program's windows for as long as it runs; the end of the
// user's session reaches it as a quit request, which the framework handles.
namespace platform
{
    DisplayConnectionLoss::DisplayConnectionLoss (std::function<void()> saveWhatCanBeSaved)
        : save (std::move (saveWhatCanBeSaved))
    {
    }

    DisplayConnectionLoss::~DisplayConnectionLoss() = default;
}
