/*
 * Keeps ALSA's error messages from reaching stderr and turns a failed MIDI sequencer open into a
 * single console note. routeAudioLibraryMessages installs keepMessage as ALSA's handler once.
 * keepMessage may echo each line and, under the lock, raises noSequencer, which
 * takeAudioLibraryNotes then reads under the same lock.
 */
#include "platform/AudioLibraryMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform
{
    namespace
    {
        // Guards both sequencer flags, which keepMessage and takeAudioLibraryNotes touch from any
        // thread.
        std::mutex lock;
        bool noSequencer = false;       // a MIDI sequencer could not be opened
        bool noSequencerTold = false;
        bool echo = false;

        void keepMessage (const char* file, int line, const char* function, int error, const char* format, ...)
        {
            char text[512];
            va_list args;
            va_start (args, format);
            // Longer messages are cut to 511 characters.
            std::vsnprintf (text, sizeof (text), format, args);
            va_end (args);

            if (echo)
                std::fprintf (stderr, "ALSA lib %s:%d:(%s) %s%s%s\n", file != nullptr ? file : "", line,
                              function != nullptr ? function : "", text, error != 0 ? ": " : "",
                              error != 0 ? snd_strerror (error) : "");

            const std::lock_guard<std::mutex> guard (lock);
            const juce::String where (file != nullptr ? file : "");
            // Matches a report from a source file such as seq_hw.c, or any message that names the
            // sequencer device.
            if (where.startsWith ("seq") || juce::String (text).contains ("/dev/snd/seq"))
                noSequencer = true;
        }
    }

    void routeAudioLibraryMessages()
    {
        static std::once_flag once;
        std::call_once (once, []
        {
            // Set before the handler is installed, so every message sees its final value.
            echo = std::getenv ("MORVADE_AUDIO_LIBRARY_MESSAGES") != nullptr;
            snd_lib_error_set_handler (keepMessage);
        });
    }

    juce::StringArray takeAudioLibraryNotes()
    {
        const std::lock_guard<std::mutex> guard (lock);
        juce::StringArray notes;
        if (noSequencer && ! noSequencerTold)
        {
            noSequencerTold = true;
            notes.add ("MORVADE: this system has no MIDI sequencer (/dev/snd/seq), so no MIDI device is offered; "
                       "the on-screen keyboard and the MIDI switch still play");
        }
        return notes;
    }

    ScopedDeviceThread::ScopedDeviceThread() = default;
    ScopedDeviceThread::~ScopedDeviceThread() = default;
}
