// The framework probes no JACK server on Windows, so there are no messages of
// the JACK client library to keep quiet: the object does nothing.
#include "platform/JackClientMessages.h"

namespace platform
{
    QuietJackClient::QuietJackClient() = default;
    QuietJackClient::~QuietJackClient() = default;
}
