/*
 * Shows one audio-input or MIDI-instrument channel as a row that is either collapsed or expanded.
 * The constructor builds the name label, an input chooser for audio inputs only, two volume bars
 * over one skewed -60 to +12 dB range, the send, mute and REC toggles, five effect bars bound to
 * atomics on the channel strip, and the plug-in slots. Controls write to the channel directly or
 * through channelactions and schedule a save. update, called from the owning panel's timer, reads
 * the channel back in unless the user is dragging or editing, and rebuilds the slots when the
 * chain's signature changes. setExpanded switches visibility and layout, and a collapsed row
 * reports clicks through onClick.
 */
#include "ui/SessionRow.h"
#include "ui/Clicks.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/IconStore.h"
#include "ui/CallOut.h"
#include "ui/ChannelActions.h"
#include "ui/MainComponent.h"
#include "ui/plugins/MidiLearnComponent.h"
#include "ui/plugins/PluginChainComponent.h"

#include <cmath>

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const juce::Colour toggleFace (0xffeef0f7);
    const juce::Colour darkText (0xff1e2350);
    const juce::Colour accent (0xff5d61dc);
    const juce::Colour lineColour (0xffd9dcea);

    // -8 dB, the middle of the travel: (52/72)^skew = 0.5.
    const double volumeSkew = std::log (0.5) / std::log (52.0 / 72.0);

    // Clicking flips the toggle by itself, so each onClick handler reads the new state.
    void styleRowToggle (juce::TextButton& button, const char* caption, juce::Colour onColour)
    {
        button.setButtonText (utf8 (caption));
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonColourId, toggleFace);
        button.setColour (juce::TextButton::textColourOffId, darkText);
        button.setColour (juce::TextButton::buttonOnColourId, onColour);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    // Takes `size` from the left or right of `area` and centres a box of
    // `boxW` x `boxH` in it.
    juce::Rectangle<int> centredIn (juce::Rectangle<int> slice, int boxW, int boxH)
    {
        // The box is clamped to the slice: a 22 x 22 box in a 22 x 20 slice becomes 22 x 20.
        return slice.withSizeKeepingCentre (juce::jmin (boxW, slice.getWidth()), juce::jmin (boxH, slice.getHeight()));
    }

    int slotWidthFor (const juce::String& name)
    {
        const auto textWidth = (int) std::ceil (juce::Font (13.0f).getStringWidthFloat (name));
        // Text width plus 52, held between 72 and 150: a 40 px name gives 92, and a 200 px name
        // gives 150.
        return juce::jlimit (72, 150, textWidth + 52);
    }

    juce::Colour levelColour (float level)
    {
        // Four bands for the level dot, ending in the line colour for anything at or below 0.02.
        if (level > 0.98f) return juce::Colour (0xffe04848);
        if (level > 0.5f)  return juce::Colour (0xffe6b422);
        if (level > 0.02f) return juce::Colour (0xff35b56a);
        return lineColour;
    }
}

SessionRow::SessionRow (MainComponent& main, AudioEngine& audioEngine, MixerChannel& shownChannel)
    : mainComponent (main),
      engine (audioEngine),
      channel (&shownChannel),
      isAudioInput (shownChannel.kind == (int) MixerChannel::Kind::audioInput),
      volumeRange (-60.0, 12.0, 0.0, volumeSkew)
{
    icon.lightStyle = true;
    // The icon asks for the name each time and gets an empty string once the channel is gone.
    icon.getName = [this] { return channel != nullptr ? channel->name : juce::String(); };
    icon.onImageChanged = [this] { repaint(); };
    addAndMakeVisible (icon);

    // An unnamed channel shows its 1-based index: index 0 reads "CH 1".
    nameLabel.setText (shownChannel.name.isNotEmpty() ? shownChannel.name
                                                      : "CH " + juce::String (shownChannel.index + 1),
                       juce::dontSendNotification);
    nameLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, darkText);
    nameLabel.setColour (juce::Label::textWhenEditingColourId, darkText);
    nameLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::white);
    nameLabel.setColour (juce::Label::outlineWhenEditingColourId, accent);
    nameLabel.setMinimumHorizontalScale (0.7f);
    // Editable by double-click only, and losing focus keeps the typed text.
    nameLabel.setEditable (false, true, false);
    nameLabel.onTextChange = [this] { onNameChanged(); };
    // This tells the panel the editor closed, so it can run a rebuild it postponed.
    nameLabel.onEditorHide = [this]
    {
        if (onNameEditEnded)
            onNameEditEnded();
    };
    addAndMakeVisible (nameLabel);

    // Rows of other kinds never create the input box, and later code checks isAudioInput before
    // touching it.
    if (isAudioInput)
    {
        inputBox.setTooltip (utf8 ("この入力に使うオーディオデバイスのチャンネル"));
        inputBox.setColour (juce::ComboBox::backgroundColourId, toggleFace);
        inputBox.setColour (juce::ComboBox::textColourId, darkText);
        inputBox.setColour (juce::ComboBox::outlineColourId, lineColour);
        inputBox.setColour (juce::ComboBox::arrowColourId, darkText);
        inputBox.onChange = [this] { onInputChosen(); };
        addAndMakeVisible (inputBox);
    }

    // Both bars share one default: 0 dB, so that a double-click restores it.
    const double zeroDb = volumeRange.convertTo0to1 (0.0);
    volumeBar.label = utf8 ("音量");
    volumeBar.defaultValue = zeroDb;
    // Only the full bar shows a text value; the compact bar gets no valueToText.
    volumeBar.valueToText = [this] (double v) { return volumeText (proportionToDb (v)); };
    volumeBar.setTooltip (utf8 ("この入力の音量（VST の後・SYNCROOM の前）。ダブルクリックで 0 dB"));
    compactVolumeBar.compact = true;
    compactVolumeBar.defaultValue = zeroDb;
    compactVolumeBar.setTooltip (utf8 ("音量"));
    // Both bars go through onVolumeChanged, which also moves the other bar.
    for (auto* bar : { &volumeBar, &compactVolumeBar })
    {
        bar->onValueChange = [this] (double v) { onVolumeChanged (v); };
        addAndMakeVisible (bar);
    }

    styleRowToggle (sendButton, "→SR", juce::Colour (0xff2e8b57));
    sendButton.setTooltip (utf8 ("この入力を SYNCROOM へ送る"));
    sendButton.onClick = [this] { onSendClicked(); };
    styleRowToggle (muteButton, "M", juce::Colour (0xffd23b3b));
    muteButton.setTooltip (utf8 ("ミュート"));
    muteButton.onClick = [this] { onMuteClicked(); };
    styleRowToggle (recButton, "REC", juce::Colour (0xffb02020));
    recButton.setTooltip (utf8 ("録音／再生の対象（赤=有効）"));
    recButton.onClick = [this] { onRecClicked(); };
    for (auto* button : { &sendButton, &muteButton, &recButton })
        addAndMakeVisible (button);

    // Each bar is tied to one strip atomic by member pointer; gate, vocal, comp and reverb start
    // at 0 (off), reverb size at 0.4.
    addEffectBar (gateBar, "ゲート", "歌っていない間の環境音・ノイズを抑える（0=オフ）", 0.0,
                  &ChannelStripProcessor::gateAmount);
    addEffectBar (vocalBar, "ボーカル強調", "低音カット＋高域の抜けで声を前に（0=オフ）", 0.0,
                  &ChannelStripProcessor::vocalAmount);
    addEffectBar (compBar, "コンプ", "音量のばらつきを抑えて安定・存在感アップ（0=オフ）", 0.0,
                  &ChannelStripProcessor::compAmount);
    addEffectBar (reverbBar, "リバーブ", "リバーブの量（0=オフ）", 0.0, &ChannelStripProcessor::reverbAmount);
    addEffectBar (reverbSizeBar, "広さ", "リバーブの広さ（部屋の大きさ）", 0.4, &ChannelStripProcessor::reverbSize);

    addVstButton.setButtonText (utf8 ("＋VST"));
    addVstButton.setTooltip (utf8 ("VST の一覧を開く（追加／並べ替え／削除／ON・OFF）"));
    addVstButton.setColour (juce::TextButton::buttonColourId, toggleFace);
    addVstButton.setColour (juce::TextButton::textColourOffId, darkText);
    addVstButton.onClick = [this] { onAddVstClicked(); };
    addAndMakeVisible (addVstButton);

    // Slots are built and values read before setExpanded(false) hides every expanded-only control.
    rebuildPluginSlots();
    update();
    setExpanded (false);
}

SessionRow::~SessionRow()
{
    pluginSlots.clear();
}

void SessionRow::addEffectBar (BarSlider& bar, const char* caption, const char* tooltip, double defaultValue,
                               std::atomic<float> ChannelStripProcessor::* amount)
{
    bar.label = utf8 (caption);
    bar.setTooltip (utf8 (tooltip));
    bar.defaultValue = defaultValue;
    // Shown as a percentage: 0.4 reads "40".
    bar.valueToText = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)); };
    bar.onValueChange = [this, amount] (double v)
    {
        // The value is clamped to 0 to 1 before it is stored; without a channel or strip nothing
        // is stored, but a save is still scheduled.
        if (channel != nullptr && channel->strip != nullptr)
            (channel->strip->*amount).store (juce::jlimit (0.0f, 1.0f, (float) v));
        engine.scheduleSave();
        repaint();   // the collapsed row's effect dots
    };
    addAndMakeVisible (bar);
}

//==============================================================================
double SessionRow::proportionToDb (double proportion) const
{
    // The proportion is clamped first: 0 gives -60 dB and 1 gives +12 dB.
    return volumeRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, proportion));
}

float SessionRow::dbToGain (double dB)
{
    // -60 dB and below is silence; otherwise 10^(dB/20), e.g. -6 dB gives about 0.501 and 0 dB
    // gives 1.
    return dB <= -60.0 ? 0.0f : (float) std::pow (10.0, dB / 20.0);
}

juce::String SessionRow::volumeText (double dB)
{
    // The bottom of the range, within a tenth of a dB, reads as -inf.
    if (dB <= -59.9)
        return "-inf dB";
    // Rounded first, so that a value just below zero reads 0.0, not -0.0.
    double shown = std::round (dB * 10.0) / 10.0;
    if (shown == 0.0)
        shown = 0.0;
    return juce::String (shown, 1) + " dB";
}

int SessionRow::currentInputId() const
{
    // Id 0 when the channel is gone, which leaves the combo box with no selection.
    return channel != nullptr ? channelactions::inputChoiceId (*channel) : 0;
}

bool SessionRow::isEditingName() const
{
    return nameLabel.isBeingEdited();
}

//==============================================================================
void SessionRow::setExpanded (bool shouldBeExpanded)
{
    expanded = shouldBeExpanded;

    // These controls exist only in the expanded layout; the compact bar is their opposite, and
    // name, icon, level dot and REC show in both.
    for (auto* c : std::initializer_list<juce::Component*> { &volumeBar, &sendButton, &muteButton, &gateBar, &vocalBar,
                                                             &compBar, &reverbBar, &reverbSizeBar, &addVstButton })
        c->setVisible (expanded);
    if (isAudioInput)
        inputBox.setVisible (expanded);
    for (auto* slot : pluginSlots)
        slot->setVisible (expanded);
    compactVolumeBar.setVisible (! expanded);

    // A collapsed row takes clicks on its name and icon itself (to expand).
    nameLabel.setInterceptsMouseClicks (expanded, expanded);
    icon.setInterceptsMouseClicks (expanded, expanded);
    setMouseCursor (expanded ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);

    // resized picks the layout for the new state.
    resized();
    repaint();
}

void SessionRow::update()
{
    // Once the channel record is gone, update does nothing and the controls keep their last
    // values.
    auto* c = channel.get();
    if (c == nullptr)
        return;
    auto* strip = c->strip;

    double dB = 0.0;
    if (strip != nullptr)
    {
        const float gain = strip->gain.load();
        // Gain to dB: 0.5 gives about -6.02 dB, 0 gives -60, anything above +12 dB is clamped;
        // without a strip the bars show 0 dB.
        dB = gain > 0.0f ? juce::jlimit (-60.0, 12.0, 20.0 * std::log10 ((double) gain)) : -60.0;
    }
    // Skipped while either bar is dragged, so the tick does not pull the bar away from the mouse.
    if (! volumeBar.isDragging() && ! compactVolumeBar.isDragging())
    {
        const double proportion = volumeRange.convertTo0to1 (dB);
        volumeBar.setValue (proportion, false);
        compactVolumeBar.setValue (proportion, false);
    }

    // dontSendNotification keeps these updates from running the click handlers.
    sendButton.setToggleState (c->send, juce::dontSendNotification);
    muteButton.setToggleState (c->mute, juce::dontSendNotification);
    recButton.setToggleState (c->arm, juce::dontSendNotification);

    // The label is left alone while being edited, and an empty channel name keeps the fallback
    // text.
    if (! isEditingName() && c->name.isNotEmpty() && c->name != nameLabel.getText())
        nameLabel.setText (c->name, juce::dontSendNotification);

    // The icon repaints once for each change of IconStore::generation.
    if (IconStore::generation != lastIconGeneration)
    {
        lastIconGeneration = IconStore::generation;
        icon.repaint();
    }

    if (isAudioInput)
    {
        // The choices are refilled only when the device's input count changes.
        if (engine.getNumInputChannels() != lastInputCount)
            refreshInputChoices();
        const int id = currentInputId();
        // An open popup is not changed underneath the user.
        if (id != inputBox.getSelectedId() && ! inputBox.isPopupActive())
            inputBox.setSelectedId (id, juce::dontSendNotification);
    }

    if (strip != nullptr)
    {
        const std::pair<BarSlider*, std::atomic<float>*> bars[] = {
            { &gateBar, &strip->gateAmount },     { &vocalBar, &strip->vocalAmount },
            { &compBar, &strip->compAmount },     { &reverbBar, &strip->reverbAmount },
            { &reverbSizeBar, &strip->reverbSize }
        };
        for (auto [bar, amount] : bars)
            if (! bar->isDragging())
                bar->setValue (amount->load(), false);

        // Peak hold with decay: each update keeps 0.6 of the old level unless the new peak is
        // higher; from 1.0 in silence it falls below 0.005 after 11 updates, then snaps to 0.
        level = juce::jmax (level * 0.6f, juce::jmax (strip->peakL.load(), strip->peakR.load()));
        if (level < 0.005f)
            level = 0.0f;
    }

    // Ten times a second for every row: only a dot whose colour changed is
    // drawn again.
    const auto dotColour = levelColour (level);
    if (dotColour != paintedDotColour)
    {
        paintedDotColour = dotColour;
        // Two extra pixels around the dot, clipped to the row, cover its anti-aliased edge.
        repaint (levelDotArea.expanded (2).getIntersection (getLocalBounds()));
    }
    const int effects = activeEffects();
    // Effect dots are drawn only when collapsed, yet paintedEffects is updated either way.
    if (! expanded && effects != paintedEffects)
        repaint (effectDotsArea);
    paintedEffects = effects;

    // The signature changes when plug-ins are added, removed, renamed, reordered or bypassed.
    if (chainSignature() != slotSignature)
        rebuildPluginSlots();
}

void SessionRow::refreshInputChoices()
{
    // Cleared, refilled for the new count and reselected; lastInputCount stops update from
    // refilling on every tick.
    inputBox.clear (juce::dontSendNotification);
    lastInputCount = engine.getNumInputChannels();
    PluginChainComponent::fillInputList (inputBox, lastInputCount);
    inputBox.setSelectedId (currentInputId(), juce::dontSendNotification);
}

juce::String SessionRow::chainSignature() const
{
    // Name, bypass mark and separator per plug-in: an enabled A and a bypassed B give "A+|B-|".
    juce::String signature;
    if (auto* c = channel.get())
        for (int i = 0; i < c->pluginNodes.size(); ++i)
            signature << c->getPluginName (i) << (c->isPluginBypassed (i) ? "-" : "+") << "|";
    return signature;
}

void SessionRow::rebuildPluginSlots()
{
    // Deletes the old slots before new ones are built.
    pluginSlots.clear();

    if (auto* c = channel.get())
    {
        for (int i = 0; i < c->pluginNodes.size(); ++i)
        {
            // The callbacks name the plug-in by its node, so that they act on
            // the plug-in shown even when the chain changed in between.
            const auto node = c->pluginNodes[i];
            auto* slot = new PluginSlot (c, i, c->getPluginName (i));
            slot->lightStyle = true;
            slot->setBypassedState (c->isPluginBypassed (i));
            slot->powerButton.setTooltip (utf8 ("ON=有効 / OFF=バイパス"));
            slot->powerButton.setColour (juce::ToggleButton::tickColourId, accent);
            slot->powerButton.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xff9aa0b4));
            slot->setTooltip (utf8 ("クリック=エディタを開く / 右クリック=メニュー / ドラッグで並べ替え"));
            slot->onClick = [this, node]
            {
                const int index = pluginIndexOf (node);
                if (index >= 0)
                    mainComponent.openPluginWindow (*channel, index);
            };
            slot->onRightClick = [this, node] { showSlotMenu (node); };
            // Reordering passes the slot's indices straight to onSlotReordered.
            slot->onReorder = [this] (int from, int to) { onSlotReordered (from, to); };
            slot->onEnabledChanged = [this, node] (bool enabled) { onSlotEnabledChanged (node, enabled); };
            // Added hidden: layoutExpanded shows the slots that fit, and a collapsed row keeps
            // them all hidden.
            addChildComponent (slot);
            pluginSlots.add (slot);
        }
    }

    // Storing the signature keeps update from rebuilding again on the next tick.
    slotSignature = chainSignature();
    resized();
}

//==============================================================================
void SessionRow::onNameChanged()
{
    auto* c = channel.get();
    if (c == nullptr)
        return;
    // Every committed change renames the channel, schedules a save and sends a change message to
    // the engine's listeners.
    c->setName (nameLabel.getText());
    engine.scheduleSave();
    engine.sendChangeMessage();
}

void SessionRow::onInputChosen()
{
    if (auto* c = channel.get())
        channelactions::setInputFromChoice (engine, *c, inputBox.getSelectedId());
}

void SessionRow::onVolumeChanged (double proportion)
{
    // The gain is stored, then both bars are set so the one not being moved follows.
    if (channel != nullptr && channel->strip != nullptr)
        channel->strip->gain.store (dbToGain (proportionToDb (proportion)));
    volumeBar.setValue (proportion, false);
    compactVolumeBar.setValue (proportion, false);
    engine.scheduleSave();
}

void SessionRow::onSendClicked()
{
    if (auto* c = channel.get())
        channelactions::setSend (engine, *c, sendButton.getToggleState());
}

void SessionRow::onMuteClicked()
{
    if (auto* c = channel.get())
        channelactions::setMuted (engine, *c, muteButton.getToggleState());
}

void SessionRow::onRecClicked()
{
    if (auto* c = channel.get())
        channelactions::setArmed (engine, *c, recButton.getToggleState());
}

void SessionRow::onAddVstClicked()
{
    auto* c = channel.get();
    if (c == nullptr)
        return;
    callout::launch (std::make_unique<PluginChainComponent> (mainComponent, engine, *c, true),
                     addVstButton.getScreenBounds());
}

void SessionRow::showSlotMenu (AudioEngine::NodeID node)
{
    juce::PopupMenu menu;
    menu.addItem (PluginSlot::openEditor, utf8 ("エディタを開く"));
    menu.addItem (PluginSlot::midiLearn, utf8 ("MIDIラーン…"));
    menu.addSeparator();
    menu.addItem (PluginSlot::remove, utf8 ("削除"));
    // The row may be deleted while the menu is open, so the result goes through a SafePointer and
    // the plug-in is named by its node.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safeThis = juce::Component::SafePointer<SessionRow> (this), node] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->onSlotMenuResult (node, result);
                        });
}

int SessionRow::pluginIndexOf (AudioEngine::NodeID node) const
{
    return channel != nullptr ? channel->pluginNodes.indexOf (node) : -1;
}

void SessionRow::onSlotMenuResult (AudioEngine::NodeID node, int result)
{
    const int index = pluginIndexOf (node);
    // A plug-in removed while the menu was open makes the choice do nothing; otherwise the channel
    // is present, as the lookup needed it.
    if (index < 0)
        return;
    auto* c = channel.get();

    switch (result)
    {
        case PluginSlot::openEditor:
            mainComponent.openPluginWindow (*c, index);
            break;

        case PluginSlot::remove:
            // The engine tells its deletion listeners first: the plug-in's
            // editor window and learn list close before it goes.
            c->removePlugin (index);
            // Slots are rebuilt at once so they match the shortened chain.
            rebuildPluginSlots();
            break;

        case PluginSlot::midiLearn:
            // A plug-in without an instance opens no learn dialog.
            if (auto* instance = c->getPluginInstance (index))
                MidiLearnComponent::launchDialog (engine, *instance, node);
            break;

        // A dismissed menu returns 0 and ends here.
        default:
            break;
    }
}

void SessionRow::onSlotReordered (int from, int to)
{
    auto* c = channel.get();
    if (c == nullptr)
        return;
    // from and to are chain indices as the drag reported them.
    c->movePlugin (from, to);
    engine.scheduleSave();

    // The drop being handled belongs to a slot that the rebuild deletes.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<SessionRow> (this)]
    {
        if (safeThis != nullptr)
            safeThis->rebuildPluginSlots();
    });
}

void SessionRow::onSlotEnabledChanged (AudioEngine::NodeID node, bool enabled)
{
    const int index = pluginIndexOf (node);
    if (index < 0)
        return;
    // The slot reports enabled, and the channel stores the opposite as bypassed.
    channel->setPluginBypassed (index, ! enabled);
    engine.scheduleSave();
}

//==============================================================================
void SessionRow::mouseUp (const juce::MouseEvent& e)
{
    // Expanded rows, right-clicks and releases that end a drag do not select the row.
    if (expanded || e.mods.isRightButtonDown() || clicks::releaseEndsADrag (e))
        return;
    if (onClick)
        onClick();
}

void SessionRow::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 14.0f);

    // The level dot is drawn in both layouts.
    g.setColour (levelColour (level));
    g.fillEllipse (levelDotArea.toFloat());

    if (expanded)
        return;

    const int effects = activeEffects();
    // Four 6 px dots at an 8 px pitch span 3 * 8 + 6 = 30 px, the width layoutCollapsed gives
    // effectDotsArea.
    const int y = effectDotsArea.getY() + effectDotsArea.getHeight() / 2 - 3;
    for (int i = 0; i < 4; ++i)
    {
        // Bit i set means effect i is on: 0b0101 lights the first and third dots.
        g.setColour ((effects & (1 << i)) != 0 ? accent : lineColour);
        g.fillEllipse ((float) (effectDotsArea.getX() + 8 * i), (float) y, 6.0f, 6.0f);
    }
}

int SessionRow::activeEffects() const
{
    auto* strip = channel != nullptr ? channel->strip : nullptr;
    if (strip == nullptr)
        return 0;
    // Reverb size is not counted; only these four amounts turn an effect on.
    const float amounts[] = { strip->gateAmount.load(), strip->vocalAmount.load(), strip->compAmount.load(),
                              strip->reverbAmount.load() };
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        if (amounts[i] > 0.001f)
            bits |= 1 << i;
    return bits;
}

//==============================================================================
void SessionRow::resized()
{
    // 6 px inset at the sides and 5 px at top and bottom, never negative.
    const auto area = juce::Rectangle<int> (6, 5, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 10));
    if (expanded)
        layoutExpanded (area);
    else
        layoutCollapsed (area);
}

void SessionRow::layoutCollapsed (juce::Rectangle<int> area)
{
    // From the left: icon, dot; from the right: REC, compact volume, effect dots; the name label
    // takes what is left.
    icon.setBounds (centredIn (area.removeFromLeft (22), 22, 22));
    area.removeFromLeft (4);
    levelDotArea = centredIn (area.removeFromLeft (9), 9, 9);
    area.removeFromLeft (5);
    recButton.setBounds (area.removeFromRight (40));
    area.removeFromRight (6);
    compactVolumeBar.setBounds (centredIn (area.removeFromRight (56), 56, 8));
    area.removeFromRight (6);
    effectDotsArea = area.removeFromRight (30);
    area.removeFromRight (4);
    nameLabel.setBounds (area);
}

void SessionRow::layoutExpanded (juce::Rectangle<int> area)
{
    // A 24 px top line holds the icon, level dot, name and the three toggles.
    auto top = area.removeFromTop (24);
    icon.setBounds (centredIn (top.removeFromLeft (24), 24, 24));
    top.removeFromLeft (4);
    levelDotArea = centredIn (top.removeFromLeft (9), 9, 9);
    top.removeFromLeft (5);
    recButton.setBounds (top.removeFromRight (40));
    top.removeFromRight (4);
    muteButton.setBounds (top.removeFromRight (28));
    top.removeFromRight (4);
    sendButton.setBounds (top.removeFromRight (44));
    top.removeFromRight (6);
    nameLabel.setBounds (top);

    area.removeFromTop (4);
    auto volumeLine = area.removeFromTop (20);
    if (isAudioInput)
    {
        inputBox.setBounds (volumeLine.removeFromLeft (80));
        volumeLine.removeFromLeft (6);
    }
    volumeBar.setBounds (volumeLine);

    area.removeFromTop (3);
    gateBar.setBounds (area.removeFromTop (16));
    area.removeFromTop (2);
    vocalBar.setBounds (area.removeFromTop (16));
    area.removeFromTop (2);
    compBar.setBounds (area.removeFromTop (16));
    area.removeFromTop (2);
    auto reverbLine = area.removeFromTop (16);
    // The reverb line is split in two around a 4 px gap: 200 px gives 98 and 98.
    reverbBar.setBounds (reverbLine.removeFromLeft ((reverbLine.getWidth() - 4) / 2));
    reverbLine.removeFromLeft (4);
    reverbSizeBar.setBounds (reverbLine);

    area.removeFromTop (4);
    auto slotLine = area.removeFromTop (22);
    addVstButton.setBounds (slotLine.removeFromRight (60));
    slotLine.removeFromRight (4);

    bool anyHidden = false;
    // Slots are placed left to right; one that does not fit is hidden, but a narrower one after it
    // can still take the space left.
    for (auto* slot : pluginSlots)
    {
        const int width = slotWidthFor (slot->pluginName);
        if (width > slotLine.getWidth())
        {
            slot->setVisible (false);
            anyHidden = true;
            continue;
        }
        slot->setBounds (slotLine.removeFromLeft (width));
        slot->setVisible (true);
        // The gap is at most 3 px and never more than the width that remains.
        slotLine.removeFromLeft (juce::jmin (3, slotLine.getWidth()));
    }

    // The button names the state: no plug-ins, all shown, or the total count when some are hidden,
    // e.g. "VST 5…".
    if (pluginSlots.isEmpty())
        addVstButton.setButtonText (utf8 ("＋VST"));
    else if (! anyHidden)
        addVstButton.setButtonText (utf8 ("VST…"));
    else
        addVstButton.setButtonText ("VST " + juce::String (pluginSlots.size()) + utf8 ("…"));
}
