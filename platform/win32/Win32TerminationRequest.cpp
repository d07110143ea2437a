// The system's requests to end the program on Windows. A log-off or shut-down
// (WM_QUERYENDSESSION) and a close request sent to the main window reach the
// framework's windows, which turn them into the application's quit request on
// their own. Two are left:
// - taskkill (without /F) posts WM_CLOSE to EVERY top-level window of the
//   process, the framework's hidden message window too. Its default handling
//   destroys that window, and with it every message posted to the program from
//   then on (timers, asynchronous calls, the quit itself): the program would
//   freeze half-way through its shut-down. The message window's close request
//   is taken as the program's.
// - the console a program started from a command prompt is attached to:
//   Ctrl+C, Ctrl+Break and closing the console window. These arrive on a thread
//   the system creates and are handed to the message thread here.
#include "platform/TerminationRequest.h"

#include <juce_events/juce_events.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <memory>

namespace juce
{
    // The framework's hidden window that its posted messages go to.
    extern HWND juce_messageWindowHandle;
}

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

        // The message window's own procedure, while ours stands in front of it
        // (message thread only).
        HWND subclassedWindow = nullptr;
        WNDPROC frameworkProcedure = nullptr;

        LRESULT CALLBACK messageWindowProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        {
            if (message == WM_CLOSE)
            {
                std::shared_ptr<Target> target;
                {
                    const juce::SpinLock::ScopedLockType lock (currentLock);
                    target = current;
                }
                if (target != nullptr)
                    juce::MessageManager::callAsync ([target]
                    {
                        if (target->alive && target->callback)
                            target->callback();
                    });
                return 0;
            }
            return CallWindowProcW (frameworkProcedure, window, message, wParam, lParam);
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

        if (auto window = juce::juce_messageWindowHandle; window != nullptr && subclassedWindow == nullptr)
        {
            frameworkProcedure = (WNDPROC) GetWindowLongPtrW (window, GWLP_WNDPROC);
            if (frameworkProcedure != nullptr)
            {
                SetWindowLongPtrW (window, GWLP_WNDPROC, (LONG_PTR) messageWindowProcedure);
                subclassedWindow = window;
            }
        }
    }

    TerminationRequest::~TerminationRequest()
    {
        SetConsoleCtrlHandler (onConsoleEvent, FALSE);

        if (subclassedWindow != nullptr)
        {
            if (IsWindow (subclassedWindow))
                SetWindowLongPtrW (subclassedWindow, GWLP_WNDPROC, (LONG_PTR) frameworkProcedure);
            subclassedWindow = nullptr;
            frameworkProcedure = nullptr;
        }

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
