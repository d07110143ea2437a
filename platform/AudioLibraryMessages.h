#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    // The system's audio libraries print their own error lines on stderr when
    // the framework probes devices that this machine does not have (on Linux,
    // ALSA's "ALSA lib seq_hw.c:... open /dev/snd/seq failed" when there is
    // no MIDI sequencer). Those lines look like faults on a normal start.
    // Once routed, the libraries' messages are kept instead of printed, and
    // what they mean for the program is told once, in its own words, by
    // takeAudioLibraryNotes. Any thread; routing more than once does nothing.
    // With MORVADE_AUDIO_LIBRARY_MESSAGES set in the environment the
    // libraries' own lines are printed as well (for finding a device fault).
    void routeAudioLibraryMessages();

    // What the libraries could not open since the last call, one line each
    // for the console; each kind is told once per process. Any thread.
    juce::StringArray takeAudioLibraryNotes();

    // Prepares the calling thread for opening audio devices, for as long as
    // the object lives (Windows: the thread joins COM, which the device types
    // need; nothing elsewhere). A thread other than the message thread creates
    // one before it opens a device.
    class ScopedDeviceThread
    {
    public:
        ScopedDeviceThread();
        ~ScopedDeviceThread();

        ScopedDeviceThread (const ScopedDeviceThread&) = delete;
        ScopedDeviceThread& operator= (const ScopedDeviceThread&) = delete;

    private:
        bool joined = false;
    };
}
