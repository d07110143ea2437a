// The test main: a temporary profile for this process, then JUCE's message
// thread on the main thread, then the tests.
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"

#include <X11/Xlib.h>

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

    // A program built as a JUCE application gets an X error handler that
    // ignores protocol errors; without one Xlib's default handler ends the
    // process. Test binaries have no application object, so they install the
    // same kind of handler: e.g. a window shown on a bare virtual X server
    // (no window manager, so no window-manager atoms) must not kill the test.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    // Before anything reads the paths: they are read once per process.
    const auto root = makeProfileRoot();
    testsupport::keepOffSoundServers();
    XSetErrorHandler (ignoreXErrors);
    testsupport::endForkedChildrenThatHang();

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
