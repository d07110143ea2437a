#include "platform/AudioLibraryMessages.h"

#include <objbase.h>

namespace platform
{
    // Windows' audio libraries print nothing on the console.
    void routeAudioLibraryMessages() {}
    juce::StringArray takeAudioLibraryNotes() { return {}; }

    // The device types (Windows Audio, DirectSound) are COM objects. The thread
    // joins the multi-threaded apartment, whose objects any thread may call,
    // as the message thread and the devices' own threads later do. It does not
    // leave it again: the devices it created outlive it.
    ScopedDeviceThread::ScopedDeviceThread()
    {
        joined = SUCCEEDED (CoInitializeEx (nullptr, COINIT_MULTITHREADED));
    }

    ScopedDeviceThread::~ScopedDeviceThread() = default;
}
