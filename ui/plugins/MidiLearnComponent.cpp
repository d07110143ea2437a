/*
 * Shows one plug-in's parameters in a list, the assigned ones first under header rows, and lets
 * the user learn a MIDI controller for the selected parameter or clear its mapping. `rows` holds
 * either a parameter index or a negative `RowKind` header value. `rebuildRows` regenerates it from
 * the engine's `midiLearn` mappings and keeps the selection on the same parameter. The constructor
 * registers a learned callback and a deletion listener, and the destructor removes both.
 * `engineWillDelete` drops the plug-in pointer and closes the parent dialog before the plug-in is
 * deleted.
 */
#include "ui/plugins/MidiLearnComponent.h"

#include "ui/ToolDialog.h"

namespace
{
    // The literals hold non-ASCII text, so they are decoded from their UTF-8 bytes here rather
    // than built from a plain `const char*`.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

MidiLearnComponent::MidiLearnComponent (AudioEngine& audioEngine, juce::AudioPluginInstance* shownPlugin,
                                        AudioEngine::NodeID pluginNode)
    : engine (&audioEngine), plugin (shownPlugin), nodeId (pluginNode)
{
    // A null plug-in gives the title prefix with no name after it.
    titleLabel.setText (utf8 ("MIDIラーン: ") + (plugin != nullptr ? plugin->getName() : juce::String()),
                        juce::dontSendNotification);
    titleLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff483d8b));
    titleLabel.setJustificationType (juce::Justification::centred);

    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));

    // The component is its own list model: `getNumRows` and `paintListBoxItem` both read `rows`.
    parameterList.setModel (this);
    parameterList.setColour (juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    // Single selection matches `getSelectedParameter`, which reads only one selected row.
    parameterList.setMultipleSelectionEnabled (false);

    learnButton.setButtonText (utf8 ("選択を学習（CCを動かす）"));
    learnButton.onClick = [this] { onLearnClicked(); };
    clearButton.setButtonText (utf8 ("選択を解除"));
    clearButton.onClick = [this] { onClearClicked(); };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &hintLabel, &parameterList,
                                                             &learnButton, &clearButton })
        addAndMakeVisible (c);

    updateHint();
    // The callback reaches this list only through a `SafePointer`, so a call arriving once the
    // component is gone does nothing.
    engine->midiLearn.setOnLearned ([safeThis = juce::Component::SafePointer<MidiLearnComponent> (this)]
    {
        if (safeThis != nullptr)
            safeThis->onMappingsChanged();
    });
    // Registering lets `engineWillDelete` release the plug-in before the engine deletes it.
    engine->addDeletionListener (this);
    // Builds the first rows from the current mappings; this also refreshes the hint.
    rebuildRows();
    setSize (defaultWidth, defaultHeight);
}

MidiLearnComponent::~MidiLearnComponent()
{
    engine->removeDeletionListener (this);
    // Ends any learn in progress, so no learn is left waiting once the list is gone.
    engine->midiLearn.cancelLearning();
    // MidiLearn keeps one callback: closing any list clears it.
    engine->midiLearn.setOnLearned ({});
    // Detaches the model, so the list box, which is destroyed after this body, no longer calls
    // back into this object.
    parameterList.setModel (nullptr);
}

void MidiLearnComponent::launchDialog (AudioEngine& audioEngine, juce::AudioPluginInstance& shownPlugin,
                                       AudioEngine::NodeID pluginNode)
{
    // The list is created here and handed over as a `unique_ptr`, so the launched dialog becomes
    // its owner.
    tooldialog::launch (std::make_unique<MidiLearnComponent> (audioEngine, &shownPlugin, pluginNode),
                        utf8 ("MIDIラーン"));
}

//==============================================================================
void MidiLearnComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    // Clamps width and height to at least zero when the component is smaller than its 20 px of
    // margin.
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    // Worked example at the default 480x440 size: the area is 460x420. The title takes 24, then 6
    // gap, hint 22, 6 gap, buttons 30 and 8 gap, which leaves the list 324 px high.
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);

    hintLabel.setBounds (area.removeFromBottom (22));
    area.removeFromBottom (6);
    auto buttons = area.removeFromBottom (30);
    // `jmin` keeps each button inside the row when the window is narrower than the buttons'
    // preferred widths.
    learnButton.setBounds (buttons.removeFromLeft (juce::jmin (220, buttons.getWidth())));
    buttons.removeFromLeft (8);
    clearButton.setBounds (buttons.removeFromLeft (juce::jmin (120, buttons.getWidth())));
    area.removeFromBottom (8);

    parameterList.setBounds (area);
}

//==============================================================================
int MidiLearnComponent::getNumRows()
{
    return rows.size();
}

void MidiLearnComponent::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // Indexes outside `rows` are ignored, so a repaint after a shrinking rebuild draws nothing for
    // them.
    if (! juce::isPositiveAndBelow (rowNumber, rows.size()))
        return;

    const int value = rows.getUnchecked (rowNumber);
    // Negative values are the `RowKind` headers, never parameter indexes.
    if (value < 0)
    {
        g.fillAll (juce::Colour (0xff2a2f3a));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        const bool assigned = value == assignedHeader;
        g.setColour (assigned ? juce::Colour (0xff39d353) : juce::Colour (0xffd3d3d3));
        g.drawText (utf8 (assigned ? "── 割り当て済み ──" : "── 未割り当て ──"),
                    juce::Rectangle<int> (8, 0, juce::jmax (0, width - 16), height),
                    juce::Justification::centredLeft, true);
        return;
    }

    // After `engineWillDelete` the plug-in is null, and an index past the parameter list is
    // painted blank instead of read.
    if (plugin == nullptr || value >= plugin->getParameters().size())
        return;

    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff00008b));

    g.setColour (juce::Colours::white);
    // The name is cut to 40 characters and drawn from x=18; the rightmost 108 px hold the
    // controller box.
    g.drawText (plugin->getParameters()[value]->getName (40), juce::Rectangle<int> (18, 0, width - 122, height),
                juce::Justification::centredLeft, true);

    auto& learn = engine->midiLearn;
    const juce::Rectangle<int> box (width - 108, 0, 102, height);
    // The learning state is checked first, so a parameter being relearned shows the prompt instead
    // of its current CC. A negative CC means the parameter has no mapping.
    if (learn.isLearningTarget (nodeId, value))
    {
        g.setColour (juce::Colour (0xffffa500));
        g.drawText (utf8 ("← CCを動かす"), box, juce::Justification::centredRight, true);
    }
    else if (const int cc = learn.getCcForParameter (nodeId, value); cc >= 0)
    {
        g.setColour (juce::Colour (0xff39d353));
        g.drawText ("CC " + juce::String (cc), box, juce::Justification::centredRight, true);
    }
    else
    {
        g.setColour (juce::Colour (0xff808080));
        g.drawText (utf8 ("未割当"), box, juce::Justification::centredRight, true);
    }
}

void MidiLearnComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // A header row does nothing. `learnSelected` acts on the selected row, not on `row`.
    if (juce::isPositiveAndBelow (row, rows.size()) && rows.getUnchecked (row) >= 0)
        learnSelected();
}

//==============================================================================
void MidiLearnComponent::rebuildRows()
{
    // A rebuild reorders the rows (a learned parameter moves up): the selection
    // stays on the parameter, so the buttons never act on another one.
    const int selectedParameter = getSelectedParameter();

    // Worked example: with 5 parameters where 2 and 4 are mapped, `rows` becomes {-1, 2, 4, -2, 0,
    // 1, 3}. The assigned header appears only when something is assigned, and the unassigned
    // header always appears when there is a plug-in.
    rows.clear();
    if (plugin != nullptr)
    {
        juce::Array<int> assigned, unassigned;
        auto& learn = engine->midiLearn;
        const int numParameters = plugin->getParameters().size();
        for (int p = 0; p < numParameters; ++p)
        {
            bool found = false;
            {
                // `learn.mappings` is read only while holding `learn.lock`. The lock is taken anew
                // for each parameter, and mappings are matched on the node's `uid` and the
                // parameter index.
                const juce::ScopedLock sl (learn.lock);
                for (auto* m : learn.mappings)
                    if (m->nodeId == nodeId.uid && m->parameterIndex == p)
                    {
                        found = true;
                        break;
                    }
            }
            (found ? assigned : unassigned).add (p);
        }

        if (! assigned.isEmpty())
        {
            rows.add (assignedHeader);
            rows.addArray (assigned);
        }
        rows.add (unassignedHeader);
        rows.addArray (unassigned);
    }

    parameterList.updateContent();
    // `indexOf` finds the saved parameter's new row. If the parameter is gone, for example because
    // the plug-in was released, the selection is cleared. The row is selected without scrolling,
    // and other rows are deselected first.
    const int row = selectedParameter >= 0 ? rows.indexOf (selectedParameter) : -1;
    if (row >= 0)
        parameterList.selectRow (row, true, true);
    else
        parameterList.deselectAllRows();

    // The hint follows the learning state, which may have just started or ended.
    updateHint();
    repaint();
    parameterList.repaint();
}

void MidiLearnComponent::updateHint()
{
    hintLabel.setText (engine->midiLearn.isLearning()
                           ? utf8 ("学習中… コントローラのつまみ/フェーダーを動かしてください")
                           : utf8 ("パラメータを選び「学習」→ MIDI のつまみを動かすと割り当てられます"),
                       juce::dontSendNotification);
}

int MidiLearnComponent::getSelectedParameter() const
{
    const int row = parameterList.getSelectedRow();
    // `jmax` maps both header values (-1, -2) to -1.
    return juce::isPositiveAndBelow (row, rows.size()) ? juce::jmax (-1, rows.getUnchecked (row)) : -1;
}

void MidiLearnComponent::learnSelected()
{
    const int p = getSelectedParameter();
    if (p < 0)
        return;

    // `startLearning` may refuse. The rebuild runs first because it resets the hint through
    // `updateHint`; the limit message then replaces that hint, and the reverse order would
    // overwrite the message.
    const bool started = engine->midiLearn.startLearning (nodeId, p);
    rebuildRows();
    if (! started)
        hintLabel.setText (MidiLearn::limitMessage(), juce::dontSendNotification);
}

// Called through the learned callback set in the constructor.
void MidiLearnComponent::onMappingsChanged()
{
    rebuildRows();
}

void MidiLearnComponent::onLearnClicked()
{
    learnSelected();
}

void MidiLearnComponent::onClearClicked()
{
    const int p = getSelectedParameter();
    // A header or an empty selection gives -1, and then nothing is removed.
    if (p >= 0)
        engine->midiLearn.removeMapping (nodeId, p);
}

//==============================================================================
void MidiLearnComponent::engineWillDelete (const juce::Array<MixerChannel*>&,
                                           const juce::Array<AudioEngine::NodeID>& pluginNodesGoing)
{
    // A deleted channel's plug-ins are named among the nodes going.
    if (plugin == nullptr || ! pluginNodesGoing.contains (nodeId))
        return;

    // The list lets go of the plug-in at once and closes its dialog; the
    // dialog is deleted later by the modal manager, and by then nothing here
    // points at the plug-in.
    engine->midiLearn.cancelLearning();
    // The pointer is cleared before the rebuild, so `rebuildRows` yields no rows and painting no
    // longer touches the plug-in.
    plugin = nullptr;
    rebuildRows();

    // The dialog is closed only when the list sits inside a `DialogWindow`; otherwise just the
    // rows are emptied.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
    {
        dialog->setVisible (false);
        // The window is hidden first, then modal state ends with result 0.
        dialog->exitModalState (0);
    }
}
