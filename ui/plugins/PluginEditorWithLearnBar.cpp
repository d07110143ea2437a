/*
 * Wraps a plug-in's editor below a bar that names the parameter last touched and starts MIDI learn
 * for it with one click. Parameter listeners may run on any thread, so they only store an index in
 * an atomic. The 125 ms timer and the button read that index on the message thread and rebuild the
 * label through updateLearnBar. learnRequested and learnRefusedFor carry the outcome of the last
 * click from one tick to the next.
 */
#include "ui/plugins/PluginEditorWithLearnBar.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

PluginEditorWithLearnBar::PluginEditorWithLearnBar (AudioEngine& audioEngine, juce::AudioPluginInstance& shownPlugin,
                                                    AudioEngine::NodeID pluginNode,
                                                    juce::AudioProcessorEditor* pluginEditor)
    : engine (&audioEngine), plugin (&shownPlugin), nodeId (pluginNode), editor (pluginEditor)
{
    infoLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    infoLabel.setJustificationType (juce::Justification::centredLeft);
    // The button stays disabled until a parameter has been touched; updateLearnBar sets that.
    learnButton.setButtonText (utf8 ("このパラメータをMIDIラーン"));
    learnButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2f5fae));
    learnButton.onClick = [this] { onLearnClicked(); };

    addAndMakeVisible (infoLabel);
    addAndMakeVisible (learnButton);
    // With no editor, only the bar is shown, at minimumWidth by barHeight.
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    for (auto* parameter : plugin->getParameters())
        parameter->addListener (this);

    // The bar does not follow the editor's later size changes.
    const int editorWidth = editor != nullptr ? editor->getWidth() : 0;
    const int editorHeight = editor != nullptr ? editor->getHeight() : 0;
    // A 300×200 editor gives 380×244; a 600×400 editor gives 600×444.
    setSize (juce::jmax (minimumWidth, editorWidth), editorHeight + barHeight);

    startTimer (125);
    // Fills the label now rather than after the first tick.
    updateLearnBar();
}

PluginEditorWithLearnBar::~PluginEditorWithLearnBar()
{
    // Once removeListener returns, the plug-in's threads no longer call in.
    for (auto* parameter : plugin->getParameters())
        parameter->removeListener (this);
    // The timer stops only after the listeners are gone, so no tick follows the last possible
    // store.
    stopTimer();
    // A learn started from this bar does not stay pending once the window is gone.
    engine->midiLearn.cancelLearning();
    // Deletes the editor now, while the plug-in is still alive and before the label and button,
    // which member destruction order would delete first.
    editor.reset();
}

//==============================================================================
void PluginEditorWithLearnBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff20232a));
    // jmin keeps the fill inside a component shorter than the bar.
    g.fillRect (getLocalBounds().removeFromTop (juce::jmin (barHeight, getHeight())));
}

void PluginEditorWithLearnBar::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (juce::jmin (barHeight, area.getHeight())).reduced (6);
    // The button takes up to 200 px at the right; the label gets what is left after an 8 px gap.
    learnButton.setBounds (bar.removeFromRight (juce::jmin (200, bar.getWidth())));
    bar.removeFromRight (8);
    infoLabel.setBounds (bar);

    if (editor != nullptr)
        editor->setBounds (area);
}

//==============================================================================
void PluginEditorWithLearnBar::parameterValueChanged (int parameterIndex, float)
{
    // Any value change, automation included, counts as a touch; the last store wins.
    lastTouchedParameter.store (parameterIndex);
}

void PluginEditorWithLearnBar::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Only a gesture's start marks the parameter; its end is ignored.
    if (gestureIsStarting)
        lastTouchedParameter.store (parameterIndex);
}

void PluginEditorWithLearnBar::timerCallback()
{
    updateLearnBar();
}

//==============================================================================
void PluginEditorWithLearnBar::updateLearnBar()
{
    // Read once, so the whole update uses one index even if a listener stores another meanwhile.
    const int i = lastTouchedParameter.load();
    if (i < 0)
    {
        infoLabel.setText (utf8 ("プラグインのつまみを動かすと、ここに表示してMIDIラーンできます"),
                           juce::dontSendNotification);
        learnButton.setEnabled (false);
        return;
    }

    learnButton.setEnabled (true);
    const auto& parameters = plugin->getParameters();
    // An index past the parameter list is shown as its number; names are cut to 40 characters.
    const auto name = i < parameters.size() ? parameters[i]->getName (40) : juce::String (i);

    auto& learn = engine->midiLearn;
    // Both are needed: learnRequested means this bar started the learn, and isLearning turning
    // false means it ended. The bar then falls through and shows the result, such as the new CC.
    if (learnRequested && learn.isLearning())
    {
        infoLabel.setText (utf8 ("「") + name + utf8 ("」← MIDIコントローラのCCを動かしてください"),
                           juce::dontSendNotification);
        return;
    }

    learnRequested = false;
    if (learnRefusedFor == i)
    {
        infoLabel.setText (MidiLearn::limitMessage(), juce::dontSendNotification);
        return;
    }
    auto text = utf8 ("最後に操作: ") + name;
    // A negative value means no CC is mapped; CC 7 shows as " (CC 7)".
    const int cc = learn.getCcForParameter (nodeId, i);
    if (cc >= 0)
        text << " (CC " << cc << ")";
    infoLabel.setText (text, juce::dontSendNotification);
}

void PluginEditorWithLearnBar::onLearnClicked()
{
    const int i = lastTouchedParameter.load();
    if (i < 0)
        return;

    // On refusal the index is remembered, so the limit message shows until another parameter is
    // touched.
    const bool started = engine->midiLearn.startLearning (nodeId, i);
    learnRefusedFor = started ? -1 : i;
    learnRequested = started;
    // Refreshes at once, so the prompt appears without waiting up to 125 ms.
    updateLearnBar();
}
