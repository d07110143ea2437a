// One running instance on Windows is the framework's own: the application
// object allows no second instance, so a later start hands its command line to
// the running one (whose anotherInstanceStarted runs) and ends before the
// program's initialise is called. Whoever gets this far is the only instance.
#include "platform/SingleInstance.h"

namespace platform
{
    SingleInstance::SingleInstance (juce::File folderToUse)
        : folder (std::move (folderToUse))
    {
    }

    SingleInstance::~SingleInstance() = default;

    bool SingleInstance::tryBecomePrimary (std::function<void()>)
    {
        primary = true;
        return true;
    }

    bool SingleInstance::notifyPrimary (int)
    {
        return false;
    }

    void SingleInstance::listen() {}
    void SingleInstance::stopListening() {}
}
