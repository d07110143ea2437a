// The application object in this process: the main window's first size and
// saved state, the order of the files written at shut-down, the wiring of the
// dock choices, and quitting while a dialog is open.
#include "app/MVVSTHostApplication.h"
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/support/AppInProcess.h"
#include "tests/support/TestSupport.h"
#include "ui/MainComponent.h"
#include "ui/MorvadeLookAndFeel.h"

#include <sys/inotify.h>
#include <unistd.h>

using namespace testsupport;
using Rect = juce::Rectangle<int>;

namespace
{
    // A VST folder with just the two stand-in bridges, so the start-up scan is
    // quick and ends with the SYNCROOM channels built (no set-up dialog).
    void useBridgeFolder()
    {
        auto folder = profileRoot().getChildFile ("vst3");
        folder.createDirectory();
        for (auto name : { "Test Bridge Send", "Test Bridge Multiout" })
            fixturePlugin (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
        textfile::writeAtomically (getVstFoldersFile(), folder.getFullPathName());
    }

    class AppShell : public ProfileTest
    {
    protected:
        void SetUp() override
        {
            ProfileTest::SetUp();
            if (! hasDisplay())
                SKIP_WITHOUT_SERVICE ("needs an X display");
            useBridgeFolder();
        }

        void TearDown() override { shutDownApplication (app); }

        void start()
        {
            ASSERT_NO_FATAL_FAILURE (startApplication (app));
            ASSERT_NE (main(), nullptr);
        }

        MVVSTHostApplication::MainWindow& window() { return *app->mainWindow; }
        MainComponent* main() { return app->mainWindow->content.getComponent(); }

        bool waitForChannels()
        {
            return pumpUntil ([this] { return main()->scanOverlay == nullptr && ! main()->engine.channels.isEmpty(); }, 20000);
        }

        static Rect mainUserArea()
        {
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        }

        std::unique_ptr<MVVSTHostApplication> app;
    };

    // Names of the files moved into place or closed after writing in a folder,
    // in the order the system reports them.
    class FolderWrites
    {
    public:
        explicit FolderWrites (const juce::File& folder)
        {
            fd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
            if (fd >= 0)
                inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
        }
        ~FolderWrites() { if (fd >= 0) ::close (fd); }

        juce::StringArray read()
        {
            juce::StringArray names;
            alignas (inotify_event) char buffer[8192];
            for (;;)
            {
                const auto got = ::read (fd, buffer, sizeof (buffer));
                if (got <= 0)
                    return names;
                for (ssize_t offset = 0; offset < got;)
                {
                    auto* event = reinterpret_cast<inotify_event*> (buffer + offset);
                    if (event->len > 0)
                        names.add (juce::String::fromUTF8 (event->name));
                    offset += (ssize_t) sizeof (inotify_event) + event->len;
                }
            }
        }

        int fd = -1;
    };
}

TEST_F (AppShell, NameVersionAndInstances)
{
    start();
    EXPECT_EQ (app->getApplicationName(), "MORVADE");
    EXPECT_EQ (app->getApplicationVersion(), "1.3.0");
    EXPECT_EQ (window().getName(), "MORVADE");
    EXPECT_TRUE (window().isUsingNativeTitleBar());
    EXPECT_TRUE (window().isResizable());
    EXPECT_EQ (window().getConstrainer()->getMinimumWidth(), 260);
    EXPECT_EQ (window().getConstrainer()->getMinimumHeight(), 480);
    EXPECT_NE (window().dock, nullptr);
    // The look that renders Japanese text is the default for every window.
    EXPECT_NE (dynamic_cast<MorvadeLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (AppShell, FirstStartIsCentredThenTakesTheRowsHeight)
{
    ASSERT_FALSE (getAppDataFile ("window.txt").exists());
    start();

    // Centred for 260 x min(900, 85 % of the display), then the height of the
    // rows, at most 94 % of the display.
    const auto area = mainUserArea();
    const int firstHeight = juce::jmin (900, (int) (0.85 * area.getHeight()));
    const int rowsHeight = juce::jmin (main()->getPreferredHeight(), (int) (0.94 * area.getHeight()));
    EXPECT_EQ (window().getBounds(),
               Rect (area.getCentreX() - 130, area.getCentreY() - firstHeight / 2, 260, rowsHeight));
    EXPECT_EQ (main()->getBounds().getWidth(), 260);

    // Rows arriving resize it again.
    ASSERT_TRUE (waitForChannels());
    EXPECT_EQ (window().getHeight(), juce::jmin (main()->getPreferredHeight(), (int) (0.94 * area.getHeight())));
}

TEST_F (AppShell, ASavedStateKeepsItsPositionAndTakesTheComputedSize)
{
    textfile::writeAtomically (getAppDataFile ("window.txt"), "300 200 500 600");
    start();

    const auto area = mainUserArea();
    EXPECT_EQ (window().getBounds(),
               Rect (300, 200, 260, juce::jmin (main()->getPreferredHeight(), (int) (0.94 * area.getHeight()))));
}

TEST_F (AppShell, UnreadableOrFolderStateLeavesTheDefault)
{
    for (int round = 0; round < 2; ++round)
    {
        resetProfile();
        useBridgeFolder();
        if (round == 0)
            textfile::writeAtomically (getAppDataFile ("window.txt"), "not a window state");
        else
            getAppDataFile ("window.txt").createDirectory();

        start();
        EXPECT_EQ (window().getX(), mainUserArea().getCentreX() - 130) << round;
        app->shutdown();
        app = nullptr;
    }
}

TEST_F (AppShell, ShutDownWritesTheWindowStateBeforeTheSession)
{
    start();
    ASSERT_TRUE (waitForChannels());
    window().setTopLeftPosition (120, 80);
    const auto expected = window().getWindowStateAsString();

    FolderWrites writes (getAppDataFolder());
    ASSERT_GE (writes.fd, 0);
    app->shutdown();
    app = nullptr;

    const auto names = writes.read();
    const int windowAt = names.indexOf ("window.txt");
    const int sessionAt = names.indexOf ("session.xml");
    ASSERT_GE (windowAt, 0) << names.joinIntoString (", ").toStdString();
    ASSERT_GE (sessionAt, 0) << names.joinIntoString (", ").toStdString();
    EXPECT_LT (windowAt, sessionAt) << names.joinIntoString (", ").toStdString();

    const auto saved = getAppDataFile ("window.txt").loadFileAsString();
    EXPECT_EQ (saved, expected);
    EXPECT_TRUE (saved.startsWith ("120 80 ")) << saved;
}

TEST_F (AppShell, AFullScreenWindowIsSavedAsSuch)
{
    start();
    window().setTopLeftPosition (150, 90);
    pumpFor (50);
    window().setFullScreen (true);
    ASSERT_TRUE (pumpUntil ([this] { return window().isFullScreen(); }));

    app->shutdown();
    app = nullptr;

    const auto saved = getAppDataFile ("window.txt").loadFileAsString();
    EXPECT_TRUE (saved.startsWith ("fs 150 90 ")) << saved;

    // And it comes back full screen.
    start();
    EXPECT_TRUE (pumpUntil ([this] { return window().isFullScreen(); }));
}

TEST_F (AppShell, DockChoicesReachTheDock)
{
    start();
    ASSERT_TRUE (waitForChannels());
    window().setTopLeftPosition (100, 50);

    // A page change the window has not heard of yet.
    main()->currentPage = MainComponent::settings;
    const int widthBefore = window().getWidth();

    // Switching docking off resizes at once.
    main()->onDockModeChanged (0);
    EXPECT_FALSE (window().dock->isDockEnabled());
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock.txt"), {}), "0");
    EXPECT_EQ (window().getWidth(), main()->getPreferredWidth());
    EXPECT_NE (window().getWidth(), widthBefore);

    // An overlap only reaches the dock; the next docking resizes.
    main()->currentPage = MainComponent::session;
    main()->onDockOverlapChanged (12);
    EXPECT_EQ (window().dock->getOverlap(), 12);
    EXPECT_EQ (textfile::readTrimmedOr (getAppDataFile ("dock_overlap.txt"), {}), "12");
    EXPECT_NE (window().getWidth(), 260);

    main()->onDockModeChanged (1);
    EXPECT_TRUE (window().dock->isDockEnabled());
    EXPECT_EQ (window().getWidth(), 260);

    // The dock asks whether a wide page is shown.
    EXPECT_FALSE (window().dock->isWideLayout());
    main()->currentPage = MainComponent::mix;
    EXPECT_TRUE (window().dock->isWideLayout());
    EXPECT_EQ (window().dock->getCompactWidth(), 260);
}

TEST_F (AppShell, TheCloseButtonQuitsWhenNoDialogIsOpen)
{
    start();
    ASSERT_TRUE (waitForChannels());
    window().closeButtonPressed();
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

// The audio and MIDI settings dialog works on the engine's device manager:
// closing the window under it is refused, and any other quit takes the dialog
// down before the engine goes (this runs clean under AddressSanitizer).
TEST_F (AppShell, QuittingWithTheAudioSettingsDialogOpen)
{
    start();
    ASSERT_TRUE (waitForChannels());

    main()->showAudioMidiSettings();
    ASSERT_TRUE (pumpUntil ([] { return topModalComponent() != nullptr; }));
    juce::Component::SafePointer<juce::Component> dialog (topModalComponent());

    window().closeButtonPressed();
    pumpFor (50);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_NE (dialog.getComponent(), nullptr);
    EXPECT_NE (app->mainWindow, nullptr);

    // The system's quit request is not refused.
    app->systemRequestedQuit();
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    app->shutdown();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (app->mainWindow, nullptr);
    EXPECT_TRUE (getAppDataFile ("window.txt").existsAsFile());
    EXPECT_TRUE (getSessionFile().existsAsFile());
    app = nullptr;
}
