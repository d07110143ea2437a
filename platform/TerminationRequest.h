#pragma once

#include <functional>

namespace platform
{
    // The system's request to end the program (SIGTERM, as sent at log-out,
    // system shut-down or by `kill`), delivered on the message thread so that the
    // program can quit the orderly way and save what it keeps.
    //
    // On Windows the framework's windows already turn log-off, shut-down and a
    // close request into the application's quit request; this covers the
    // console's Ctrl+C, Ctrl+Break and close, and a close request that reaches
    // the framework's hidden message window (taskkill sends one to every window).
    //
    // While an object exists, each request runs its callback once on the message
    // thread; the signal itself only writes a byte to a pipe. One object at a
    // time; on destruction the signal's default action comes back.
    class TerminationRequest
    {
    public:
        explicit TerminationRequest (std::function<void()> onRequest);
        ~TerminationRequest();

    private:
        std::function<void()> callback;
        int pipeFds[2] { -1, -1 };
    };
}
