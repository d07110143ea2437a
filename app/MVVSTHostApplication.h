#pragma once

#include "app/SyncroomDock.h"
#include "platform/DisplayConnectionLoss.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationRequest.h"
#include "platform/WindowEventWake.h"
#include "ui/RepaintFallback.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;
class MorvadeLookAndFeel;

// The program's application object: one running instance, the main window with
// its saved state, and the dock beside SYNCROOM. Message thread only.
class MVVSTHostApplication : public juce::JUCEApplication
{
    // Declared first, destroyed last: every window uses the look.
    std::unique_ptr<MorvadeLookAndFeel> lookAndFeel;
    // The framework's own instance check cannot reach a running instance on
    // Linux, so one of our own does: a later start knocks and ends.
    std::unique_ptr<platform::SingleInstance> singleInstance;
    // SIGTERM reaches the program as the system's quit request.
    std::unique_ptr<platform::TerminationRequest> terminationRequest;
    // A display that goes away ends the program after a last save.
    std::unique_ptr<platform::DisplayConnectionLoss> displayConnectionLoss;
    // Windows repaint even on a display that gives no vertical blank.
    std::unique_ptr<RepaintFallback> repaintFallback;
    // Window events already received are handled without waiting for more.
    std::unique_ptr<platform::WindowEventWake> windowEventWake;

public:
    // The main window: its content is the main component; its size follows the
    // page shown and, while docked, SYNCROOM. The window state lives in
    // "window.txt".
    class MainWindow : public juce::DocumentWindow,
                       private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name);
        // Deletes the dock, writes "window.txt", then deletes the content.
        ~MainWindow() override;

        void closeButtonPressed() override;
        void moved() override;
        void resized() override;

        // Sizes the window for the page shown and the dock state.
        void updateWindowSize();

        // Writes "window.txt" with the window's state.
        void writeWindowState();
        // Writes "window.txt" with the state the window had after its last
        // move or resize: asks nothing of the window system, which may be gone.
        void writeLastKnownWindowState();

        juce::Component::SafePointer<MainComponent> content;
        std::unique_ptr<SyncroomDock> dock;

    private:
        // Leaving the window manager's maximised state gives the window back the
        // size of the page it shows (the manager would restore an older size).
        void timerCallback() override;
        void followMaximisedState();
        bool isMaximisedNow();
        bool wasMaximised = false;
        juce::uint32 followStateUntil = 0;
        juce::uint32 reapplySizeUntil = 0;
        // The framework's state string asks the window system whether the
        // window is minimised; it is taken while the window system is there.
        juce::String lastKnownState;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MVVSTHostApplication();
    ~MVVSTHostApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    std::unique_ptr<MainWindow> mainWindow;

private:
    // Un-minimises the main window and brings it to the front with focus.
    void bringMainWindowToFront();

    // The display has gone and the program ends without taking its windows
    // down: a take being recorded is completed, the session and the window
    // state are written as a quit writes them, and the instance socket goes.
    // Asks nothing of the display. Message thread.
    void saveWithoutTheDisplay();
};
