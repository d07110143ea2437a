#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <functional>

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

    // Is an X display reachable (tests of windows skip otherwise)?
    bool hasDisplay();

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
