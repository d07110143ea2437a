// A second start in a process of its own: tries to become the primary for the
// folder given, and when another process is, tells it.
// Exit status: 0 delivered to the primary, 1 became the primary, 2 not delivered.
#include "platform/SingleInstance.h"

int main (int argc, char** argv)
{
    if (argc < 2)
        return 3;

    platform::SingleInstance instance { juce::File (juce::String::fromUTF8 (argv[1])) };
    if (instance.tryBecomePrimary ([] {}))
        return 1;
    return instance.notifyPrimary() ? 0 : 2;
}
