#pragma once

#include "engine/AudioEngine.h"
#include "ui/StatusNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ActionPage;
class ChannelStripComponent;
class MasterBarComponent;
class RailButton;
class RecordPanelComponent;
class SessionPanelComponent;
class StageViewComponent;
class VstFoldersComponent;

// The content of the main window and the root of the user interface. It owns
// the one audio engine, which it constructs before anything else and destroys
// after everything else (members are destroyed in reverse declaration order,
// which the shut-down relies on).
//
// The window is split into a left column (the page rail above the session
// panel) and a right area that shows the page the rail selects. The main
// window sizes itself from the page shown (getPreferredWidth/Height) and learns
// of layout changes through onLayoutChanged.
//
// Message thread only.
class MainComponent : public juce::Component,
                      public juce::ChangeListener,
                      public juce::DragAndDropContainer,
                      private AudioEngine::DeletionListener,
                      private juce::ComponentListener
{
public:
    enum Page
    {
        session = 0,
        band = 1,
        settings = 2,
        stage = 3,
        mix = 4
    };

    class FloatingWindow;
    class PluginWindow;
    class ScanOverlay;

    // `deviceStart`: when the engine opens its audio device (the program opens
    // it in the background, so that its window does not wait for it).
    explicit MainComponent (AudioEngine::DeviceStart deviceStart = AudioEngine::DeviceStart::now);
    ~MainComponent() override;

    //==============================================================================
    // Set by the main window.
    std::function<void()> onLayoutChanged;
    std::function<void (int mode)> onDockModeChanged;
    std::function<void (int pixels)> onDockOverlapChanged;

    AudioEngine engine;

    juce::TooltipWindow tooltipWindow { nullptr, 700 };

    // Carriers of actions: the pages, the shortcuts and the strip list run
    // their click callbacks. All but the two add buttons are never laid out.
    juce::TextButton audioMidiButton { juce::String::fromUTF8 ("設定") };
    juce::TextButton vstFoldersButton { juce::String::fromUTF8 ("VSTフォルダ設定") };
    juce::TextButton bandSaveButton { juce::String::fromUTF8 ("Band保存") };
    juce::TextButton bandLoadButton { juce::String::fromUTF8 ("Band読込") };
    juce::TextButton midiKeyboardButton { juce::String::fromUTF8 ("MIDI鍵盤") };
    juce::TextButton midiSwitchButton { juce::String::fromUTF8 ("MIDIスイッチ") };
    juce::TextButton streamOutputButton { juce::String::fromUTF8 ("配信出力") };
    juce::TextButton stageButton { juce::String::fromUTF8 ("ステージ") };
    juce::TextButton addAudioInputButton { juce::String::fromUTF8 ("＋ 音声入力") };
    juce::TextButton addMidiInstrumentButton { juce::String::fromUTF8 ("＋ MIDI楽器") };
    juce::TextButton resetAllButton { juce::String::fromUTF8 ("設定リセット") };

    juce::OwnedArray<RailButton> railButtons;
    int currentPage = session;
    std::unique_ptr<juce::FileChooser> bandFileChooser;
    juce::Viewport stripViewport;
    juce::Component stripContainer;
    juce::Label statusLabel;
    // What the engine could not read, load or restore (a refused session file,
    // plug-ins kept but not loaded, a scan without its crash marker), and the
    // device and take statuses (a lost or reopened device, a take that ended early).
    StatusNotice engineNotice;
    std::unique_ptr<ScanOverlay> scanOverlay;
    std::unique_ptr<StageViewComponent> stageView;
    std::unique_ptr<ActionPage> bandPage;
    std::unique_ptr<ActionPage> settingsPage;
    std::unique_ptr<SessionPanelComponent> sessionPanel;
    juce::OwnedArray<ChannelStripComponent> strips;
    std::unique_ptr<MasterBarComponent> masterBar;
    std::unique_ptr<RecordPanelComponent> recordPanel;
    juce::OwnedArray<PluginWindow> pluginWindows;
    juce::OwnedArray<FloatingWindow> floatingWindows;
    // The VST-folder panels that are open (each adds itself). A scan's
    // completion tells them what the scan found, once the channels are set up.
    juce::Array<juce::Component::SafePointer<VstFoldersComponent>> vstFolderPanels;

    //==============================================================================
    void showPage (int page);
    void layoutStrips();
    // Deletes every strip and makes one per channel but the send channel.
    void rebuildStrips();
    // Deletes every plug-in window that shows a plug-in of this channel.
    void closePluginWindows (MixerChannel& channel);
    int getPreferredWidth() const;
    int getPreferredHeight() const;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void moved() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Tool windows, dialogs and the plug-in scan.
    void showFloatingWindow (juce::Component* content, const juce::String& title);
    void showAudioMidiSettings();
    // The channel's settings call-out (its input, built-in effects and plug-in
    // chain), pointing at the middle of the main component.
    void showChannelCallout (MixerChannel& channel);
    // Opens the editor window of the channel's plug-in in this slot, or brings
    // its open window to the front; never a second window for one plug-in.
    void openPluginWindow (MixerChannel& channel, int slot);
    void startPluginScan (bool rescanAll);

    void onRailButtonClicked (int page);
    void onSessionLayoutChanged();
    // The session panel's record button: starts or stops the take.
    void onSessionRecordRequested();
    void onAudioMidiSettingsClicked();
    void onStageClicked();
    void onMidiSwitchClicked();
    // The stage page (ui/MainComponentStage.cpp).
    void createStageView();
    void layoutStageView (int left, int width, int height);
    void onStageChannelSettingsRequested (MixerChannel& channel);
    // After a band was loaded: the stage re-reads the settings the band carried.
    void reloadStageSettings();
    void onAddAudioInputClicked();
    void onAddMidiInstrumentClicked();
    void showChannelLimit();
    void onStartupScan();
    void onPluginScanFinished();
    // Refreshes engineNotice from the engine and places it at the foot of the left column.
    void updateEngineNotice();

    // The band and settings pages, their actions and the tool dialogs they
    // open (MainComponentPages.cpp).
    void buildSettingsPage();
    void refreshBandPage();
    void onVstFoldersClicked();
    void showVstFolderSettings();
    void onMidiKeyboardClicked();
    void onStreamOutputClicked();
    void onBandSaveClicked();
    void onBandSaveFileChosen (const juce::File& chosen);
    void onBandLoadClicked();
    void onBandLoadFileChosen (const juce::File& chosen);
    void onSavedBandClicked (const juce::File& bandFile);
    void onMemberResetClicked();
    void onResetAllClicked();

    // Deletes every dialog and call-out box that is still open, so that none
    // outlives the engine it works on.
    void dismissModalComponents();

private:
    // Creates the session panel (the left column under the rail).
    void createSessionPanel();
    // Creates the master bar and the record panel of the mix page.
    void createMixPage();
    // The mix page's views follow an engine change: the strips are made anew,
    // the master bar and the take list read the engine again.
    void updateMixPage();
    // Lays out the master bar and the record panel beside the strips.
    void layoutMixPage (int left, int right, int h, bool shown);
    // Strips of channels about to be deleted go first.
    void removeStripsOf (const juce::Array<MixerChannel*>& channelsGoing);

    void engineWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                           const juce::Array<AudioEngine::NodeID>& pluginNodesGoing) override;

    // The scan overlay is a desktop window of its own: it follows the main
    // component's screen position, which changes when the top-level window
    // moves (the dock moves it) as well as when this component is laid out.
    void parentHierarchyChanged() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void watchTopLevelWindow();
    void updateScanOverlayBounds();

    // MainComponentPages.cpp: creates the two pages and wires the actions
    // they run; places the page shown (hides the other).
    void createPages();
    void layoutPages (int x, int width, int height, bool roomForPage);
    void saveBandTo (const juce::File& file);
    // Asks first when a take records or plays, which the band load ends.
    void loadBand (const juce::File& bandFile, bool refreshList);
    void loadBandNow (const juce::File& bandFile, bool refreshList);

    juce::Component::SafePointer<juce::Component> watchedTopLevel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
