/*
 * Helpers shared by the tests: profile folders under an override root, saving and restoring the
 * sound-server environment variables, driving the JUCE message loop, answering modal boxes,
 * fixture plug-in paths, a Goertzel tone measure, screenshots and checks of the environment.
 * keepOffSoundServers has to run before the others that touch the environment: it keeps the run's
 * PULSE_SERVER and JACK_DEFAULT_SERVER in function-local statics and only then overwrites them.
 * useSoundServer and useJackServer restore from those statics. pumpUntil and pumpFor run the
 * message loop on the calling thread, and answerTopModal builds on both.
 */
#include "tests/support/TestSupport.h"

#include "platform/PlatformPaths.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace testsupport
{
    // The two folders are fixed children of the override root, so they move with it.
    juce::File profileRoot()   { return platform::profileOverrideRoot(); }
    juce::File appDataRoot()   { return profileRoot().getChildFile ("appdata"); }
    juce::File documentsRoot() { return profileRoot().getChildFile ("documents"); }

    namespace
    {
        // PULSE_SERVER as the test command set it; empty when it set none.
        juce::String& pulseServerOfTheRun()
        {
            // A function-local static is built on first use, so no order of static initialisation
            // between source files matters.
            static juce::String server;
            return server;
        }

        // JACK_DEFAULT_SERVER as the test command set it; empty when it set none.
        juce::String& jackServerOfTheRun()
        {
            static juce::String server;
            return server;
        }
    }

    void keepOffSoundServers()
    {
        // Reads the variables before overwriting them, so a second call would record the addresses
        // set below as the run's own servers.
        if (const char* server = std::getenv ("PULSE_SERVER"))
            pulseServerOfTheRun() = juce::String::fromUTF8 (server);
        if (const char* server = std::getenv ("JACK_DEFAULT_SERVER"))
            jackServerOfTheRun() = juce::String::fromUTF8 (server);
        // A server address that names nothing: clients fail at once, and an
        // address of their own keeps them from starting a server.
        ::setenv ("PULSE_SERVER", "unix:/nonexistent/morvade-tests-without-pulseaudio", 1);
        ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
    }

    void useSoundServer()
    {
        // Empty means the test command set no address, so the variable is removed instead of being
        // set to an empty value.
        if (pulseServerOfTheRun().isNotEmpty())
            ::setenv ("PULSE_SERVER", pulseServerOfTheRun().toRawUTF8(), 1);
        else
            ::unsetenv ("PULSE_SERVER");
    }

    void useJackServer()
    {
        if (jackServerOfTheRun().isNotEmpty())
            ::setenv ("JACK_DEFAULT_SERVER", jackServerOfTheRun().toRawUTF8(), 1);
        else
            ::unsetenv ("JACK_DEFAULT_SERVER");
    }

    void resetProfile()
    {
        auto root = profileRoot();
        // In a debug build this stops before anything is deleted when the override root is a
        // default juce::File. Release builds skip the check.
        jassert (root != juce::File());
        // The root is deleted and recreated first, then both subfolders, so every test finds them
        // existing and empty.
        root.deleteRecursively();
        root.createDirectory();
        appDataRoot().createDirectory();
        documentsRoot().createDirectory();
    }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        // Deadline in high-resolution milliseconds, for example now + 2000 when answerTopModal
        // waits.
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        auto* mm = juce::MessageManager::getInstance();
        while (! condition())
        {
            // After the deadline the condition is asked once more, so one that came true during
            // the last dispatch still counts as held.
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return condition();
            // Dispatches for about 5 ms at a time, so the condition is checked roughly every 5 ms.
            mm->runDispatchLoopUntil (5);
        }
        return true;
    }

    void pumpFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::Component* topModalComponent()
    {
        // Index 0 is the most recently entered modal component, which is the topmost one.
        return juce::ModalComponentManager::getInstance()->getModalComponent (0);
    }

    bool answerTopModal (const juce::String& buttonText)
    {
        auto* top = topModalComponent();
        if (top == nullptr)
            return false;

        // Held in a std::function so that the lambda can call itself. The search is depth-first in
        // child order and includes the top component itself, so the first matching button found
        // wins.
        std::function<juce::Button* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Button*
        {
            if (auto* b = dynamic_cast<juce::Button*> (&c))
                if (b->getButtonText() == buttonText)
                    return b;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };

        if (auto* button = find (*top))
        {
            // The answer reaches the box's callback when its modal state ends,
            // after which a box of the framework's deletes itself: waited for
            // (within bounds), as a loaded machine can take longer than a moment.
            juce::Component::SafePointer<juce::Component> box (top);
            button->triggerClick();
            // The result of pumpUntil is not checked, so the function returns true once a button
            // was clicked, whether or not the box went within 2000 ms.
            pumpUntil ([&] { return box == nullptr; }, 2000);
            // A short extra pump lets messages posted by the callback run before the caller goes
            // on.
            pumpFor (20);
            return true;
        }
        return false;
    }

    juce::File fixtureFolder() { return juce::File (MORVADE_FIXTURE_DIR); }

    juce::File fixturePlugin (const juce::String& bundleName)
    {
        return fixtureFolder().getChildFile (bundleName + ".vst3");
    }

    juce::File vst3Module (const juce::File& bundle)
    {
       #if JUCE_WINDOWS
        // Builds <bundle>/Contents/x86_64-win/<bundle file name>.
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
       #else
        return bundle;
       #endif
    }

    double tonePower (const float* x, int n, double freq, double rate)
    {
        // Goertzel: w is the angular frequency per sample. For 1000 Hz at 48000 Hz, w ≈ 0.1309 and
        // c ≈ 1.983.
        const double w = 2.0 * juce::MathConstants<double>::pi * freq / rate;
        const double c = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared magnitude divided by n², so a sine of amplitude 1 sitting exactly on freq gives
        // about 0.25. n must be positive.
        return (s1 * s1 + s2 * s2 - c * s1 * s2) / ((double) n * n);
    }

    juce::File writeScreenshot (const juce::Image& image, const juce::String& name)
    {
        const auto png = juce::File (MORVADE_TEST_OUTPUT_DIR).getChildFile (name);
        png.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so the old one is deleted first.
        png.deleteFile();
        {
            // The stream lives in its own scope, so it is flushed and closed before the path is
            // printed and returned. EXPECT_TRUE does not stop the test.
            juce::FileOutputStream out (png);
            EXPECT_TRUE (out.openedOk()) << png.getFullPathName();
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
        std::cout << "screenshot: " << png.getFullPathName() << std::endl;
        return png;
    }

    bool servicesRequired()
    {
        const juce::String ci (std::getenv ("CI"));
        // "true" or "1" gives true. Unset, empty, "0", "false" or "FALSE" gives false.
        return ci.isNotEmpty() && ci != "0" && ! ci.equalsIgnoreCase ("false");
    }

    bool hasDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        // Only checks that DISPLAY is set and not empty; no connection to the X server is tried.
        return display != nullptr && *display != 0;
    }
}
