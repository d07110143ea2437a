#pragma once

#include "ui/MainComponent.h"
#include "ui/WrappingLabel.h"

#include <functional>
#include <memory>

// The content of the VST-folder dialog: how to install SYNCROOM's two bridge
// plug-ins, the default VST3 folder, whether the multi-output plug-in was
// found, and the user's extra VST folders. Every change of the folder list and
// "再スキャン" start a full rescan through the main component. The list shows
// the engine's folder list directly; the component keeps no copy.
// Message thread only.
class VstFoldersComponent : public juce::Component,
                            public juce::ListBoxModel
{
public:
    VstFoldersComponent (MainComponent& owner, AudioEngine& engine);
    ~VstFoldersComponent() override;

    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    // Found, missing, or the scan could not load anything new. Run when the
    // panel is built, after each action and when a scan has ended.
    void updateBridgeStatus();
    void onAddFolderClicked();
    void onFolderChosen (const juce::File& folder);
    void onRemoveClicked();
    void onRescanClicked();
    void onOpenDefaultFolderClicked();

    MainComponent* owner;
    AudioEngine* engine;
    WrappingLabel stepsLabel;
    juce::Label defaultFolderLabel;
    WrappingLabel statusLabel;
    juce::Label listLabel;
    juce::ListBox folderList;
    juce::TextButton addButton;
    juce::TextButton removeButton;
    juce::TextButton openDefaultButton;
    juce::TextButton rescanButton;
    std::unique_ptr<juce::FileChooser> chooser;

    // Opens a folder in the desktop's file manager; returns whether that
    // started. Tests replace it to see the call without opening anything.
    std::function<bool (const juce::File&)> openInShell = [] (const juce::File& folder)
    {
        return folder.startAsProcess();
    };

private:
    // The folder "標準フォルダを開く" opens: the engine's default VST3 folder,
    // else the platform's per-user one.
    juce::File getDefaultFolder() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VstFoldersComponent)
};
