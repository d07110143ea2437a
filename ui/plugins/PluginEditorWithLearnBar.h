#pragma once

#include "engine/AudioEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The content of a plug-in editor window: a 44 px learn bar above the
// plug-in's editor. The bar shows the parameter last touched in the editor and
// MIDI-learns it with one click.
//
// The plug-in reports parameter changes from any thread (its editor, its
// automation, the audio thread); those calls only store an index, which a
// 125 ms timer on the message thread turns into text. Everything else runs on
// the message thread. The bar must go before its plug-in: it listens to it and
// owns the plug-in's editor.
//
// It listens to each parameter rather than to the processor: the framework
// walks a processor's listeners under the calling parameter's lock, not the
// processor's, so a processor listener could be called while it is being
// removed on the message thread. A parameter's listeners are added, removed
// and called under that parameter's one lock.
class PluginEditorWithLearnBar : public juce::Component,
                                 public juce::AudioProcessorParameter::Listener,
                                 private juce::Timer
{
public:
    static constexpr int barHeight = 44;
    static constexpr int minimumWidth = 380;

    // Takes ownership of `pluginEditor`; sizes itself to the editor plus the bar.
    PluginEditorWithLearnBar (AudioEngine& audioEngine, juce::AudioPluginInstance& shownPlugin,
                              AudioEngine::NodeID pluginNode, juce::AudioProcessorEditor* pluginEditor);
    ~PluginEditorWithLearnBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Any thread: one atomic store each.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void updateLearnBar();
    void onLearnClicked();

    AudioEngine* engine = nullptr;
    juce::AudioPluginInstance* plugin = nullptr;
    AudioEngine::NodeID nodeId;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Label infoLabel;
    juce::TextButton learnButton;
    std::atomic<int> lastTouchedParameter { -1 };
    bool learnRequested = false;
    // The parameter whose learn was refused at the learn limit; the bar says so
    // until another parameter is touched.
    int learnRefusedFor = -1;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWithLearnBar)
};
