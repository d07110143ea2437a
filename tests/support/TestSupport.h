#pragma once

#include "tests/support/Environment.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <functional>

// A test that needs a service of the machine (a JACK or PulseAudio server, the
// X server, a window manager, sox) that is not there: on a developer's machine
// it skips itself; in CI it fails, so that a service that did not start cannot
// leave CI green without the checks that need it. Ends the calling function.
#define SKIP_WITHOUT_SERVICE(why)                                                   \
    do {                                                                            \
        if (::testsupport::servicesRequired())                                      \
            FAIL() << "a service that CI must provide is missing: " << (why);      \
        else                                                                        \
            GTEST_SKIP() << (why);                                                  \
    } while (false)

namespace testsupport
{
    // The temporary profile of this test process: MORVADE_PROFILE_DIR points here,
    // so the application-data and documents folders live below it. The test main
    // creates it before the first test and removes it at exit.
    juce::File profileRoot();
    juce::File appDataRoot();    // <profile>/appdata  (its child "MORVADE" is the program's folder)
    juce::File documentsRoot();  // <profile>/documents

    // Empties the profile; a fixture's SetUp calls it so each test starts clean.
    void resetProfile();

    // A test process reaches the machine's sound servers only when a test asks
    // for one. The engine opens the default audio device, which plays into the
    // PulseAudio server's default sink and records from its default source; the
    // sound-server tests make a sink of their own the default and listen to it,
    // so any engine of a test running beside them would be heard there (and
    // would lose its stream when that sink goes). The test main calls
    // keepOffSoundServers before anything opens a device: PulseAudio clients
    // then find no server and JACK clients look for a server that does not
    // run. useSoundServer gives this process, and the programs it starts, the
    // PulseAudio server back; the JACK tests name their server themselves.
    void keepOffSoundServers();
    void useSoundServer();
    // Points JACK clients at the server the test command started (the one
    // JACK_DEFAULT_SERVER named then, or the default server).
    void useJackServer();

    // True in CI (the CI environment variable set, and not "0" or "false"):
    // there a test whose service is missing fails (SKIP_WITHOUT_SERVICE).
    bool servicesRequired();

    // Runs the message loop until `condition` holds or the time is up.
    // Returns whether the condition held.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    // Runs the message loop for this long.
    void pumpFor (int milliseconds);

    // The topmost modal component, or null.
    juce::Component* topModalComponent();

    // Presses the button with this text on the topmost modal AlertWindow.
    // Returns false when there is no such box or button.
    bool answerTopModal (const juce::String& buttonText);

    // Paths of the VST3 fixture plug-ins built with the tests.
    juce::File fixtureFolder();
    juce::File fixturePlugin (const juce::String& bundleName);   // e.g. "Test Gain"

    // The file the VST3 format knows a bundle's plug-in by: the bundle itself
    // on Linux; on Windows the framework takes the module inside the bundle.
    juce::File vst3Module (const juce::File& bundle);

    // Is an X display reachable (tests of windows skip otherwise)?
    bool hasDisplay();

    // Power of `freq` in `x` (Goertzel), normalised to the signal length.
    double tonePower (const float* x, int n, double freq, double rate);

    // Saves a picture for a person to look at, as "<build>/test-output/<name>",
    // and prints where it went. Returns the file; fails the test when it cannot
    // be written.
    juce::File writeScreenshot (const juce::Image& image, const juce::String& name);

    // Base for tests that use the profile: each starts from an empty profile.
    class ProfileTest : public ::testing::Test
    {
    protected:
        void SetUp() override { resetProfile(); }
    };
}
