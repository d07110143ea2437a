// The system's requests to end the program on Windows. A log-off or shut-down
// (WM_QUERYENDSESSION) and a close request sent to the main window (as
// taskkill sends it) reach the framework's windows, which turn them into the
// application's quit request on their own. What is left is the console a
// program started from a command prompt is attached to: Ctrl+C, Ctrl+Break and
// closing the console window. These arrive on a thread the system creates and
// are handed to the message thread here.
#include "platform/TerminationRequest.h"

#include <juce_events/juce_events.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <memory>

namespace platform
{
    namespace
    {
        // The request's target, kept alive by the posted calls that still
        // carry it; cleared when the object goes.
        struct Target
        {
            std::atomic<bool> alive { true };
            std::function<void()> callback;
            HANDLE finished = CreateEventW (nullptr, TRUE, FALSE, nullptr);
            ~Target() { if (finished != nullptr) CloseHandle (finished); }
        };

        std::shared_ptr<Target> current;
        juce::SpinLock currentLock;

        // The system ends the process a few seconds after a console close once
        // this handler returns; the handler waits (at most that long) for the
        // program to have quit its orderly way.
        constexpr DWORD closeGraceMs = 4500;

        BOOL WINAPI onConsoleEvent (DWORD event)
        {
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
                return FALSE;

            std::shared_ptr<Target> target;
            {
                const juce::SpinLock::ScopedLockType lock (currentLock);
                target = current;
            }
            if (target == nullptr)
                return FALSE;

            juce::MessageManager::callAsync ([target]
            {
                if (target->alive && target->callback)
                    target->callback();
            });

            if (event == CTRL_CLOSE_EVENT && target->finished != nullptr)
                WaitForSingleObject (target->finished, closeGraceMs);
            return TRUE;
        }
    }

    TerminationRequest::TerminationRequest (std::function<void()> onRequest)
        : callback (std::move (onRequest))
    {
        auto target = std::make_shared<Target>();
        target->callback = callback;
        {
            const juce::SpinLock::ScopedLockType lock (currentLock);
            jassert (current == nullptr);
            current = target;
        }
        SetConsoleCtrlHandler (onConsoleEvent, TRUE);
    }

    TerminationRequest::~TerminationRequest()
    {
        SetConsoleCtrlHandler (onConsoleEvent, FALSE);

        std::shared_ptr<Target> target;
        {
            const juce::SpinLock::ScopedLockType lock (currentLock);
            target = std::move (current);
            current = nullptr;
        }
        if (target != nullptr)
        {
            target->alive = false;
            if (target->finished != nullptr)
                SetEvent (target->finished);
        }
    }
}
