/*
 * Builds the VST folder dialog: setup steps, the default folder path, a detection status, the
 * extra folders and four buttons. The list reads engine->vstFolders directly. Adding, removing and
 * rescanning each refresh the list, ask the owner for a full plug-in scan and refresh the status.
 * The panel adds itself to owner->vstFolderPanels, so the owner can call updateBridgeStatus when a
 * scan ends. The file chooser is held in a member because launchAsync returns at once; its
 * callback reaches the panel through a SafePointer.
 */
#include "ui/plugins/VstFoldersComponent.h"

#include "persistence/PluginLibrary.h"
#include "platform/PlatformPaths.h"
#include "ui/TextWrapping.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const char* const setupSteps =
        "1. 下の「標準フォルダを開く」を押す\n"
        "2. 開いたフォルダに SYNCROOM の VST を 2 つ入れる\n"
        "   （syncroom_vst_bridge2 と syncroom_vst_bridge_sub_multiout2）\n"
        "3. 「再スキャン」を押す → 自動でミキサーが構成されます\n"
        "※ 標準以外の場所に置きたい場合は「フォルダを追加」で登録してから「再スキャン」";
}

VstFoldersComponent::VstFoldersComponent (MainComponent& ownerComponent, AudioEngine& audioEngine)
    : owner (&ownerComponent),
      engine (&audioEngine),
      addButton (utf8 ("フォルダを追加...")),
      removeButton (utf8 ("選択を削除")),
      openDefaultButton (utf8 ("標準フォルダを開く")),
      rescanButton (utf8 ("再スキャン"))
{
    stepsLabel.setText (utf8 (setupSteps), juce::dontSendNotification);
    stepsLabel.setJustificationType (juce::Justification::topLeft);
    stepsLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    defaultFolderLabel.setText (utf8 ("標準フォルダ: ") + engine->getDefaultVst3Folder().getFullPathName(),
                                juce::dontSendNotification);
    defaultFolderLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    listLabel.setText (utf8 ("追加フォルダ:"), juce::dontSendNotification);

    folderList.setModel (this);
    // An alpha of 0x4c is 76 of 255, about 30% opacity.
    folderList.setColour (juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    // Single selection: onRemoveClicked removes only the selected row.
    folderList.setMultipleSelectionEnabled (false);

    rescanButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2e7d32));

    for (auto* c : std::initializer_list<juce::Component*> { &stepsLabel, &defaultFolderLabel, &statusLabel, &listLabel,
                                                             &folderList, &addButton, &removeButton,
                                                             &openDefaultButton, &rescanButton })
        addAndMakeVisible (c);

    addButton.onClick = [this] { onAddFolderClicked(); };
    removeButton.onClick = [this] { onRemoveClicked(); };
    openDefaultButton.onClick = [this] { onOpenDefaultFolderClicked(); };
    rescanButton.onClick = [this] { onRescanClicked(); };

    // The status shows what the last scan found, so the main component tells
    // the panel when a scan has ended.
    owner->vstFolderPanels.add (this);
    // The status is filled in before the panel is first shown.
    updateBridgeStatus();
    setSize (580, 440);
}

VstFoldersComponent::~VstFoldersComponent()
{
    chooser.reset();
    // Stops the list from calling back into this model while the members are destroyed.
    folderList.setModel (nullptr);
}

//==============================================================================
void VstFoldersComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    // Both lambdas clamp to the remaining height, so a small window gives empty rectangles, never
    // negative ones.
    auto takeTop = [&] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    auto takeBottom = [&] (int h) { return area.removeFromBottom (juce::jmin (h, area.getHeight())); };

    stepsLabel.setBounds (takeTop (100));
    takeTop (4);
    defaultFolderLabel.setBounds (takeTop (22));
    takeTop (2);
    statusLabel.setBounds (takeTop (24));
    takeTop (6);

    auto buttons = takeBottom (36);
    // At width 560 (580 − 20): rescan 130 px at the right, a 10 px gap, then 128 + 6 + 96 + 6 +
    // 140 = 376 px at the left, leaving 38 px unused.
    rescanButton.setBounds (buttons.removeFromRight (juce::jmin (130, buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (10, buttons.getWidth()));
    auto takeLeft = [&] (int w) { return buttons.removeFromLeft (juce::jmin (w, buttons.getWidth())); };
    addButton.setBounds (takeLeft (128));
    takeLeft (6);
    removeButton.setBounds (takeLeft (96));
    takeLeft (6);
    openDefaultButton.setBounds (takeLeft (140));
    takeBottom (8);

    listLabel.setBounds (takeTop (22));
    // The list gets whatever lies between the list label and the buttons.
    folderList.setBounds (area);
}

int VstFoldersComponent::getNumRows()
{
    // The rows come straight from the engine, so each change must be followed by updateContent.
    return engine->vstFolders.size();
}

void VstFoldersComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Guards against a row the list still holds after the engine's list has shrunk.
    if (! juce::isPositiveAndBelow (row, engine->vstFolders.size()))
        return;

    if (selected)
        g.fillAll (juce::Colour (0xff00008b));

    g.setColour (juce::Colours::white);
    // The font size is the row height minus 4, clamped to 1..15; a 22 px row gives 15, a 12 px row
    // gives 8.
    g.setFont (juce::Font ((float) juce::jmin (15, juce::jmax (1, height - 4))));
    g.drawText (engine->vstFolders[row], 6, 0, juce::jmax (0, width - 12), height,
                juce::Justification::centredLeft, true);
}

//==============================================================================
void VstFoldersComponent::updateBridgeStatus()
{
    bool found = false;
    // Detection counts only when the engine has a master strip and at least one channel.
    if (engine->masterStrip != nullptr && ! engine->channels.isEmpty())
    {
        // The list copies its types under its own lock.
        const auto types = engine->knownPlugins.getTypes();
        for (const auto& type : types)
            found = found || type.name.toLowerCase().contains ("multiout");
    }

    if (found)
    {
        statusLabel.setText (utf8 ("✓ SYNCROOM VST を検出 → 自動構成しました"), juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff39d353));
    }
    else if (engine->library.getScanStatus().isNotEmpty())
    {
        // The scan could not record what it loads (a full disk, read-only
        // application data) and loaded nothing new: the bridges may well be in
        // place, and the notice in the main window names the files left out.
        statusLabel.setText (utf8 ("× VST をスキャンできませんでした（記録ファイルを書き込めません） "
                                   "→ ディスクの空きを確認して「再スキャン」を押してください"),
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffa500));
    }
    else
    {
        statusLabel.setText (utf8 ("× SYNCROOM VST が未検出 → 下の「標準フォルダを開く」を押して VST を入れてください"),
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffa500));
    }
}

void VstFoldersComponent::onAddFolderClicked()
{
    // A new chooser replaces any earlier one; it must outlive launchAsync until the callback runs.
    chooser = std::make_unique<juce::FileChooser> (utf8 ("VST フォルダを選択"));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safeThis = juce::Component::SafePointer<VstFoldersComponent> (this)] (const juce::FileChooser& fc)
                          {
                              // The panel may be deleted before the user picks a folder.
                              if (safeThis != nullptr)
                                  safeThis->onFolderChosen (fc.getResult());
                          });
}

void VstFoldersComponent::onFolderChosen (const juce::File& folder)
{
    // A cancelled chooser gives an empty File, and a non-directory is ignored; neither changes the
    // list or starts a scan.
    if (folder == juce::File() || ! folder.isDirectory())
        return;

    // A folder already listed is not added again, but the list is saved and
    // rescanned all the same.
    engine->addVstFolder (folder.getFullPathName());
    folderList.updateContent();
    // The status is read again here and once more when the owner reports that the scan has ended.
    owner->startPluginScan (true);
    updateBridgeStatus();
}

void VstFoldersComponent::onRemoveClicked()
{
    // -1 when nothing is selected.
    const int row = folderList.getSelectedRow();
    if (row < 0)
        return;

    // A row outside the engine's list removes nothing, but the list is still refreshed and
    // rescanned.
    if (juce::isPositiveAndBelow (row, engine->vstFolders.size()))
        engine->removeVstFolder (row);
    folderList.updateContent();
    owner->startPluginScan (true);
    updateBridgeStatus();
}

void VstFoldersComponent::onRescanClicked()
{
    folderList.updateContent();
    owner->startPluginScan (true);
    updateBridgeStatus();
}

juce::File VstFoldersComponent::getDefaultFolder() const
{
    auto dir = engine->getDefaultVst3Folder();
    // With no engine default, the platform's per-user VST3 folder is used.
    if (dir == juce::File())
        dir = platform::userVst3Folder();
    return dir;
}

void VstFoldersComponent::onOpenDefaultFolderClicked()
{
    const auto dir = getDefaultFolder();
    // A missing folder is created so the user can drop files in; the isDirectory check below
    // catches a failed creation.
    if (dir != juce::File() && ! dir.isDirectory())
        dir.createDirectory();

    if (dir != juce::File() && dir.isDirectory() && openInShell && openInShell (dir))
        return;

    // Reached when the folder is empty or not a directory, or when openInShell is unset or fails;
    // the path is then shown for opening by hand.
    textwrap::showMessage (juce::MessageBoxIconType::InfoIcon, utf8 ("VST3 標準フォルダ"),
                           utf8 ("このパスを手動で開いてください:\n") + dir.getFullPathName(), this);
}
