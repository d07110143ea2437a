#pragma once

#include <functional>

namespace platform
{
    // The end of the program when its display goes away under it (the X server
    // ends, or its connection breaks).
    //
    // Left to itself, the X client library calls exit() from whichever thread
    // first meets the broken connection, and every plug-in that keeps an X
    // connection of its own meets it on its own thread at the same moment:
    // several threads then run the process's exit handlers and static
    // destructors over each other (the sanitizer build reports a double free
    // and aborts), and nothing the program keeps is saved: the session's last
    // edits, the window's place, a take being recorded.
    //
    // While an object of this class exists, the first thread to meet the
    // broken connection has the message thread run `saveWhatCanBeSaved` (once;
    // nothing there may need the display), and the process then ends with
    // `exitStatus` without running exit handlers or static destructors; every
    // other thread that meets it waits for that end.
    // Should the message thread not get there within `graceMs` (it waits on a
    // thread that now waits too), the process ends all the same.
    //
    // On Windows a program's windows cannot lose their window system while it
    // runs (the session's end reaches it as a quit request): this does nothing.
    //
    // One object at a time, made and destroyed on the message thread; it
    // starts the framework's window system if that has not started yet (whose
    // own handler would otherwise replace this one). Destroying it gives the
    // broken connection back to the handler that was there before.
    class DisplayConnectionLoss
    {
    public:
        explicit DisplayConnectionLoss (std::function<void()> saveWhatCanBeSaved);
        ~DisplayConnectionLoss();

        static constexpr int exitStatus = 1;
        static constexpr int graceMs = 10000;

    private:
        std::function<void()> save;
        void* previousHandler = nullptr;

        DisplayConnectionLoss (const DisplayConnectionLoss&) = delete;
        DisplayConnectionLoss& operator= (const DisplayConnectionLoss&) = delete;
    };
}
