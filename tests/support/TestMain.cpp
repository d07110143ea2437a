// The test main: a temporary profile for this process, then JUCE's message
// thread on the main thread, then the tests.
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>

#if JUCE_WINDOWS
 #include <process.h>
 #include <windows.h>
#endif

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    juce::File makeProfileRoot()
    {
       #if JUCE_WINDOWS
        // The process id makes the name unique among the test programs that
        // run at once (CTest starts many within the same millisecond, and a
        // random name seeded from the clock may repeat); the random part keeps
        // a folder that an ended run left behind from being taken over.
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        juce::File root;
        for (int attempt = 0; attempt < 8 && root == juce::File(); ++attempt)
        {
            const auto candidate = temp.getChildFile ("morvade-test-" + juce::String (_getpid())
                                                      + "-" + juce::Uuid().toString().substring (0, 12));
            if (! candidate.exists() && candidate.createDirectory().wasOk())
                root = candidate;
        }
        if (root == juce::File())
        {
            std::fprintf (stderr, "test main: no temporary profile could be made in %s\n",
                          temp.getFullPathName().toRawUTF8());
            std::abort();
        }
        const auto path = root.getFullPathName();
       #else
        char pattern[] = "/tmp/morvade-test-XXXXXX";
        if (mkdtemp (pattern) == nullptr)
        {
            std::perror ("test main: no temporary profile could be made in /tmp");
            std::abort();
        }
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

   #if JUCE_WINDOWS
    // The results are out and the profile is gone: the process ends here, in
    // one step. Under Wine a normal exit runs the Linux libraries' own
    // teardown (the software OpenGL driver's compiler among them) after the
    // Wine server has taken the process for ended, and the server kills it if
    // that teardown takes longer than a second, as it does on a busy machine:
    // the test runner then sees a passed test die of SIGKILL. Nothing of this
    // process is left to flush but the standard streams.
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    TerminateProcess (GetCurrentProcess(), (UINT) result);
   #endif
    return result;
}
