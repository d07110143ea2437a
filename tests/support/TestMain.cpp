// The test main: a temporary profile for this process, then JUCE's message
// thread on the main thread, then the tests.
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
    juce::File makeProfileRoot()
    {
        char pattern[] = "/tmp/morvade-test-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort();
        setenv ("MORVADE_PROFILE_DIR", pattern, 1);
        return juce::File (pattern);
    }
}

int main (int argc, char** argv)
{
    // Before anything reads the paths: they are read once per process.
    const auto root = makeProfileRoot();

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testsupport::resetProfile();
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    root.deleteRecursively();
    return result;
}
