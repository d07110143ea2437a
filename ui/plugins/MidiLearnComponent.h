#pragma once

#include "engine/AudioEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The MIDI-learn list of one plug-in: its parameters, the assigned ones first
// with their controller numbers, and buttons to learn or clear the controller
// of the selected parameter. It is the owned content of a dialog window; the
// engine's MidiLearn refreshes it after every learn or change of a mapping.
//
// The list holds its plug-in by pointer. When the engine is about to delete
// that plug-in (or its channel), the list lets go of it and closes its dialog
// before the plug-in goes, whoever deletes it.
//
// Message thread only.
class MidiLearnComponent : public juce::Component,
                           public juce::ListBoxModel,
                           private AudioEngine::DeletionListener
{
public:
    // Values of `rows` that are headers, not parameter indexes.
    enum RowKind
    {
        assignedHeader = -1,
        unassignedHeader = -2
    };

    static constexpr int defaultWidth = 480;
    static constexpr int defaultHeight = 440;

    MidiLearnComponent (AudioEngine& audioEngine, juce::AudioPluginInstance* shownPlugin, AudioEngine::NodeID pluginNode);
    ~MidiLearnComponent() override;

    // Opens the list of this plug-in in its own modal dialog ("MIDIラーン"),
    // launched asynchronously; the dialog owns the list.
    static void launchDialog (AudioEngine& audioEngine, juce::AudioPluginInstance& shownPlugin,
                              AudioEngine::NodeID pluginNode);

    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;

    void rebuildRows();
    void updateHint();
    void learnSelected();
    void onMappingsChanged();
    void onLearnClicked();
    void onClearClicked();

    // The parameter index of the selected row, or -1 (no row, or a header).
    int getSelectedParameter() const;

    AudioEngine* engine = nullptr;
    juce::AudioPluginInstance* plugin = nullptr;
    AudioEngine::NodeID nodeId;
    juce::Label titleLabel;
    juce::Label hintLabel;
    juce::ListBox parameterList;
    juce::TextButton learnButton;
    juce::TextButton clearButton;
    juce::Array<int> rows;

private:
    void engineWillDelete (const juce::Array<MixerChannel*>& channelsGoing,
                           const juce::Array<AudioEngine::NodeID>& pluginNodesGoing) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnComponent)
};
