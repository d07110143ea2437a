#include "app/MVVSTHostApplication.h"

#include "app/WindowSizing.h"
#include "engine/DeviceOpening.h"
#include "platform/DisplayCheck.h"
#include "platform/ForkedChildren.h"
#include "platform/AudioLibraryMessages.h"
#include "platform/WindowSystem.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "ui/FrameworkTexts.h"
#include "ui/MainComponent.h"
#include "ui/MorvadeLookAndFeel.h"

#include <cstdio>

namespace
{
    juce::File windowStateFile() { return getAppDataFile ("window.txt"); }
}

//==============================================================================
MVVSTHostApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            false)
{
    // Not on the desktop yet: on X11 the framework maps a window that is on
    // the desktop whenever it switches its title bar or its resizability (it
    // makes a new native window and brings it to the front), which would show
    // an empty window at the screen's corner while the main component is
    // built. initialise puts the window on the desktop once it has its
    // content, its size and its place.
    setUsingNativeTitleBar (true);
}

MVVSTHostApplication::MainWindow::~MainWindow()
{
    dock.reset();

    writeWindowState();

    // The main component (and with it the engine) goes while the window is still
    // whole, and without calling back into a window that is being taken apart.
    if (content != nullptr)
    {
        content->onLayoutChanged = nullptr;
        content->onDockModeChanged = nullptr;
        content->onDockOverlapChanged = nullptr;
    }
    clearContentComponent();
}

void MVVSTHostApplication::MainWindow::writeWindowState()
{
    textfile::writeAtomically (windowStateFile(), getWindowStateAsString());
}

void MVVSTHostApplication::MainWindow::writeLastKnownWindowState()
{
    if (lastKnownState.isNotEmpty())
        textfile::writeAtomically (windowStateFile(), lastKnownState);
}

void MVVSTHostApplication::MainWindow::closeButtonPressed()
{
    // A dialog still works on the engine; closing the window under it would
    // tear the engine down beneath it. It comes to the front instead, as a
    // click elsewhere in the window would bring it. Call-out boxes hold nothing
    // to finish: the quit dismisses them before the engine goes, so one close
    // request quits with them open as without them.
    auto* modals = juce::ModalComponentManager::getInstance();
    bool onlyCallOuts = true;
    for (int i = 0; i < modals->getNumModalComponents(); ++i)
        if (dynamic_cast<juce::CallOutBox*> (modals->getModalComponent (i)) == nullptr)
            onlyCallOuts = false;
    if (! onlyCallOuts)
    {
        modals->bringModalComponentsToFront (true);
        return;
    }

    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void MVVSTHostApplication::MainWindow::moved()
{
    juce::DocumentWindow::moved();
    lastKnownState = getWindowStateAsString();
}

void MVVSTHostApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    lastKnownState = getWindowStateAsString();
    // The manager's state and its resize reach us in either order: the state
    // is looked at for a while after each resize, and all the time while the
    // window is maximised.
    followStateUntil = juce::Time::getMillisecondCounter() + 2000;
    followMaximisedState();
    if (! isTimerRunning())
        startTimer (100);
}

void MVVSTHostApplication::MainWindow::timerCallback()
{
    followMaximisedState();
    const auto now = juce::Time::getMillisecondCounter();
    if (! wasMaximised && now > followStateUntil && now > reapplySizeUntil)
        stopTimer();
}

bool MVVSTHostApplication::MainWindow::isMaximisedNow()
{
    auto* peer = getPeer();
    return peer != nullptr
        && platform::WindowSystem::getNative().isMaximised (
               (platform::WindowHandle) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle()));
}

void MVVSTHostApplication::MainWindow::followMaximisedState()
{
    const bool maximised = isMaximisedNow();
    const auto now = juce::Time::getMillisecondCounter();
    // The manager's own restore of the old size can come after the state has
    // changed and after our size was applied: for a while the page's size is
    // applied again at each look (it changes nothing once it holds).
    if (wasMaximised && ! maximised)
        reapplySizeUntil = now + 1500;
    if (! maximised && now < reapplySizeUntil)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (safe != nullptr)
                safe->updateWindowSize();
        });
    wasMaximised = maximised;
}

void MVVSTHostApplication::MainWindow::updateWindowSize()
{
    if (content == nullptr)
        return;
    auto& main = *content;

    windowsizing::Inputs in;
    in.page = main.currentPage;
    in.preferredWidth = main.getPreferredWidth();
    in.preferredHeight = main.getPreferredHeight();
    in.docked = dock != nullptr && dock->isDocked();
    in.dockedWidth = in.docked && in.page != 0 ? dock->getDockedWidth() : -1;
    // Docked on a wide page without a width the dock could measure just now:
    // the window keeps its width rather than taking the page's own for a
    // moment; the dock measures again and calls back.
    if (in.docked && in.page != 0 && in.dockedWidth < 0)
        in.dockedWidth = main.getWidth();
    in.windowBounds = getScreenBounds();
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            in.frameRight = frame->getRight();
            in.frameLeft = frame->getLeft();
        }
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (in.windowBounds))
        in.displayUserArea = display->userArea;
    in.contentWidth = main.getWidth();
    in.contentHeight = main.getHeight();
    in.contentBorder = getContentComponentBorder();

    const auto bounds = windowsizing::newWindowBounds (in);

    // While docked the dock places the window, and its request may not have
    // reached the window (nor the framework's bounds) yet: the size goes
    // through the dock, at the place the dock asked for.
    if (in.docked)
    {
        const int width = bounds ? bounds->getWidth() - in.contentBorder.getLeftAndRight() : in.contentWidth;
        if (dock->sizeMainWindow (width, in.contentBorder))
            return;
    }

    if (bounds)
        setBounds (*bounds);
}

//==============================================================================
MVVSTHostApplication::MVVSTHostApplication() = default;

MVVSTHostApplication::~MVVSTHostApplication()
{
    mainWindow = nullptr;
    if (lookAndFeel != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String MVVSTHostApplication::getApplicationName()    { return "MORVADE"; }
const juce::String MVVSTHostApplication::getApplicationVersion() { return "1.3.0"; }

bool MVVSTHostApplication::moreThanOneInstanceAllowed()
{
   #if JUCE_LINUX
    // The framework's check would end a second start without telling the first
    // one; initialise does it instead.
    return true;
   #else
    return false;
   #endif
}

void MVVSTHostApplication::initialise (const juce::String&)
{
    // Before anything forks: a helper's child must not keep the lock below.
    platform::releaseDescriptorsInForkedChildren();

    // Without a display the framework would fail inside the first window it
    // makes: say what is missing and end before anything else starts.
    const auto missingDisplay = platform::describeMissingDisplay();
    if (missingDisplay.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", missingDisplay.toRawUTF8());
        std::fflush (stderr);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // One running instance: a later start wakes the running one and ends
    // before it opens any window.
    auto folder = getAppDataFolder();
    folder.createDirectory();
    singleInstance = std::make_unique<platform::SingleInstance> (folder);
    if (! singleInstance->tryBecomePrimary ([this] { bringMainWindowToFront(); }))
    {
        singleInstance->notifyPrimary();
        singleInstance = nullptr;
        quit();
        return;
    }
    terminationRequest = std::make_unique<platform::TerminationRequest> ([this] { systemRequestedQuit(); });
    displayConnectionLoss = std::make_unique<platform::DisplayConnectionLoss> ([this] { saveWithoutTheDisplay(); });
    repaintFallback = std::make_unique<RepaintFallback>();
    windowEventWake = std::make_unique<platform::WindowEventWake>();

    // Before any window exists: the framework's own dialogs speak Japanese too.
    frameworktexts::install();

    // Before any window exists: the framework asks the default look for every
    // colour and typeface.
    lookAndFeel = std::make_unique<MorvadeLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    auto window = std::make_unique<MainWindow> (getApplicationName());
    auto* w = window.get();

    // The device opens while the window is built and shown (a sound server's
    // device can take seconds to start).
    auto* main = new MainComponent (AudioEngine::DeviceStart::inBackground);
    // Which device the program plays on, and what it could not open, once a
    // start, when the engine has taken the device.
    main->engine.onDeviceOpened = [engine = &main->engine]
    {
        std::printf ("%s\n", deviceopening::describeOpenDevice (engine->deviceManager).toRawUTF8());
        for (auto& note : platform::takeAudioLibraryNotes())
            std::printf ("%s\n", note.toRawUTF8());
        std::fflush (stdout);
    };
    window->setContentOwned (main, false);
    window->content = main;

    window->setResizable (true, true);
    window->setResizeLimits (windowsizing::compactWidth, 480, 0x3fffffff, 0x3fffffff);

    main->onLayoutChanged = [w] { w->updateWindowSize(); };

    std::optional<int> mainDisplayHeight;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        mainDisplayHeight = display->userArea.getHeight();
    window->centreWithSize (windowsizing::compactWidth, windowsizing::initialContentHeight (mainDisplayHeight));

    // The native window is made now, hidden: the saved state below is read
    // against it, and it is mapped only when shown.
    window->addToDesktop();

    juce::String savedState;
    if (textfile::readTrimmed (windowStateFile(), savedState))
    {
        juce::Array<juce::Rectangle<int>> displayAreas;
        for (auto& display : juce::Desktop::getInstance().getDisplays().displays)
            displayAreas.add (display.totalArea);
        if (windowsizing::isUsableSavedState (savedState, displayAreas))
            window->restoreWindowStateFromString (savedState);
    }

    // The size the page and its rows ask for goes to the window before it is
    // mapped. The framework's size request carries the window's place too;
    // reaching a window manager that is still taking the mapped window in, that
    // place may be taken for the frame's corner or for the client's (seen on a
    // busy machine), and the window would appear at one place and then jump by
    // its title bar.
    window->updateWindowSize();
    window->setVisible (true);

    window->dock = std::make_unique<SyncroomDock> (*window);
    window->dock->getCompactWidth = [] { return windowsizing::compactWidth; };
    window->dock->isWideLayout = [w] { return w->content != nullptr && w->content->currentPage != MainComponent::session; };
    window->dock->onDocked = [w] { w->updateWindowSize(); };

    main->onDockModeChanged = [w] (int mode)
    {
        if (w->dock != nullptr)
            w->dock->setDockEnabled (mode != 0);
        w->updateWindowSize();
    };
    main->onDockOverlapChanged = [w] (int pixels)
    {
        // No resize here: the dock's next tick re-docks and reports it.
        if (w->dock != nullptr)
            w->dock->setOverlap (pixels);
    };

    mainWindow = std::move (window);
}

void MVVSTHostApplication::shutdown()
{
    // Whatever way the quit came, no dialog or call-out may outlive the engine
    // it works on.
    if (mainWindow != nullptr && mainWindow->content != nullptr)
        mainWindow->content->dismissModalComponents();

    mainWindow = nullptr;

    windowEventWake = nullptr;
    repaintFallback = nullptr;
    // Only now: a display lost while the windows go still ends the program
    // without the client library's exit.
    displayConnectionLoss = nullptr;
    terminationRequest = nullptr;
    singleInstance = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel = nullptr;
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

void MVVSTHostApplication::anotherInstanceStarted (const juce::String&)
{
    bringMainWindowToFront();
}

void MVVSTHostApplication::bringMainWindowToFront()
{
    if (mainWindow == nullptr)
        return;
    mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

void MVVSTHostApplication::saveWithoutTheDisplay()
{
    // While the window is taken apart by a quit (mainWindow is already null
    // then), the engine's destructor saves the session itself.
    if (mainWindow != nullptr)
    {
        if (mainWindow->content != nullptr)
        {
            auto& engine = mainWindow->content->engine;
            engine.stopRecording();
            engine.saveSession();
        }
        mainWindow->writeLastKnownWindowState();
    }
    singleInstance = nullptr;
}

void MVVSTHostApplication::systemRequestedQuit()
{
    quit();
}

void MVVSTHostApplication::memoryWarningReceived() {}

bool MVVSTHostApplication::backButtonPressed() { return false; }
