#pragma once

namespace platform
{
    // The JACK client library prints its errors and notes on stderr. Probing the
    // JACK device type when no JACK server runs prints about twenty lines of
    // them at every start, which say nothing to a user who does not use JACK.
    // While an object of this class lives the library's messages are dropped;
    // otherwise they reach stderr as the library prints them. Without the
    // library nothing happens. Any thread (the library calls back on its own).
    class QuietJackClient
    {
    public:
        QuietJackClient();
        ~QuietJackClient();

        QuietJackClient (const QuietJackClient&) = delete;
        QuietJackClient& operator= (const QuietJackClient&) = delete;
    };
}
