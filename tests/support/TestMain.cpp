// The test main: a temporary profile for this process, then JUCE's message
// thread on the main thread, then the tests.
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    juce::File makeProfileRoot()
    {
       #if JUCE_WINDOWS
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("morvade-test-" + juce::Uuid().toString());
        if (root.exists() || ! root.createDirectory().wasOk())
            std::abort();
        const auto path = root.getFullPathName();
       #else
        char pattern[] = "/tmp/morvade-test-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
            std::abort();
        const auto path = juce::String (pattern);
       #endif
        setenv ("MORVADE_PROFILE_DIR", path.toRawUTF8(), 1);
        return juce::File (path);
    }

   #if JUCE_LINUX
    // A program built as a JUCE application gets an X error handler that
    // ignores protocol errors; without one Xlib's default handler ends the
    // process. Test binaries have no application object, so they install the
    // same kind of handler: e.g. a window shown on a bare virtual X server
    // (no window manager, so no window-manager atoms) must not kill the test.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
   #endif
}

int main (int argc, char** argv)
{
    // Before anything reads the paths: they are read once per process.
    const auto root = makeProfileRoot();
    testsupport::keepOffSoundServers();
   #if JUCE_LINUX
    XSetErrorHandler (ignoreXErrors);
   #endif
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
