/*
 * The settings form of one MIDI switch pad edits a copy of the pad's Cfg, and OK or Clear passes
 * the new Cfg to onApply and then closes the dialog that holds the form. The constructor fills the
 * boxes and editors from that copy and adds one caption per entry of rowControls. captionTexts,
 * the captions array and rowControls must therefore keep the same order and count (twelve rows),
 * because resized pairs captions[row] with controls[row] by that shared index. The form must sit
 * inside a DialogWindow for closeDialog to close anything.
 */
#include "midiswitch/MidiSwitchComponent.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Item ids start at 1 because a ComboBox uses id 0 for no selection; the constructor's itemId
    // and onOkClicked's minus one both rely on value = id - 1.
    void fillBox (juce::ComboBox& box, std::initializer_list<const char*> names)
    {
        int id = 1;
        for (auto* name : names)
            box.addItem (utf8 (name), id++);
    }
}

MidiSwitchComponent::Settings::Settings (const Cfg& cfgToEdit, std::function<void (Cfg)> onApplyCallback)
    : cfg (cfgToEdit),
      onApply (std::move (onApplyCallback))
{
    fillBox (typeBox, { "CC", "PC", "Note" });
    fillBox (modeBox, { "トグル", "モーメンタリ", "トリガー" });
    for (int k = 0; k < (int) std::size (formColours); ++k)
        colourBox.addItem (utf8 (formColours[k].name), k + 1);

    labelEditor.setText (cfg.label, false);
    // A value the box does not offer selects nothing (and never overflows).
    auto itemId = [] (int value, int count) { return juce::isPositiveAndBelow (value, count) ? value + 1 : 0; };
    // Example: type 2 gives id 3, while type 3 or -1 gives 0, which shows nothing selected and is
    // saved back as 0 on OK.
    typeBox.setSelectedId (itemId (cfg.type, 3), juce::dontSendNotification);
    channelEditor.setText (juce::String (cfg.channel), false);
    modeBox.setSelectedId (itemId (cfg.mode, 3), juce::dontSendNotification);

    // A colour the form does not offer (a hand-edited file) opens as red.
    int colourId = 2;
    // If two entries share a value, the last one found wins.
    for (int k = 0; k < (int) std::size (formColours); ++k)
        if (formColours[k].value == cfg.colour)
            colourId = k + 1;
    colourBox.setSelectedId (colourId, juce::dontSendNotification);

    groupEditor.setText (cfg.group, false);
    ccEditor.setText (juce::String (cfg.cc), false);
    ccOnEditor.setText (juce::String (cfg.ccOn), false);
    ccOffEditor.setText (juce::String (cfg.ccOff), false);
    programEditor.setText (juce::String (cfg.program), false);
    noteEditor.setText (juce::String (cfg.note), false);
    velocityEditor.setText (juce::String (cfg.velocity), false);

    const char* captionTexts[] = { "ラベル", "MIDIタイプ", "チャンネル(1-16)", "モード", "色", "排他グループ(任意)",
                                   "CC番号", "CC ON値", "CC OFF値", "PC番号", "Note番号", "ベロシティ" };
    // Rows are added in rowControls order, so each caption lines up with the control at the same
    // index when resized runs.
    const auto controls = rowControls();
    for (int row = 0; row < controls.size(); ++row)
    {
        auto* caption = new juce::Label ({}, utf8 (captionTexts[row]));
        caption->setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
        addAndMakeVisible (caption);
        captions.add (caption);
        addAndMakeVisible (controls[row]);
    }

    okButton.onClick = [this] { onOkClicked(); };
    clearButton.onClick = [this] { onClearClicked(); };
    addAndMakeVisible (okButton);
    addAndMakeVisible (clearButton);

    setSize (320, 560);
}

MidiSwitchComponent::Settings::~Settings() = default;

juce::Array<juce::Component*> MidiSwitchComponent::Settings::rowControls()
{
    return { &labelEditor, &typeBox, &channelEditor, &modeBox, &colourBox, &groupEditor,
             &ccEditor, &ccOnEditor, &ccOffEditor, &programEditor, &noteEditor, &velocityEditor };
}

void MidiSwitchComponent::Settings::onOkClicked()
{
    cfg.label = labelEditor.getText().trim();
    // No selection (id 0) is saved as 0 rather than -1.
    cfg.type = juce::jmax (0, typeBox.getSelectedId() - 1);
    cfg.channel = decimalValue (channelEditor.getText());
    cfg.mode = juce::jmax (0, modeBox.getSelectedId() - 1);
    const int colourId = colourBox.getSelectedId();
    // Ids from 2 up store that entry's value; id 1 (the first entry) and no selection both store
    // 0.
    cfg.colour = (colourId >= 2 && colourId <= (int) std::size (formColours)) ? formColours[colourId - 1].value : 0;
    cfg.group = groupEditor.getText().trim();
    cfg.cc = decimalValue (ccEditor.getText());
    cfg.ccOn = decimalValue (ccOnEditor.getText());
    cfg.ccOff = decimalValue (ccOffEditor.getText());
    cfg.program = decimalValue (programEditor.getText());
    cfg.note = decimalValue (noteEditor.getText());
    cfg.velocity = decimalValue (velocityEditor.getText());
    // Kept within the ranges the file reader uses: the pad shows, the file
    // holds and the next form opens with what is sent.
    cfg = cfg.withinRanges();

    if (onApply)
        onApply (cfg);
    // onApply runs before the close is queued, so the callback sees the form still alive.
    closeDialog();
}

void MidiSwitchComponent::Settings::onClearClicked()
{
    // Clear sends a default Cfg through the same callback, without the withinRanges step that OK
    // applies.
    cfg = Cfg();
    if (onApply)
        onApply (cfg);
    closeDialog();
}

// With no DialogWindow ancestor nothing is closed; if the dialog is deleted before the queued call
// runs, the SafePointer gives null and the delete does nothing.
void MidiSwitchComponent::Settings::closeDialog()
{
    // The form is the dialog's content and goes with it, so the dialog is not
    // deleted inside the form's own button callback.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        juce::MessageManager::callAsync ([safeDialog = juce::Component::SafePointer<juce::DialogWindow> (dialog)]
        {
            delete safeDialog.getComponent();
        });
}

void MidiSwitchComponent::Settings::resized()
{
    // W is the content width inside 10-pixel margins and rest is the height still to hand out.
    const int W = juce::jmax (0, getWidth() - 20);
    int rest = juce::jmax (0, getHeight() - 20);
    const int cw = juce::jmin (W, 130);

    int y = 10;
    // take gives at most what is left, so on a short window the later rows get height 0 instead of
    // running past the bottom. At 560 pixels high, 540 are shared: 12 rows of 26 + 4 use 360, then
    // 6 + 30 for the buttons, leaving 144 unused. At 200 high the first six rows use all 180 and
    // everything after them is 0 high.
    auto take = [&] (int wanted)
    {
        const int h = juce::jmin (rest, wanted);
        rest -= h;
        return h;
    };

    const auto controls = rowControls();
    for (int row = 0; row < controls.size(); ++row)
    {
        const int h = take (26);
        captions[row]->setBounds (10, y, cw, h);
        controls[row]->setBounds (10 + cw, y, W - cw, h);
        y += h + take (4);
    }

    y += take (6);
    const int h = take (30);
    const int okWidth = juce::jmin (W, 120);
    // At width 320: W is 300, OK is 120 wide, the gap is 8 and Clear gets the remaining 172.
    const int gap = juce::jmin (W - okWidth, 8);
    okButton.setBounds (10, y, okWidth, h);
    clearButton.setBounds (10 + okWidth + gap, y, W - okWidth - gap, h);
}
