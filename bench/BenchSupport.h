// What the benchmarks that start the program in a process of their own share:
// where the fixture plug-ins are, a fresh profile for the run and the child
// process with its stdout on a pipe.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace benchsupport
{
    inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    inline juce::File fixtureFolder()
    {
        // The fixtures sit in <build>/fixture-vst3; the benchmark in <build>/bench.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
            .getParentDirectory().getParentDirectory().getChildFile ("fixture-vst3");
    }

    // Checks what a run of the program needs (an X display, the fixture
    // plug-ins), then makes a fresh profile folder "/tmp/morvade-bench-<name>-…"
    // and points the program at it. Says why on stdout and gives nothing when
    // the run cannot go ahead.
    inline std::optional<juce::File> enterFreshProfile (const char* benchName)
    {
        if (std::getenv ("DISPLAY") == nullptr)
        {
            std::printf ("%s: needs an X display (run it under xvfb-run)\n", benchName);
            return std::nullopt;
        }
        if (! fixtureFolder().isDirectory())
        {
            std::printf ("%s: the fixture plug-ins are missing (%s); build with the tests\n",
                         benchName, fixtureFolder().getFullPathName().toRawUTF8());
            return std::nullopt;
        }

        std::string pattern = "/tmp/morvade-" + juce::String (benchName).replaceCharacter ('_', '-').toStdString() + "-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
            return std::nullopt;
        setenv ("MORVADE_PROFILE_DIR", pattern.c_str(), 1);
        return juce::File (pattern);
    }

    // Starts "<self> --child" with its stdout on a pipe; gives its pid and the
    // pipe's reading end. spawnedAtMs, where given, is the time just before
    // the spawn.
    inline bool spawnChild (const char* self, pid_t& pid, int& readEnd, double* spawnedAtMs = nullptr)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[0]);

        char* argv[] = { const_cast<char*> (self), const_cast<char*> ("--child"), nullptr };
        if (spawnedAtMs != nullptr)
            *spawnedAtMs = nowMs();
        const bool spawned = posix_spawn (&pid, self, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);
        if (! spawned)
        {
            close (fds[0]);
            return false;
        }
        readEnd = fds[0];
        return true;
    }
}
