// The VST-folder panel and the stream-output panel, in a real X server.
#include "tests/ui/PagesTestSupport.h"

#include "persistence/AppDataPaths.h"
#include "tests/engine/FakeAudioDevice.h"
#include "tests/io/FakeStreamDeviceType.h"
#include "ui/PluginWindow.h"
#include "ui/ScanOverlay.h"
#include "ui/StreamOutComponent.h"
#include "ui/plugins/VstFoldersComponent.h"

#if JUCE_WINDOWS
 #include <shlobj.h>
#else
 #include "tests/support/FileSizeLimit.h"
#endif

using pagestest::PagesTest;
using pagestest::utf8;

namespace
{
    // The standard VST3 folder the panel shows and opens: on Windows the
    // system's "Common Files\VST3", on Linux "~/.vst3" in the profile's home.
    juce::File standardVst3Folder()
    {
       #if JUCE_WINDOWS
        wchar_t common[MAX_PATH] {};
        if (! SHGetSpecialFolderPathW (nullptr, common, CSIDL_PROGRAM_FILES_COMMON, FALSE))
            return {};
        return juce::File (juce::String (common)).getChildFile ("VST3");
       #else
        return testsupport::profileRoot().getChildFile ("home/.vst3");
       #endif
    }

    const char* const foundText = "✓ SYNCROOM VST を検出 → 自動構成しました";
    const char* const missingText = "× SYNCROOM VST が未検出 → 下の「標準フォルダを開く」を押して VST を入れてください";
    const char* const notScannedText = "× VST をスキャンできませんでした（記録ファイルを書き込めません） "
                                       "→ ディスクの空きを確認して「再スキャン」を押してください";

    void expectStatus (VstFoldersComponent& panel, bool found)
    {
        EXPECT_EQ (panel.statusLabel.getText(), utf8 (found ? foundText : missingText));
        EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId).getARGB(),
                   found ? 0xff39d353u : 0xffffa500u);
    }

    juce::File makeFolder (const juce::String& name)
    {
        auto folder = testsupport::profileRoot().getChildFile (name);
        folder.createDirectory();
        return folder;
    }

    juce::StringArray savedFolders()
    {
        juce::StringArray lines;
        lines.addLines (getVstFoldersFile().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // Lets a scan that an action started run to its end.
    void finishScan (MainComponent& mc)
    {
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr; }, 30000));
        testsupport::pumpFor (50);
    }
}

TEST_F (PagesTest, TheVstFolderPanelShowsTheBridgeStatusAndItsLayout)
{
    // No channels: the × line whatever the known list holds.
    {
        auto& mc = makeWithoutChannels();
        enginetest::knowFixture (mc.engine, "Test Bridge Multiout");
        VstFoldersComponent panel (mc, mc.engine);
        expectStatus (panel, false);
        main.reset();
    }

    auto& mc = makeWithChannels();
    VstFoldersComponent panel (mc, mc.engine);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 580, 440));
    expectStatus (panel, true);
    EXPECT_EQ (panel.defaultFolderLabel.getText(), utf8 ("標準フォルダ: ") + standardVst3Folder().getFullPathName());
    EXPECT_EQ (panel.rescanButton.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff2e7d32u);

    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel.stepsLabel.getBounds(), R (10, 10, 560, 100));
    EXPECT_EQ (panel.defaultFolderLabel.getBounds(), R (10, 114, 560, 22));
    EXPECT_EQ (panel.statusLabel.getBounds(), R (10, 138, 560, 24));
    EXPECT_EQ (panel.listLabel.getBounds(), R (10, 168, 560, 22));
    EXPECT_EQ (panel.folderList.getBounds(), R (10, 190, 560, 196));
    EXPECT_EQ (panel.rescanButton.getBounds(), R (440, 394, 130, 36));
    EXPECT_EQ (panel.addButton.getBounds(), R (10, 394, 128, 36));
    EXPECT_EQ (panel.removeButton.getBounds(), R (144, 394, 96, 36));
    EXPECT_EQ (panel.openDefaultButton.getBounds(), R (246, 394, 140, 36));

    // Every line of the steps and the status fits the panel (a line of the
    // steps wraps rather than being cut).
    for (auto* label : { &panel.stepsLabel, &panel.statusLabel })
    {
        juce::StringArray lines;
        const auto font = label->getFittedFont (lines);
        EXPECT_LE ((float) lines.size() * font.getHeight(), (float) label->getHeight() - 2.0f) << label->getText();
        EXPECT_GE (font.getHeight(), 9.0f);
    }

    mc.engine.vstFolders.add (makeFolder ("extra one").getFullPathName());
    mc.engine.vstFolders.add (makeFolder ("extra two").getFullPathName());
    panel.folderList.updateContent();
    panel.folderList.selectRow (1);
    testsupport::writeScreenshot (pagestest::snapshotInWindow (panel), "vst-folders.png");
    panel.setSize (0, 0);   // nothing negative
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
}

TEST_F (PagesTest, TheVstFolderPanelAddsRemovesAndRescans)
{
    auto& mc = makeWithChannels();
    VstFoldersComponent panel (mc, mc.engine);
    const auto first = makeFolder ("Plugins");
    const auto sameButCase = makeFolder ("plugins");   // another folder on Linux, the same on Windows

    // Cancel: nothing.
    panel.onFolderChosen ({});
    EXPECT_TRUE (mc.engine.vstFolders.isEmpty());
    EXPECT_EQ (mc.scanOverlay, nullptr);
    EXPECT_FALSE (getVstFoldersFile().exists());

    // Added: appended, saved, a full rescan started, the status × until reopened.
    panel.onFolderChosen (first);
    EXPECT_EQ (mc.engine.vstFolders, juce::StringArray (first.getFullPathName()));
    EXPECT_EQ (savedFolders(), mc.engine.vstFolders);
    EXPECT_NE (mc.scanOverlay, nullptr);
    EXPECT_EQ (mc.engine.knownPlugins.getNumTypes(), 0);
    expectStatus (panel, false);
    EXPECT_EQ (panel.folderList.getModel()->getNumRows(), 1);

    // Each later action starts a new scan, which replaces the running one.
    auto startedScan = [&]
    {
        const bool started = mc.scanOverlay != nullptr;
        mc.scanOverlay.reset();
        return started;
    };
    EXPECT_TRUE (startedScan());

    // The other spelling is a row of its own only where the file system tells
    // the case apart.
    panel.onFolderChosen (sameButCase);
    panel.onFolderChosen (first);   // already listed: not twice, but rescanned
    juce::StringArray listed;
    listed.add (first.getFullPathName());
    if (juce::File::areFileNamesCaseSensitive())
        listed.add (sameButCase.getFullPathName());
    EXPECT_EQ (mc.engine.vstFolders, listed);
    EXPECT_EQ (panel.folderList.getModel()->getNumRows(), listed.size());
    EXPECT_EQ (savedFolders(), mc.engine.vstFolders);
    EXPECT_TRUE (startedScan());

    // Remove: nothing without a selection; the selected row otherwise.
    panel.folderList.deselectAllRows();
    panel.onRemoveClicked();
    EXPECT_EQ (mc.engine.vstFolders, listed);
    EXPECT_EQ (mc.scanOverlay, nullptr);

    while (listed.size() > 1)
    {
        panel.folderList.selectRow (0);
        panel.onRemoveClicked();
        listed.remove (0);
        EXPECT_EQ (mc.engine.vstFolders, listed);
        EXPECT_TRUE (startedScan());
    }

    panel.folderList.selectRow (0);
    panel.onRemoveClicked();
    EXPECT_TRUE (mc.engine.vstFolders.isEmpty());
    EXPECT_TRUE (getVstFoldersFile().existsAsFile());
    EXPECT_TRUE (savedFolders().isEmpty());
    EXPECT_NE (mc.scanOverlay, nullptr);
}

TEST_F (PagesTest, ARescanWithAnEditorWindowOpenClosesItFirst)
{
    auto& mc = makeWithChannels();
    auto* input = firstOfKind (mc.engine, MixerChannel::Kind::audioInput);
    ASSERT_NE (input, nullptr);
    juce::String error;
    ASSERT_TRUE (input->addPlugin (knownType (mc.engine, "Test Gain"), error)) << error;
    mc.openPluginWindow (*input, 0);
    ASSERT_EQ (mc.pluginWindows.size(), 1);
    juce::Component::SafePointer<MainComponent::PluginWindow> safeWindow (mc.pluginWindows[0]);

    // The fixtures live where the rescan looks, so the channels come back.
    const auto folder = maincomponenttest::pluginFolder ({ "Test Bridge Send", "Test Bridge Multiout", "Test Gain" });
    mc.engine.vstFolders.add (folder.getFullPathName());

    VstFoldersComponent panel (mc, mc.engine);
    panel.onRescanClicked();
    expectStatus (panel, false);
    finishScan (mc);
    EXPECT_EQ (safeWindow, nullptr);
    EXPECT_TRUE (mc.engine.areChannelsBuilt());
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    VstFoldersComponent reopened (mc, mc.engine);
    expectStatus (reopened, true);
}

TEST_F (PagesTest, OpeningTheDefaultFolderCreatesItOrShowsItsPath)
{
    auto& mc = makeWithoutChannels();
    VstFoldersComponent panel (mc, mc.engine);
    juce::Array<juce::File> opened;
    panel.openInShell = [&] (const juce::File& f) { opened.add (f); return true; };

    const auto vst3 = standardVst3Folder();
    // The system's folder on Windows may be there from an earlier run (under
    // Wine, whose Program Files can be written to, the click makes it).
   #if ! JUCE_WINDOWS
    ASSERT_FALSE (vst3.exists());
   #endif
    panel.onOpenDefaultFolderClicked();
    EXPECT_TRUE (vst3.isDirectory());
    EXPECT_EQ (opened, juce::Array<juce::File> ({ vst3 }));
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    main.reset();

    // A folder that cannot be made or opened: its path is shown instead.
   #if JUCE_WINDOWS
    // A test cannot take the system's folder away; a shell that fails to
    // open it leads to the same box.
    const auto unreachable = vst3;
    const bool shellOpens = false;
   #else
    // A home below a file: the folder cannot be made.
    const auto blocker = testsupport::profileRoot().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    ::setenv ("HOME", blocker.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    const auto unreachable = blocker.getChildFile ("home/.vst3");
    const bool shellOpens = true;
   #endif
    auto& again = make();
    again.setSize (820, 700);
    settle (again);
    again.dismissModalComponents();
    VstFoldersComponent blocked (again, again.engine);
    opened.clear();
    blocked.openInShell = [&] (const juce::File& f) { opened.add (f); return shellOpens; };
    blocked.setVisible (true);
    blocked.onOpenDefaultFolderClicked();
    EXPECT_EQ (opened, shellOpens ? juce::Array<juce::File>() : juce::Array<juce::File> ({ unreachable }));
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    auto* alert = dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), utf8 ("VST3 標準フォルダ"));
    EXPECT_EQ (pagestest::messageOf (*alert).removeCharacters ("\n"),
               utf8 ("このパスを手動で開いてください:") + unreachable.getFullPathName());
    EXPECT_TRUE (pagestest::messageOf (*alert).startsWith (utf8 ("このパスを手動で開いてください:\n")));
    testsupport::writeScreenshot (alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f),
                                  "vst-default-folder-path.png");
    again.dismissModalComponents();
}

TEST_F (PagesTest, AScanWithoutBridgesOpensTheSetUpDialog)
{
    auto& mc = make();
    mc.setSize (820, 700);
    settle (mc);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return topDialogContent<VstFoldersComponent>() != nullptr; }));
    auto* panel = topDialogContent<VstFoldersComponent>();
    expectStatus (*panel, false);
    EXPECT_EQ (panel->stepsLabel.getText().upToFirstOccurrenceOf ("\n", false, false),
               utf8 ("1. 下の「標準フォルダを開く」を押す"));
    EXPECT_TRUE (mc.engine.channels.isEmpty());

    // Another failed scan opens another dialog beside it.
    panel->onRescanClicked();
    finishScan (mc);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);
}

// The status line tells what the scan that the panel started found once it
// has ended and the channels are set up, not the × line it showed while the
// known list was empty; a scan that could not load anything says so instead
// of calling the bridges missing.
TEST_F (PagesTest, TheVstFolderPanelShowsWhatTheScanFoundOnceItEnds)
{
    struct Case
    {
        const char* what;
        juce::StringArray bundles;
        // Keeps the scan from writing its record while it starts; the
        // returned object lifts the block when it goes.
        std::function<std::shared_ptr<void>()> block;
        const char* shown;
        juce::uint32 colour;
    };
    const auto nothing = [] { return std::shared_ptr<void>(); };
    const Case cases[] = {
        { "both bridges", { "Test Bridge Send", "Test Bridge Multiout" }, nothing, foundText, 0xff39d353u },
        // The channels of the earlier set-up stay, but the multi-output
        // plug-in is no longer there.
        { "the send bridge alone", { "Test Bridge Send" }, nothing, missingText, 0xffffa500u },
        // A folder that cannot be removed stands where the record goes.
        { "no room for the scan record", { "Test Bridge Send", "Test Bridge Multiout" }, []
          {
              EXPECT_TRUE (getScanCrashFile().getChildFile ("keep").create().wasOk());
              return std::shared_ptr<void>();
          }, notScannedText, 0xffffa500u },
       #if ! JUCE_WINDOWS
        // A file-size limit stands in for a full disk.
        { "a full disk", { "Test Bridge Send", "Test Bridge Multiout" }, []
          { return std::shared_ptr<void> (std::make_shared<testsupport::FileSizeLimit> (64)); },
          notScannedText, 0xffffa500u },
       #endif
    };

    int folderNumber = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        main.reset();
        auto& mc = makeWithChannels();
        // A folder of its own for each case: on Windows a bundle whose module
        // an earlier case loaded cannot be deleted.
        const auto folder = maincomponenttest::pluginFolder (c.bundles, "vst-case-" + juce::String (++folderNumber));
        mc.engine.vstFolders = { folder.getFullPathName() };
        {
            VstFoldersComponent panel (mc, mc.engine);
            expectStatus (panel, true);
            {
                const auto blocked = c.block();
                panel.onRescanClicked();
            }
            expectStatus (panel, false);   // the list is empty while the scan runs
            finishScan (mc);

            EXPECT_EQ (panel.statusLabel.getText(), utf8 (c.shown));
            EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId).getARGB(), c.colour);
            juce::StringArray lines;
            const auto font = panel.statusLabel.getFittedFont (lines);
            EXPECT_LE ((float) lines.size() * font.getHeight(), (float) panel.statusLabel.getHeight() - 2.0f);
            EXPECT_GE (font.getHeight(), 9.0f);

            // A failed set-up opens another dialog, which says the same.
            auto* opened = topDialogContent<VstFoldersComponent>();
            if (c.shown == foundText)
            {
                EXPECT_EQ (opened, nullptr);
            }
            else
            {
                EXPECT_NE (opened, nullptr);
                if (opened != nullptr)
                {
                    EXPECT_EQ (opened->statusLabel.getText(), utf8 (c.shown));
                }
            }

            if (c.shown == notScannedText)
                testsupport::writeScreenshot (pagestest::snapshotInWindow (panel), "vst-folders-not-scanned.png");
        }
        mc.dismissModalComponents();
        getScanCrashFile().deleteRecursively();
    }
}

//==============================================================================
class StreamPanelTest : public PagesTest
{
protected:
    // The stream output lists only the fake devices "A", "" and "B", which
    // open, and "Broken", which does not; the main device runs at 48 kHz.
    // `saved` is the device name the engine read from its file.
    MainComponent& makeWithDevices (const juce::String& saved)
    {
        auto& mc = make();
        FakeStreamDeviceType::Options options;
        options.names = { "A", "", "B" };
        mc.engine.streamOutput.deviceManager.addAudioDeviceType (std::make_unique<FakeStreamDeviceType> (streamTypes.shared, options));
        FakeStreamDeviceType::Options broken;
        broken.names = { "Broken" };
        broken.openError = "busy";
        mc.engine.streamOutput.deviceManager.addAudioDeviceType (
            std::make_unique<FakeStreamDeviceType> (streamTypes.sharedVariant, broken));
        openFakeDevice (mc.engine.deviceManager, "Fake 2x2");
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return mc.engine.lastDeviceName == "Fake 2x2"; }));
        mc.engine.streamDeviceName = saved;
        return mc;
    }
};

TEST_F (StreamPanelTest, TheDeviceListSkipsEmptyNamesAndFindsTheSavedDeviceIgnoringCase)
{
    struct Case { const char* saved; int selectedId; };
    const Case cases[] = {
        { "",  1 },
        { "B", 4 },
        { "b", 4 },
        { "C", 1 },   // no longer present
    };
    for (const auto& c : cases)
    {
        testsupport::resetProfile();
        auto& mc = makeWithDevices (c.saved);
        StreamOutComponent panel (mc.engine);
        EXPECT_EQ (panel.deviceCombo.getNumItems(), 4) << c.saved;
        EXPECT_EQ (panel.deviceCombo.getItemId (0), 1);
        EXPECT_EQ (panel.deviceCombo.getItemText (0), utf8 ("（オフ）"));
        EXPECT_EQ (panel.deviceCombo.getItemId (1), 2);
        EXPECT_EQ (panel.deviceCombo.getItemId (2), 4);
        EXPECT_EQ (panel.deviceCombo.getItemId (3), 5);
        EXPECT_EQ (panel.deviceCombo.getSelectedId(), c.selectedId) << c.saved;
        EXPECT_EQ (panel.statusLabel.getText(), utf8 ("停止中")) << "nothing was opened";
        main.reset();
    }
}

TEST_F (StreamPanelTest, ChoosingADeviceSavesItAndShowsTheStatus)
{
    auto& mc = makeWithDevices ({});
    StreamOutComponent panel (mc.engine);
    EXPECT_EQ (panel.statusLabel.getText(), utf8 ("停止中"));
    EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId).getARGB(), 0xffd3d3d3u);

    panel.deviceCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (getStreamDeviceFile().loadFileAsString().trim(), "A");
    EXPECT_EQ (mc.engine.streamDeviceName, "A");
    EXPECT_TRUE (mc.engine.streamOutput.deviceOpen.load()) << mc.engine.streamOutput.status;
    EXPECT_EQ (panel.statusLabel.getText(), utf8 ("配信中 → A"));
    EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId).getARGB(), 0xff39d353u);

    // A device that does not open: stopped, the name kept in the box and the file.
    panel.deviceCombo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_FALSE (mc.engine.streamOutput.deviceOpen.load());
    EXPECT_EQ (panel.statusLabel.getText(), utf8 ("停止中"));
    EXPECT_EQ (panel.deviceCombo.getText(), "Broken");
    EXPECT_EQ (getStreamDeviceFile().loadFileAsString().trim(), "Broken");

    // "（オフ）": closed and an empty name saved.
    panel.deviceCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (mc.engine.streamOutput.deviceOpen.load());
    EXPECT_TRUE (getStreamDeviceFile().existsAsFile());
    EXPECT_EQ (getStreamDeviceFile().loadFileAsString().trim(), "");
    EXPECT_EQ (mc.engine.streamDeviceName, "");
}

TEST_F (StreamPanelTest, TheLevelIsClampedSteppedAndSavedAtEveryStep)
{
    auto& mc = makeWithDevices ({});
    StreamOutComponent panel (mc.engine);
    EXPECT_EQ (panel.levelSlider.getMinimum(), -48.0);
    EXPECT_EQ (panel.levelSlider.getMaximum(), 12.0);
    EXPECT_EQ (panel.levelSlider.getInterval(), 0.5);
    EXPECT_EQ (panel.levelSlider.getTextValueSuffix(), " dB");

    struct Case { double typed; float db; const char* file; };
    const Case cases[] = {
        { 20.0,   12.0f,  "12.00" },
        { -12.5,  -12.5f, "-12.50" },
        { -12.3,  -12.5f, "-12.50" },
        { -60.0,  -48.0f, "-48.00" },
    };
    for (const auto& c : cases)
    {
        panel.levelSlider.setValue (0.0, juce::dontSendNotification);
        // As typed into the text box: the slider limits and steps it.
        panel.levelSlider.setValue (panel.levelSlider.getValueFromText (juce::String (c.typed) + " dB"),
                                    juce::sendNotificationSync);
        EXPECT_EQ (panel.levelSlider.getValue(), (double) c.db) << c.typed;
        EXPECT_EQ (mc.engine.streamGainDb, c.db) << c.typed;
        EXPECT_NEAR (mc.engine.streamOutput.gain.load(), std::pow (10.0f, c.db / 20.0f), 1e-6f);
        EXPECT_EQ (getStreamGainFile().loadFileAsString().trim(), c.file) << c.typed;
    }
}

TEST_F (StreamPanelTest, TheLayoutAtItsOwnSize)
{
    auto& mc = makeWithDevices ("B");
    StreamOutComponent panel (mc.engine);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel.getBounds(), R (0, 0, 520, 300));
    EXPECT_EQ (panel.descriptionLabel.getBounds(), R (12, 12, 496, 74));
    EXPECT_EQ (panel.deviceLabel.getBounds(), R (12, 94, 90, 28));
    EXPECT_EQ (panel.deviceCombo.getBounds(), R (102, 94, 330, 28));
    EXPECT_EQ (panel.refreshButton.getBounds(), R (438, 94, 70, 28));
    EXPECT_EQ (panel.levelLabel.getBounds(), R (12, 132, 90, 28));
    EXPECT_EQ (panel.levelSlider.getBounds(), R (102, 132, 406, 28));
    EXPECT_EQ (panel.hintLabel.getBounds(), R (12, 160, 496, 34));
    EXPECT_EQ (panel.statusLabel.getBounds(), R (12, 200, 496, 24));

    for (auto* label : { &panel.descriptionLabel, &panel.hintLabel })
    {
        juce::StringArray lines;
        const auto font = label->getFittedFont (lines);
        EXPECT_LE ((float) lines.size() * font.getHeight(), (float) label->getHeight() - 2.0f) << label->getText();
    }
    testsupport::writeScreenshot (pagestest::snapshotInWindow (panel), "stream-output.png");

    // "更新" lists the devices again.
    panel.deviceCombo.setSelectedId (1, juce::dontSendNotification);
    panel.refreshButton.triggerClick();
    testsupport::pumpFor (30);
    EXPECT_EQ (panel.deviceCombo.getSelectedId(), 4);
}
