#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform
{
    // One running instance per application-data folder, and a way for a second
    // start to reach it.
    //
    // The first process to take the lock file "instance.lock" in the folder is the
    // primary; it listens on the local socket "instance.sock" beside it. A later
    // start finds the lock taken and knocks on the socket, and the primary runs its
    // callback on the message thread. The lock is released by the system when a
    // process ends however it ends, so a crashed primary never blocks the next start.
    //
    // On Windows the framework's own mechanism does this (the application allows
    // no second instance, and the running one hears of a later start through
    // anotherInstanceStarted): a later start ends before it gets here, so every
    // process that asks is the primary and there is nobody to notify.
    class SingleInstance
    {
    public:
        explicit SingleInstance (juce::File folder);
        ~SingleInstance();

        // Takes the lock. True when this process is the primary: from then on
        // `onAnotherStart` runs on the message thread for every later start that
        // calls notifyPrimary, until this object is destroyed. False when another
        // process holds the lock. When the folder cannot be used at all, this
        // process counts as the primary, so that the program still starts.
        bool tryBecomePrimary (std::function<void()> onAnotherStart);

        // From a process that is not the primary: tells the primary that the
        // program was started again. Waits up to `timeoutMs` for a primary that is
        // still starting to listen; true once the primary has taken the message.
        bool notifyPrimary (int timeoutMs = 3000);

        bool isPrimary() const noexcept { return primary; }

    private:
        void listen();
        void stopListening();

        juce::File folder;
        int lockFd = -1;
        int listenFd = -1;
        int wakePipe[2] { -1, -1 };
        bool primary = false;
        bool boundToFile = false;
        std::thread listener;
        std::function<void()> callback;
        // Cleared on destruction; posted callbacks that arrive later do nothing.
        std::shared_ptr<std::atomic<bool>> alive;
    };
}
