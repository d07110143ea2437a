// SIGTERM arrives on the message thread as a request, once per signal, and
// only while the object exists.
#include "platform/TerminationRequest.h"
#include "tests/support/TestSupport.h"

#include <csignal>

using namespace testsupport;

TEST (TerminationRequest, EachSignalRunsTheCallbackOnTheMessageThread)
{
    int calls = 0;
    bool onMessageThread = true;
    {
        platform::TerminationRequest request ([&]
        {
            ++calls;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });

        ::raise (SIGTERM);
        EXPECT_TRUE (pumpUntil ([&] { return calls == 1; }));
        ::raise (SIGTERM);
        EXPECT_TRUE (pumpUntil ([&] { return calls == 2; }));
        EXPECT_TRUE (onMessageThread);
    }

    // Afterwards the signal's default action is back.
    struct sigaction current {};
    ::sigaction (SIGTERM, nullptr, &current);
    EXPECT_EQ (current.sa_handler, SIG_DFL);
}
