// The framework's X11 declarations (its window system and display) come with
// its module header when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/DisplayConnectionLoss.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace platform
{
    namespace
    {
        std::atomic<std::function<void()>*> installedSave { nullptr };
        std::atomic<bool> connectionLost { false };
        std::atomic<bool> saveStarted { false };

        void say (const char* line)
        {
            // Not through stdio: another thread may hold its lock for ever now.
            [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line, std::strlen (line));
        }

        [[noreturn]] void endProcess()
        {
            // The exit handlers and static destructors would run beside threads
            // that still use what they tear down.
            ::_exit (DisplayConnectionLoss::exitStatus);
        }

        // Message thread only. A second broken connection met inside the save
        // (the save asks nothing of the display, but a framework call might)
        // ends the process at once: what was written so far stays whole, as
        // every settings file is replaced in one step.
        [[noreturn]] void saveAndEnd()
        {
            if (! saveStarted.exchange (true))
                if (auto* save = installedSave.load(); save != nullptr && *save)
                    (*save)();
            say ("MORVADE: the program ends\n");
            endProcess();
        }

        // Xlib's handler for a broken connection, on whichever thread met it,
        // for whichever display (the framework's, ours, or a plug-in's). It must
        // not return: Xlib would call exit() next.
        int onConnectionBroken (::Display*)
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();

            if (! connectionLost.exchange (true))
            {
                say ("MORVADE: the connection to the display is broken; saving what can be saved\n");
                if (mm == nullptr)
                    endProcess();
                try
                {
                    std::thread ([]
                    {
                        std::this_thread::sleep_for (std::chrono::milliseconds (DisplayConnectionLoss::graceMs));
                        say ("MORVADE: the save did not finish in time\n");
                        endProcess();
                    }).detach();
                }
                catch (...)
                {
                    // No thread to keep the time: nothing may wait, the save is skipped.
                    endProcess();
                }
                if (! onMessageThread)
                    juce::MessageManager::callAsync ([] { saveAndEnd(); });
            }

            if (onMessageThread)
                saveAndEnd();

            // Another thread: the message thread saves and ends the process.
            for (;;)
                ::pause();
        }
    }

    DisplayConnectionLoss::DisplayConnectionLoss (std::function<void()> saveWhatCanBeSaved)
        : save (std::move (saveWhatCanBeSaved))
    {
        jassert (installedSave.load() == nullptr);
        // The framework sets a handler of its own when its window system starts,
        // over whatever came before: it must have started already.
        juce::XWindowSystem::getInstance();

        installedSave = &save;
        previousHandler = reinterpret_cast<void*> (XSetIOErrorHandler (onConnectionBroken));
    }

    DisplayConnectionLoss::~DisplayConnectionLoss()
    {
        XSetIOErrorHandler (reinterpret_cast<XIOErrorHandler> (previousHandler));
        installedSave = nullptr;
    }
}
