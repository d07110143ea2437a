// The plug-in scan under its overlay, the tool windows, the dialogs and the
// plug-in windows of the main component, in a real X server.
#include "tests/ui/MainComponentTestSupport.h"

#include "persistence/AppDataPaths.h"
#include "ui/FloatingWindow.h"
#include "ui/PluginWindow.h"
#include "ui/RailButton.h"
#include "ui/ScanOverlay.h"

#include <cstdlib>
#include <iostream>

using maincomponenttest::MainComponentTest;
using maincomponenttest::pluginFolder;

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    int countKind (AudioEngine& engine, MixerChannel::Kind kind)
    {
        int n = 0;
        for (auto* c : engine.channels)
            n += (c != nullptr && c->kind == (int) kind) ? 1 : 0;
        return n;
    }

    using testsupport::writeScreenshot;

    // Lets the posted start-up scan run to its end.
    void settleStartupScan (MainComponent& mc)
    {
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! mc.statusLabel.isVisible() && mc.scanOverlay == nullptr; },
                                             30000));
    }

    // Starts a scan and holds its overlay's timer, so that the test runs the
    // ticks itself.
    MainComponent::ScanOverlay* startHeldScan (MainComponent& mc, bool rescanAll)
    {
        mc.startPluginScan (rescanAll);
        EXPECT_NE (mc.scanOverlay, nullptr);
        if (mc.scanOverlay != nullptr)
            mc.scanOverlay->stopTimer();
        return mc.scanOverlay.get();
    }

    // Runs an overlay's ticks until its scan has ended (its completion is then posted).
    void runTicksUntilFinished (MainComponent::ScanOverlay& overlay)
    {
        for (int i = 0; i < 1000 && ! overlay.finished; ++i)
            overlay.timerCallback();
        ASSERT_TRUE (overlay.finished);
    }

    // A plain window around the main component, as the main window holds it.
    struct HostWindow : public juce::DocumentWindow
    {
        explicit HostWindow (MainComponent& content)
            : juce::DocumentWindow ("host", juce::Colours::black, 0, true)
        {
            setContentNonOwned (&content, false);
            setBounds (100, 80, 260, 600);
            setVisible (true);
        }
        ~HostWindow() override { clearContentComponent(); }
    };
}

class MainComponentScanTest : public MainComponentTest
{
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();
        ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", "4", 1);
    }

    // A main component whose scans look in `folder` (and nowhere else that has plug-ins).
    MainComponent& makeScanning (const juce::File& folder)
    {
        auto& mc = make();
        mc.engine.vstFolders.clear();
        mc.engine.vstFolders.add (folder.getFullPathName());
        return mc;
    }
};

TEST_F (MainComponentScanTest, TheStartupScanBuildsTheChannelsAndHidesTheStatusLabel)
{
    auto& mc = makeScanning (pluginFolder ({ "Test Bridge Send", "Test Bridge Multiout", "Test Gain" }));
    mc.setSize (260, 700);
    EXPECT_TRUE (mc.statusLabel.isVisible());
    EXPECT_EQ (mc.statusLabel.getText(), utf8 ("起動中… VST を読み込んでいます"));
    EXPECT_EQ (mc.scanOverlay, nullptr) << "the scan waits for the message loop";

    settleStartupScan (mc);
    EXPECT_FALSE (mc.statusLabel.isVisible());
    EXPECT_TRUE (mc.engine.areChannelsBuilt());
    EXPECT_TRUE (getPluginListFile().existsAsFile());
    EXPECT_EQ (mc.engine.knownPlugins.getNumTypes(), 3);

    // Monitor, two members and the linked room from four pairs, the first
    // input and the send channel.
    auto expectChannels = [&]
    {
        EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::audioInput), 1);
        EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::bridgeSend), 1);
        EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::monitor), 1);
        EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::member), 2);
        EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::linkedRoom), 1);
    };
    expectChannels();

    // A full rescan shows its overlay over the component, on the desktop,
    // always on top, and ends the same way.
    auto* overlay = startHeldScan (mc, true);
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->isOnDesktop());
    EXPECT_TRUE (overlay->isAlwaysOnTop());
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getBounds(), mc.localAreaToGlobal (mc.getLocalBounds()));
    EXPECT_EQ (overlay->getPeer()->getStyleFlags() & ~juce::ComponentPeer::windowIsSemiTransparent,
               juce::ComponentPeer::windowIsTemporary);
    EXPECT_EQ (mc.engine.knownPlugins.getNumTypes(), 0);

    runTicksUntilFinished (*overlay);
    EXPECT_EQ (overlay->progress, 1.0f);
    EXPECT_TRUE (overlay->currentFile.isNotEmpty());
    EXPECT_EQ (mc.scanOverlay.get(), overlay) << "the completion is posted";

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr; }));
    EXPECT_EQ (mc.engine.knownPlugins.getNumTypes(), 3);
    expectChannels();
}

TEST_F (MainComponentScanTest, TheOverlayShowsTheScanUnderWay)
{
    const auto folder = pluginFolder ({ "Test Bridge Send", "Test Bridge Multiout", "Test Gain" });
    auto& mc = makeScanning (pluginFolder ({}, "empty"));
    mc.setSize (820, 700);
    settleStartupScan (mc);
    mc.engine.vstFolders.add (folder.getFullPathName());

    auto* overlay = startHeldScan (mc, true);
    ASSERT_NE (overlay, nullptr);

    // One file by hand, as a tick does, for a picture of a scan under way.
    juce::String name;
    float progress = 0.0f;
    ASSERT_TRUE (mc.engine.scanNextPlugin (name, progress));
    overlay->progress = progress;
    overlay->currentFile = name;
    EXPECT_FALSE (name.isEmpty());
    EXPECT_GT (progress, 0.0f);
    EXPECT_LT (progress, 1.0f);
    const auto shot = overlay->createComponentSnapshot (overlay->getLocalBounds(), true, 1.0f);
    writeScreenshot (shot, "scan-overlay.png");

    // The bar: filled to the progress, the rest of the track darker.
    const int w = overlay->getWidth(), y0 = overlay->getHeight() / 2 - 60;
    const int barW = juce::jmin (w - 120, 420), barX = w / 2 - barW / 2;
    const int filled = (int) ((float) barW * progress);
    EXPECT_EQ (shot.getPixelAt (barX + filled / 2, y0 + 80).getARGB(), 0xff37d0a6u);
    EXPECT_EQ (shot.getPixelAt (barX + filled + (barW - filled) / 2, y0 + 80).getARGB(), 0xff3a3f4bu);
    EXPECT_EQ (shot.getPixelAt (2, 2).getARGB(), 0xff1b1e24u);

    overlay->startTimer (33);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr; }, 30000));
    EXPECT_TRUE (mc.engine.areChannelsBuilt());
}

TEST_F (MainComponentScanTest, AScanOverAnEmptyFolderEndsOnItsFirstTick)
{
    auto& mc = makeScanning (pluginFolder ({}));
    mc.setSize (260, 700);
    settleStartupScan (mc);

    auto* overlay = startHeldScan (mc, false);
    ASSERT_NE (overlay, nullptr);
    EXPECT_FALSE (overlay->finished);
    EXPECT_EQ (overlay->progress, 0.0f);

    overlay->timerCallback();
    EXPECT_TRUE (overlay->finished);
    EXPECT_EQ (overlay->progress, 1.0f);
    EXPECT_FALSE (overlay->isTimerRunning());
    // The completion is posted, not run inside the tick.
    EXPECT_EQ (mc.scanOverlay.get(), overlay);

    // "セットアップ中…" and 100 %: the whole bar is filled.
    const auto shot = overlay->createComponentSnapshot (overlay->getLocalBounds(), true, 1.0f);
    writeScreenshot (shot, "scan-overlay-finished.png");
    const int w = overlay->getWidth(), y0 = overlay->getHeight() / 2 - 60;
    const int barW = juce::jmin (w - 120, 420), barX = w / 2 - barW / 2;
    for (int x : { barX + 8, barX + barW / 2, barX + barW - 8 })
        EXPECT_EQ (shot.getPixelAt (x, y0 + 80).getARGB(), 0xff37d0a6u) << x;

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr; }));
    // No bridge plug-ins: nothing is built.
    EXPECT_FALSE (mc.engine.areChannelsBuilt());
    EXPECT_TRUE (mc.engine.channels.isEmpty());
}

TEST_F (MainComponentScanTest, OnlyTheNewestScansCompletionActs)
{
    const auto folder = pluginFolder ({ "Test Bridge Send", "Test Bridge Multiout" });
    auto& mc = makeScanning (testsupport::profileRoot().getChildFile ("none"));
    mc.setSize (260, 700);
    settleStartupScan (mc);
    ASSERT_FALSE (mc.engine.areChannelsBuilt());
    mc.engine.vstFolders.add (folder.getFullPathName());
    mc.statusLabel.setVisible (true);   // to see whether a completion hides it

    auto* first = startHeldScan (mc, false);
    ASSERT_NE (first, nullptr);
    runTicksUntilFinished (*first);

    // A second scan starts before the first one's completion has run.
    auto* second = startHeldScan (mc, false);
    ASSERT_NE (second, nullptr);

    // The first completion arrives: it must neither build the channels nor
    // take the running scan's overlay away.
    testsupport::pumpFor (200);
    EXPECT_EQ (mc.scanOverlay.get(), second);
    EXPECT_TRUE (second->isOnDesktop());
    EXPECT_TRUE (mc.statusLabel.isVisible());
    EXPECT_FALSE (mc.engine.areChannelsBuilt());

    second->startTimer (33);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr; }, 30000));
    EXPECT_FALSE (mc.statusLabel.isVisible());
    EXPECT_TRUE (mc.engine.areChannelsBuilt());
    EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::bridgeSend), 1);
    EXPECT_EQ (countKind (mc.engine, MixerChannel::Kind::audioInput), 1);
}

TEST_F (MainComponentScanTest, TheOverlayFollowsTheWindowWhenItMovesOrResizes)
{
    auto& mc = makeScanning (pluginFolder ({}));
    auto host = std::make_unique<HostWindow> (mc);
    settleStartupScan (mc);
    auto* overlay = startHeldScan (mc, false);
    ASSERT_NE (overlay, nullptr);

    auto screenArea = [&] { return mc.localAreaToGlobal (mc.getLocalBounds()); };
    EXPECT_EQ (overlay->getBounds(), screenArea());

    const auto sizeBefore = mc.getBounds().getWidth();
    host->setTopLeftPosition (400, 250);   // moved, not resized
    EXPECT_EQ (mc.getWidth(), sizeBefore);
    EXPECT_EQ (mc.getScreenPosition(), juce::Point<int> (400, 250) + mc.getPosition());
    EXPECT_EQ (overlay->getBounds(), screenArea());

    host->setBounds (50, 60, 820, 700);    // moved and resized
    EXPECT_EQ (overlay->getBounds(), screenArea());
    EXPECT_EQ (overlay->getWidth(), mc.getWidth());

    host.reset();
    main.reset();
}

TEST_F (MainComponentTest, FloatingWindowsOwnTheirContentUntilClosedOrTheMainComponentGoes)
{
    auto& mc = make();

    auto* tool = new juce::Component ("tool");
    tool->setSize (320, 180);
    juce::Component::SafePointer<juce::Component> content (tool);
    mc.showFloatingWindow (tool, "Tool");
    ASSERT_EQ (mc.floatingWindows.size(), 1);
    auto* window = mc.floatingWindows[0];
    EXPECT_EQ (window->getName(), "Tool");
    EXPECT_EQ (window->owner, &mc);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff555555u);
    EXPECT_EQ (window->getContentComponent(), tool);
    EXPECT_EQ (tool->getWidth(), 320);

    // Closing deletes the window and its content at once.
    window->closeButtonPressed();
    EXPECT_TRUE (mc.floatingWindows.isEmpty());
    EXPECT_EQ (content, nullptr);

    // Every further request opens a further window; the main component's
    // destructor deletes those still open.
    juce::Array<juce::Component::SafePointer<juce::Component>> contents;
    for (int i = 0; i < 2; ++i)
    {
        auto* c = new juce::Component();
        c->setSize (200, 100);
        contents.add (c);
        mc.showFloatingWindow (c, "Tool");
    }
    EXPECT_EQ (mc.floatingWindows.size(), 2);
    main.reset();
    for (auto& c : contents)
        EXPECT_EQ (c, nullptr);
}

TEST_F (MainComponentTest, DialogsAndCallOutsOpenAtShutDownGoBeforeTheEngine)
{
    auto& mc = make();
    mc.setSize (260, 700);
    mc.setVisible (true);
    mc.addToDesktop (0);
    // The start-up scan finds no bridge plug-in in the empty profile and
    // opens the set-up dialog; it goes before the dialogs counted here.
    settleStartupScan (mc);
    mc.dismissModalComponents();

    mc.audioMidiButton.onClick();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    auto* dialog = dynamic_cast<juce::DialogWindow*> (testsupport::topModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), utf8 ("オーディオ / MIDI 設定"));
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_EQ (dialog->getBackgroundColour().getARGB(), 0xff555555u);
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);
    juce::Component::SafePointer<juce::Component> safeDialog (dialog);

    // Every request opens a new dialog; a call-out box and a question box too.
    mc.audioMidiButton.onClick();
    auto* calloutContent = new juce::Component();
    calloutContent->setSize (100, 100);
    juce::Component::SafePointer<juce::Component> safeCallout (calloutContent);
    juce::CallOutBox::launchAsynchronously (std::unique_ptr<juce::Component> (calloutContent),
                                            mc.getScreenBounds().withSizeKeepingCentre (1, 1), nullptr);
    int answers = 0;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("q").withButton ("OK"),
                                  [&] (int) { ++answers; });
    // The call-out and the question open through posted calls: waited for
    // (within bounds), as a loaded machine can take longer than a moment.
    const auto modals = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    testsupport::pumpUntil ([&] { return modals() >= 4; }, 5000);
    EXPECT_EQ (modals(), 4);

    // Shut-down: all of them are gone before the engine (the selectors
    // listen to its device manager), and the question's callback ran.
    main.reset();
    EXPECT_EQ (safeDialog, nullptr);
    EXPECT_EQ (safeCallout, nullptr);
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    testsupport::pumpFor (100);
}

TEST_F (MainComponentScanTest, PluginWindowsCloseBeforeTheirChannelOrPluginGoes)
{
    auto& mc = makeScanning (pluginFolder ({ "Test Bridge Send", "Test Bridge Multiout", "Test Gain" }));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr && mc.engine.areChannelsBuilt(); },
                                         30000));

    juce::PluginDescription gain;
    for (const auto& type : mc.engine.knownPlugins.getTypes())
        if (type.name == "Test Gain")
            gain = type;
    ASSERT_EQ (gain.name, "Test Gain");

    auto* first = mc.engine.addAudioInputChannel();
    auto* second = mc.engine.addAudioInputChannel();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    juce::String error;
    ASSERT_TRUE (first->addPlugin (gain, error)) << error;
    ASSERT_TRUE (first->addPlugin (gain, error)) << error;
    ASSERT_TRUE (second->addPlugin (gain, error)) << error;

    // A generic editor, which tells its plug-in when it goes, is the
    // window's content.
    auto open = [&] (MixerChannel& channel, int slot)
    {
        auto* plugin = channel.getPluginInstance (slot);
        EXPECT_NE (plugin, nullptr);
        auto* editor = new juce::GenericAudioProcessorEditor (*plugin);
        auto* window = new MainComponent::PluginWindow (mc, channel, *plugin, editor);
        mc.pluginWindows.add (window);
        return juce::Component::SafePointer<MainComponent::PluginWindow> (window);
    };
    auto firstA = open (*first, 0);
    auto firstB = open (*first, 1);
    auto secondA = open (*second, 0);
    ASSERT_NE (firstA, nullptr);
    EXPECT_EQ (firstA->getName(), first->getPluginInstance (0)->getName());
    EXPECT_TRUE (firstA->isUsingNativeTitleBar());
    EXPECT_FALSE (firstA->isResizable());
    EXPECT_EQ (firstA->getBackgroundColour().getARGB(), 0xff555555u);

    // Removing one plug-in closes only its window.
    first->removePlugin (1);
    EXPECT_EQ (firstB, nullptr);
    EXPECT_NE (firstA, nullptr);
    EXPECT_EQ (mc.pluginWindows.size(), 2);

    // Removing a channel closes its windows before its plug-ins go.
    mc.engine.removeChannel (mc.engine.channels.indexOf (first));
    EXPECT_EQ (firstA, nullptr);
    EXPECT_NE (secondA, nullptr);
    EXPECT_EQ (mc.pluginWindows.size(), 1);

    // Closing a window restarts the save timer.
    mc.engine.stopTimer();
    secondA->closeButtonPressed();
    EXPECT_EQ (secondA, nullptr);
    EXPECT_TRUE (mc.pluginWindows.isEmpty());
    EXPECT_TRUE (mc.engine.isTimerRunning());

    // A window open at shut-down goes before the engine.
    open (*second, 0);
    main.reset();
}

TEST_F (MainComponentTest, ScreenshotsOfEachPageWithTheRail)
{
    auto& mc = make();
    struct Case { int page; int width; const char* file; };
    const Case cases[] = {
        { MainComponent::session,  260,  "main-session.png" },
        { MainComponent::band,     820,  "main-band.png" },
        { MainComponent::settings, 820,  "main-settings.png" },
        { MainComponent::stage,    1080, "main-stage.png" },
        { MainComponent::mix,      1820, "main-mix.png" },
    };
    for (const auto& c : cases)
    {
        if (c.page != mc.currentPage)
            mc.showPage (c.page);
        mc.setSize (c.width, 600);
        const auto shot = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
        writeScreenshot (shot, c.file);

        // The selected rail button is the blue one.
        for (auto* button : mc.railButtons)
        {
            const auto probe = shot.getPixelAt (button->getX() + 8, button->getY() + 22);
            EXPECT_EQ (probe.getARGB() == 0xff2f5faeu, button->page == c.page) << c.file << " " << button->page;
        }
        // The status label's text is drawn.
        int ink = 0;
        const auto label = mc.statusLabel.getBounds();
        for (int y = label.getY(); y < label.getBottom(); y += 2)
            for (int x = label.getX(); x < label.getRight(); x += 2)
                ink += shot.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        EXPECT_GT (ink, 50) << c.file;
    }

    // The rail, four times enlarged, to look at the icons.
    writeScreenshot (mc.createComponentSnapshot ({ 0, 0, 260, 54 }, true, 4.0f), "main-rail-x4.png");
}
