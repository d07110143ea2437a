#include "ui/MainComponent.h"

#include "ui/ActionPage.h"
#include "ui/ChannelStripComponent.h"
#include "ui/FloatingWindow.h"
#include "ui/MasterBarComponent.h"
#include "ui/PluginWindow.h"
#include "ui/RailButton.h"
#include "ui/RecordPanelComponent.h"
#include "ui/ScanOverlay.h"
#include "ui/SessionPanelComponent.h"
#include "ui/TextWrapping.h"
#include "ui/ToolDialog.h"
#include "ui/plugins/VstFoldersComponent.h"
#include "stage/StageViewComponent.h"
#include "persistence/SessionDocument.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr int leftColumnWidth = 260;
    constexpr int railRowHeight = 54;
    constexpr int railButtonSize = 44;

    struct RailEntry
    {
        int page;
        const char* tooltip;
    };

    // Left to right; each button's icon is the one of its page.
    const RailEntry railEntries[] = {
        { MainComponent::session,  "入力（セッション画面）" },
        { MainComponent::band,     "バンド：VST・エフェクト・音量・立ち位置などの保存／読込" },
        { MainComponent::stage,    "ステージ表示（メンバーの立ち位置・配信画面）" },
        { MainComponent::mix,      "ミックス：録音した音源をフルミキサー＋録音/再生パネルで仕上げる" },
        { MainComponent::settings, "設定：オーディオ・VSTフォルダ・MIDI・配信出力・リセット" },
    };
}

MainComponent::MainComponent (AudioEngine::DeviceStart deviceStart)
    : engine (deviceStart)
{
    setWantsKeyboardFocus (true);

    audioMidiButton.onClick = [this] { onAudioMidiSettingsClicked(); };
    stageButton.onClick = [this] { onStageClicked(); };
    midiSwitchButton.onClick = [this] { onMidiSwitchClicked(); };
    // The carriers are children so that they belong to the window, but they
    // never get bounds: the pages and the shortcuts click them.
    for (auto* button : { &audioMidiButton, &vstFoldersButton, &bandSaveButton, &bandLoadButton,
                          &midiKeyboardButton, &midiSwitchButton, &streamOutputButton, &stageButton })
        addAndMakeVisible (*button);

    createStageView();

    addAudioInputButton.onClick = [this] { onAddAudioInputClicked(); };
    addMidiInstrumentButton.onClick = [this] { onAddMidiInstrumentClicked(); };
    stripContainer.addAndMakeVisible (addAudioInputButton);
    stripContainer.addAndMakeVisible (addMidiInstrumentButton);
    addAndMakeVisible (resetAllButton);

    for (const auto& entry : railEntries)
    {
        auto* button = new RailButton (entry.page);
        button->setTooltip (utf8 (entry.tooltip));
        button->page = entry.page;
        const int page = entry.page;
        button->onClick = [this, page] { onRailButtonClicked (page); };
        button->setToggleState (page == session, juce::dontSendNotification);
        addAndMakeVisible (button);
        railButtons.add (button);
    }

    createPages();

    stripContainer.setSize (10, 10);
    stripViewport.setViewedComponent (&stripContainer, false);
    // Strips are at least 700 px wide: where the window cannot give them that
    // much (a display narrower than the mix page), they scroll sideways too.
    stripViewport.setScrollBarsShown (true, true);
    addAndMakeVisible (stripViewport);

    createSessionPanel();
    createMixPage();

    statusLabel.setText (utf8 ("起動中… VST を読み込んでいます"), juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (juce::Font (22.0f, juce::Font::bold));
    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff1b1e24));
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (statusLabel);   // last, so that it lies above the left column
    addChildComponent (engineNotice);

    engine.addChangeListener (this);
    engine.addDeletionListener (this);

    setSize (1140, 1104);

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis != nullptr)
            safeThis->onStartupScan();
    });
}

MainComponent::~MainComponent()
{
    // A dialog or call-out still open may hold the engine's device manager or
    // a channel; it goes first, while everything it points at is alive.
    dismissModalComponents();

    if (watchedTopLevel != nullptr)
        watchedTopLevel->removeComponentListener (this);

    engine.removeChangeListener (this);
    engine.removeDeletionListener (this);
    pluginWindows.clear();
    // The rest goes in reverse declaration order: the floating windows, the
    // scan overlay, the widgets, and last the engine.
}

//==============================================================================
void MainComponent::showPage (int page)
{
    if (page != session && page == currentPage)
        page = session;

    // The saved-band list is made current before the page is selected, so
    // that its rebuild does not relay the layout a second time.
    if (page == band)
        refreshBandPage();

    currentPage = page;
    for (auto* button : railButtons)
        button->setToggleState (button->page == page, juce::dontSendNotification);

    resized();
    repaint();   // the right area's shade depends on the page, not only on the size
    if (onLayoutChanged)
        onLayoutChanged();
}

void MainComponent::closePluginWindows (MixerChannel& channel)
{
    for (int i = pluginWindows.size(); --i >= 0;)
        if (pluginWindows.getUnchecked (i)->channel == &channel)
            pluginWindows.remove (i);
}

int MainComponent::getPreferredWidth() const
{
    switch (currentPage)
    {
        case band:
        case settings: return 820;
        case stage:    return 1080;
        case mix:      return 1820;
        default:       return leftColumnWidth;
    }
}

int MainComponent::getPreferredHeight() const
{
    // The left column's need: 400 without a session panel; with one, the
    // panel's rows (6 + rows + 114) plus the rail row (54) above it.
    int a = sessionPanel != nullptr ? railRowHeight + sessionPanel->getPreferredHeight() : 400;
    if (currentPage == band && bandPage != nullptr)
        a = juce::jmax (a, bandPage->getContentHeight());
    if (currentPage == settings && settingsPage != nullptr)
        a = juce::jmax (a, settingsPage->getContentHeight());
    if (currentPage == mix)
        a = juce::jmax (a, 560);
    return juce::jmax (a, 520);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A take that starts keeps the record panel's tick running on any page.
    if (recordPanel != nullptr)
        recordPanel->updateTicking();
    if (sessionPanel != nullptr)
        sessionPanel->rebuildRows();
    updateEngineNotice();
    updateMixPage();
    if (onLayoutChanged)
        onLayoutChanged();
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int left = juce::jmin (w, leftColumnWidth);
    const int rail = juce::jmin (h, railRowHeight);

    const int n = railButtons.size();
    const int usable = juce::jmax (0, left - 12);
    const int total = railButtonSize * juce::jmax (1, n);
    const int gap = n < 2 ? 0 : juce::jmax (0, (usable - total) / (n - 1));
    int x = (usable - (total + gap * (n - 1))) / 2 + 6;
    const int y = (juce::jmax (0, rail) - railButtonSize) / 2;
    for (auto* button : railButtons)
    {
        button->setBounds (x, y, railButtonSize, railButtonSize);
        x += railButtonSize + gap;
    }

    statusLabel.setBounds (0, rail, left, h - rail);
    if (sessionPanel != nullptr)
        sessionPanel->setBounds (0, rail, left, h - rail);
    updateEngineNotice();

    const int right = w - left;
    const bool roomForPage = right > 40;
    const bool mixShown = roomForPage && currentPage == mix;
    stripViewport.setVisible (mixShown);
    layoutMixPage (left, right, h, mixShown);
    layoutStageView (left, right, h);
    layoutPages (left, right, h, roomForPage);

    if (currentPage == mix)
    {
        // The record panel takes the right-hand T pixels and the master bar
        // the bottom M; the strips get the rest.
        const int recordWidth = juce::jmin (right, 320);
        const int masterHeight = juce::jmin (h, 60);
        stripViewport.setBounds (left, 0, right - recordWidth, h - masterHeight);
        layoutStrips();
    }

    updateScanOverlayBounds();
}

void MainComponent::moved()
{
    updateScanOverlayBounds();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    const int w = getWidth();
    const int h = getHeight();
    if (currentPage != session && w > leftColumnWidth)
    {
        g.setColour (juce::Colour (0xff1f2229));
        g.fillRect (leftColumnWidth, 0, w - leftColumnWidth, h);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
        g.fillRect (leftColumnWidth, 0, 1, h);
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0))
    {
        if (bandSaveButton.onClick)
            bandSaveButton.onClick();
        return true;
    }
    if (key == juce::KeyPress ('o', juce::ModifierKeys::ctrlModifier, 0))
    {
        if (bandLoadButton.onClick)
            bandLoadButton.onClick();
        return true;
    }
    return false;
}

//==============================================================================
void MainComponent::showFloatingWindow (juce::Component* content, const juce::String& title)
{
    floatingWindows.add (new FloatingWindow (*this, content, title));
}

void MainComponent::showAudioMidiSettings()
{
    // The selector works on the device manager, which an opening still holds.
    engine.completeDeviceOpening();
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager,
                                                                           0, 256, 0, 256,
                                                                           true, false, true, false);
    selector->setSize (480, 520);
    tooldialog::launch (std::move (selector), utf8 ("オーディオ / MIDI 設定"));
}

void MainComponent::startPluginScan (bool rescanAll)
{
    // A running scan's overlay goes without its completion.
    scanOverlay.reset();
    scanOverlay = std::make_unique<ScanOverlay> (engine);
    auto* overlay = scanOverlay.get();

    overlay->setBounds (localAreaToGlobal (getLocalBounds()));
    overlay->setAlwaysOnTop (true);
    overlay->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    overlay->setVisible (true);
    overlay->toFront (true);

    // The completion is posted; by the time it runs a newer scan may have
    // replaced this overlay, and then it must leave the newer one alone.
    overlay->onFinished = [safeThis = juce::Component::SafePointer<MainComponent> (this),
                           safeOverlay = juce::Component::SafePointer<ScanOverlay> (overlay)]
    {
        if (safeThis != nullptr && safeOverlay != nullptr && safeThis->scanOverlay.get() == safeOverlay.getComponent())
            safeThis->onPluginScanFinished();
    };

    if (engine.startPluginScan (rescanAll))
        overlay->startTimer (33);
    else
        juce::MessageManager::callAsync (overlay->onFinished);
}

void MainComponent::onRailButtonClicked (int page)
{
    showPage (page);
}

void MainComponent::onSessionLayoutChanged()
{
    if (onLayoutChanged)
        onLayoutChanged();
}

void MainComponent::onAudioMidiSettingsClicked()
{
    showAudioMidiSettings();
}

void MainComponent::onStageClicked()
{
    showPage (stage);
}

void MainComponent::onAddAudioInputClicked()
{
    if (engine.addAudioInputChannel() == nullptr)
        showChannelLimit();
}

void MainComponent::onAddMidiInstrumentClicked()
{
    if (engine.addMidiInstrumentChannel() == nullptr)
        showChannelLimit();
}

void MainComponent::showChannelLimit()
{
    textwrap::showMessage (juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8 ("チャンネルを追加"),
                           sessiondoc::channelLimitMessage(), this);
}

void MainComponent::onStartupScan()
{
    startPluginScan (false);
}

void MainComponent::onPluginScanFinished()
{
    // The set-up status is not shown here: a failure is the VST-folder
    // dialog's to explain.
    juce::String status;
    const bool ok = engine.configureMultiout (status);
    scanOverlay.reset();
    statusLabel.setVisible (false);
    updateEngineNotice();

    // A panel that started the scan showed the bridges as missing while the
    // list was empty; now it can tell what the scan found.
    vstFolderPanels.removeIf ([] (auto& panel) { return panel == nullptr; });
    for (auto& panel : vstFolderPanels)
        panel->updateBridgeStatus();

    if (! ok)
        showVstFolderSettings();
}

void MainComponent::dismissModalComponents()
{
    // The chooser owns its dialog; deleting the chooser closes it.
    bandFileChooser.reset();

    auto* manager = juce::ModalComponentManager::getInstance();
    // A dismissed box is deleted by the modal manager's asynchronous update,
    // which would come after the engine is gone: run that update now. (The
    // manager inherits the updater privately; the C-style cast reaches it.)
    auto* update = (juce::AsyncUpdater*) manager;

    // A box's callback can open another box; give up after a few rounds.
    // The update runs directly, not through handleUpdateNowIfNeeded: once the
    // application's quit message is posted (every real shut-down), triggering
    // the update fails silently and leaves nothing pending to handle.
    for (int round = 0; round < 8 && manager->getNumModalComponents() > 0; ++round)
    {
        manager->cancelAllModalComponents();
        update->cancelPendingUpdate();
        update->handleAsyncUpdate();
    }
}

//==============================================================================
void MainComponent::engineWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                                      const juce::Array<AudioEngine::NodeID>& pluginNodesGoing)
{
    // Rows and strips go before their channels, so no tick or click reaches a
    // deleted one.
    if (sessionPanel != nullptr && ! channelsGoing.isEmpty())
        sessionPanel->removeRowsOf (channelsGoing);
    removeStripsOf (channelsGoing);

    juce::Array<juce::AudioProcessor*> pluginsGoing;
    for (auto id : pluginNodesGoing)
        if (auto* node = engine.graph.getNodeForId (id))
            pluginsGoing.add (node->getProcessor());

    for (int i = pluginWindows.size(); --i >= 0;)
    {
        auto* window = pluginWindows.getUnchecked (i);
        if (channelsGoing.contains (window->channel) || pluginsGoing.contains (window->plugin))
            pluginWindows.remove (i);
    }
}

void MainComponent::parentHierarchyChanged()
{
    watchTopLevelWindow();
    updateScanOverlayBounds();
}

void MainComponent::watchTopLevelWindow()
{
    auto* top = getTopLevelComponent();
    if (top == this)
        top = nullptr;
    if (top == watchedTopLevel.getComponent())
        return;

    if (watchedTopLevel != nullptr)
        watchedTopLevel->removeComponentListener (this);
    watchedTopLevel = top;
    if (top != nullptr)
        top->addComponentListener (this);
}

void MainComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateScanOverlayBounds();
}

void MainComponent::componentBeingDeleted (juce::Component& component)
{
    if (&component == watchedTopLevel.getComponent())
    {
        component.removeComponentListener (this);
        watchedTopLevel = nullptr;
    }
}

void MainComponent::updateScanOverlayBounds()
{
    if (scanOverlay != nullptr)
        scanOverlay->setBounds (localAreaToGlobal (getLocalBounds()));
}
