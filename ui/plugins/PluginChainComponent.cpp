/*
 * Builds and drives a channel's call-out panel: a title, an optional device-input box, effect
 * sliders, and the plug-in chain with an insert button. `rebuildSlots` recreates the chain rows
 * from the channel, sizes the panel and lays it out. Handlers write to the channel or its strip
 * and schedule saves. Menus are asynchronous: each result re-checks this panel through a
 * `SafePointer` and the channel through its weak reference. Chain changes identify their target by
 * node or by kept-element pointer rather than by a stale index.
 */
#include "ui/plugins/PluginChainComponent.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/PluginBlacklist.h"
#include "persistence/SessionDocument.h"
#include "ui/MainComponent.h"
#include "ui/plugins/MidiLearnComponent.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Mono inputs use ids 1..n and stereo pairs use 1000 + p, which keeps the two ranges apart.
    // For example, 4 inputs give ids 1-4 for In 1..In 4, 1000 for In 1+2 and 1001 for In 3+4.
    constexpr int stereoIdBase = 1000;

    void configureEffectLabel (juce::Label& label, const char* text)
    {
        label.setText (utf8 (text), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    }

    // The strip's amounts are 0..1; the sliders show them in percent.
    void configureEffectSlider (juce::Slider& slider, const char* tooltip, float amount)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setRange (0.0, 100.0, 1.0);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 42, 22);
        slider.setTooltip (utf8 (tooltip));
        // The 0..1 amount is shown in percent, so 0.4 shows as 40.
        slider.setValue (amount * 100.0, juce::dontSendNotification);
    }
}

PluginChainComponent::PluginChainComponent (MainComponent& mainComponent, AudioEngine& audioEngine,
                                            MixerChannel& shownChannel, bool vstOnlyMode)
    : main (mainComponent), engine (audioEngine), channel (&shownChannel), vstOnly (vstOnlyMode)
{
    const auto& name = shownChannel.name;
    if (name.isEmpty())
        titleLabel.setText (utf8 (vstOnly ? "VST" : "設定"), juce::dontSendNotification);
    else
        titleLabel.setText (name + utf8 (vstOnly ? "  の VST" : "  の設定"), juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff483d8b));
    addAndMakeVisible (titleLabel);

    // The input row exists only for audio-input channels, and only in settings mode.
    hasInputRow = shownChannel.kind == (int) MixerChannel::Kind::audioInput && ! vstOnly;
    if (hasInputRow)
    {
        inputLabel.setText (utf8 ("入力:"), juce::dontSendNotification);
        addAndMakeVisible (inputLabel);

        inputCombo.clear (juce::dontSendNotification);
        fillInputList (inputCombo, engine.getNumInputChannels());
        // Examples: mono with `inputCh` 2 selects id 3 (In 3); stereo with `inputCh` 2 selects 2 /
        // 2 + 1000 = 1001 (In 3+4).
        const int selected = shownChannel.mono ? shownChannel.inputCh + 1 : shownChannel.inputCh / 2 + stereoIdBase;
        // An id the device no longer offers leaves the box without a selection.
        if (inputCombo.indexOfItemId (selected) >= 0)
            inputCombo.setSelectedId (selected, juce::dontSendNotification);
        // The handler is attached after the initial selection, so building the panel writes
        // nothing back to the channel.
        inputCombo.onChange = [this] { onInputChanged(); };
        addAndMakeVisible (inputCombo);
    }

    auto* strip = shownChannel.strip;
    configureEffectLabel (gateLabel, "ノイズゲート");
    configureEffectSlider (gateSlider, "歌っていない間の環境音・ノイズを抑える（上げるほど強く。エキスパンダー）",
                           strip != nullptr ? strip->gateAmount.load() : 0.0f);
    reverbLabel.setText (utf8 ("リバーブ"), juce::dontSendNotification);
    reverbLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    reverbLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    configureEffectLabel (reverbAmountLabel, "量");
    configureEffectSlider (reverbAmountSlider, "リバーブの量（残響の強さ）",
                           strip != nullptr ? strip->reverbAmount.load() : 0.0f);
    configureEffectLabel (reverbSizeLabel, "広さ");
    configureEffectSlider (reverbSizeSlider, "残響の広さ（部屋の大きさ）",
                           strip != nullptr ? strip->reverbSize.load() : 0.4f);
    configureEffectLabel (vocalLabel, "ボーカル強調");
    configureEffectSlider (vocalSlider, "低音カット＋高域の抜けを足して、声を前に出します",
                           strip != nullptr ? strip->vocalAmount.load() : 0.0f);
    configureEffectLabel (compLabel, "コンプ");
    configureEffectSlider (compSlider, "音量のばらつきを抑えて安定・存在感アップ",
                           strip != nullptr ? strip->compAmount.load() : 0.0f);

    // Callbacks are wired after the initial values, which were set without notification.
    gateSlider.onValueChange = [this] { onGateChanged(); };
    reverbAmountSlider.onValueChange = [this] { onReverbAmountChanged(); };
    reverbSizeSlider.onValueChange = [this] { onReverbSizeChanged(); };
    vocalSlider.onValueChange = [this] { onVocalChanged(); };
    compSlider.onValueChange = [this] { onCompChanged(); };

    for (auto* c : std::initializer_list<juce::Component*> { &gateLabel, &gateSlider, &reverbLabel,
                                                             &reverbAmountLabel, &reverbAmountSlider,
                                                             &reverbSizeLabel, &reverbSizeSlider,
                                                             &vocalLabel, &vocalSlider, &compLabel, &compSlider })
        addAndMakeVisible (c);

    insertButton.setButtonText (utf8 ("+ VST を挿入"));
    insertButton.onClick = [this] { onInsertClicked(); };
    addAndMakeVisible (insertButton);

    // Also sizes the panel, so the constructor needs no `setSize` of its own.
    rebuildSlots();
}

PluginChainComponent::~PluginChainComponent()
{
    // `chainRows` holds raw pointers to objects owned by the two arrays, so it is emptied first
    // and never holds deleted pointers.
    chainRows.clear();
    slots.clear();
    unavailableEntries.clear();
}

void PluginChainComponent::fillInputList (juce::ComboBox& combo, int numDeviceInputs)
{
    for (int i = 1; i <= numDeviceInputs; ++i)
        combo.addItem ("In " + juce::String (i), i);
    // Only complete pairs are offered. For example, 5 inputs give In 1+2 and In 3+4, and In 5
    // stays mono only.
    for (int p = 0; 2 * p + 1 < numDeviceInputs; ++p)
        combo.addItem ("In " + juce::String (2 * p + 1) + "+" + juce::String (2 * p + 2), stereoIdBase + p);
}

//==============================================================================
void PluginChainComponent::rebuildSlots()
{
    // Emptied in the same order as the destructor, the non-owning `chainRows` first.
    chainRows.clear();
    slots.clear();
    unavailableEntries.clear();

    if (auto* c = channel.get())
    {
        // A kept plug-in stands in front of the loaded plug-in at its position.
        size_t nextKept = 0;
        // Emits the kept plug-ins whose `chainPosition` is no greater than `position`, taken in
        // the order `unavailablePlugins` holds them. Example: with 3 loaded plug-ins and one kept
        // at position 1, the rows are slot 0, kept, slot 1, slot 2.
        auto addKeptUpTo = [&] (int position)
        {
            for (; nextKept < c->unavailablePlugins.size()
                   && c->unavailablePlugins[nextKept].chainPosition <= position; ++nextKept)
            {
                const auto& kept = c->unavailablePlugins[nextKept];
                auto* entry = new UnavailablePluginEntry (kept.element.get(), kept.name, kept.reason);
                // The entry is identified by its kept element's pointer, not an index, so a click
                // still finds it after the kept list changes.
                entry->onClick = [this, identity = entry->kept] { onUnavailableClicked (identity); };
                addAndMakeVisible (entry);
                unavailableEntries.add (entry);
                chainRows.add (entry);
            }
        };

        for (int i = 0; i < c->pluginNodes.size(); ++i)
        {
            addKeptUpTo (i);
            auto* slot = new PluginSlot (this, i, c->getPluginName (i));
            slot->setBypassedState (c->isPluginBypassed (i));
            // Capturing `i` holds because every chain change rebuilds the slots with fresh
            // indexes.
            slot->onClick = [this, i] { onSlotClicked (i); };
            slot->onReorder = [this] (int from, int to) { onSlotMoved (from, to); };
            slot->onEnabledChanged = [this, i] (bool enabled) { onSlotEnabledChanged (i, enabled); };
            addAndMakeVisible (slot);
            slots.add (slot);
            chainRows.add (slot);
        }
        // Flushes the remaining kept entries at the end, including those positioned past the last
        // loaded plug-in.
        addKeptUpTo (std::numeric_limits<int>::max());
    }

    // Example: an audio-input channel in settings mode with 2 slots gives 110 + 64 + 186 = 360. A
    // VST-only view of another channel with an empty chain gives 110 + 32 - 32 = 110.
    const int height = 110 + getChainHeight()
                     + (vstOnly ? 0 : 186)
                     - (hasInputRow ? 0 : 32);
    setSize (panelWidth, height);
    // Called explicitly because `setSize` does not call `resized` when the size is unchanged, and
    // the new rows still need bounds.
    resized();
}

int PluginChainComponent::getChainHeight() const
{
    int height = 32 * slots.size();
    for (auto* entry : unavailableEntries)
        height += entry->getHeightForWidth (panelWidth - 16) + 4;
    // An empty chain still reserves one row's height.
    return juce::jmax (height, 32);
}

void PluginChainComponent::resized()
{
    auto area = getLocalBounds().reduced (8);
    const int width = area.getWidth();

    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);

    if (hasInputRow)
    {
        auto row = area.removeFromTop (26);
        inputLabel.setBounds (row.removeFromLeft (40));
        inputCombo.setBounds (row);
        area.removeFromTop (6);
    }

    // Visibility is reapplied on every layout from `vstOnly`.
    for (auto* c : std::initializer_list<juce::Component*> { &gateLabel, &gateSlider, &reverbLabel,
                                                             &reverbAmountLabel, &reverbAmountSlider,
                                                             &reverbSizeLabel, &reverbSizeSlider,
                                                             &vocalLabel, &vocalSlider, &compLabel, &compSlider })
        c->setVisible (! vstOnly);

    if (! vstOnly)
    {
        // Lays out one row 24 px high: the label at a fixed width after `indent`, and the slider
        // in the rest.
        auto labelledRow = [&area] (int labelWidth, juce::Label& label, juce::Slider& slider, int indent)
        {
            auto row = area.removeFromTop (24).withTrimmedLeft (indent);
            label.setBounds (row.removeFromLeft (labelWidth));
            slider.setBounds (row);
        };

        labelledRow (78, gateLabel, gateSlider, 0);
        area.removeFromTop (8);
        reverbLabel.setBounds (area.removeFromTop (20));
        labelledRow (36, reverbAmountLabel, reverbAmountSlider, 12);
        area.removeFromTop (4);
        labelledRow (36, reverbSizeLabel, reverbSizeSlider, 12);
        area.removeFromTop (18);
        labelledRow (78, vocalLabel, vocalSlider, 0);
        area.removeFromTop (4);
        labelledRow (78, compLabel, compSlider, 0);
        area.removeFromTop (8);
    }

    // The insert button takes the bottom, and the chain rows are placed from the top of what
    // remains.
    insertButton.setBounds (area.removeFromBottom (28));

    int y = area.getY();
    for (auto* row : chainRows)
    {
        auto* entry = dynamic_cast<UnavailablePluginEntry*> (row);
        // A slot's 28 px plus the 4 px gap equals the 32 per slot counted in `getChainHeight`.
        const int height = entry != nullptr ? entry->getHeightForWidth (width) : 28;
        row->setBounds (area.getX(), y, width, height);
        y += height + 4;
    }
}

//==============================================================================
void PluginChainComponent::onInputChanged()
{
    auto* c = channel.get();
    if (c == nullptr)
        return;

    // Examples: id 1001 gives stereo `inputCh` 2, and id 3 gives mono `inputCh` 2. Id 0 (no
    // selection) leaves the channel as it was, but connections are still rebuilt.
    const int id = inputCombo.getSelectedId();
    if (id >= stereoIdBase)
    {
        c->inputCh = (id - stereoIdBase) * 2;
        c->mono = false;
    }
    else if (id > 0)
    {
        c->inputCh = id - 1;
        c->mono = true;
    }
    // The session file takes the new input at the next save.
    engine.rebuildConnections();
}

// Each handler passes a pointer to the strip member it sets, so `storeAmount` serves all five
// sliders.
void PluginChainComponent::onGateChanged()         { storeAmount (&ChannelStripProcessor::gateAmount, gateSlider); }
void PluginChainComponent::onReverbAmountChanged() { storeAmount (&ChannelStripProcessor::reverbAmount, reverbAmountSlider); }
void PluginChainComponent::onReverbSizeChanged()   { storeAmount (&ChannelStripProcessor::reverbSize, reverbSizeSlider); }
void PluginChainComponent::onVocalChanged()        { storeAmount (&ChannelStripProcessor::vocalAmount, vocalSlider); }
void PluginChainComponent::onCompChanged()         { storeAmount (&ChannelStripProcessor::compAmount, compSlider); }

void PluginChainComponent::storeAmount (std::atomic<float> ChannelStripProcessor::* amount, const juce::Slider& slider)
{
    auto* c = channel.get();
    if (c == nullptr)
        return;

    // The strip's amounts are 0..1 and read by the audio thread; the sliders show percent.
    if (c->strip != nullptr)
        (c->strip->*amount).store (juce::jlimit (0.0f, 1.0f, (float) slider.getValue() / 100.0f));
    // A save is scheduled even when the channel has no strip.
    engine.scheduleSave();
}

//==============================================================================
void PluginChainComponent::onSlotEnabledChanged (int slotIndex, bool enabled)
{
    if (auto* c = channel.get())
    {
        // The slot reports enabled, and the channel stores the opposite as bypassed.
        c->setPluginBypassed (slotIndex, ! enabled);
        engine.scheduleSave();
    }
}

void PluginChainComponent::onSlotMoved (int from, int to)
{
    auto* c = channel.get();
    if (c == nullptr)
        return;

    c->movePlugin (from, to);

    // The drop being handled belongs to a slot that the rebuild deletes: the
    // rebuild runs after the drop has returned.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PluginChainComponent> (this)]
    {
        if (safeThis != nullptr)
            safeThis->rebuildSlots();
    });
}

void PluginChainComponent::onSlotClicked (int slotIndex)
{
    auto* c = channel.get();
    // A stale or out-of-range index opens no menu.
    if (c == nullptr || ! juce::isPositiveAndBelow (slotIndex, c->pluginNodes.size()))
        return;

    juce::PopupMenu menu;
    menu.addItem (PluginSlot::openEditor, utf8 ("エディタを開く"));
    menu.addItem (PluginSlot::midiLearn, utf8 ("MIDIラーン…"));
    menu.addItem (PluginSlot::remove, utf8 ("削除"));

    // The result names the plug-in by its node: by the time it arrives the
    // chain may have changed, and it must act on the plug-in that was clicked.
    const auto node = c->pluginNodes[slotIndex];
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safeThis = juce::Component::SafePointer<PluginChainComponent> (this), node] (int result)
                        {
                            // The result is dropped if the panel or the channel was deleted while
                            // the menu was open.
                            if (safeThis == nullptr || safeThis->channel == nullptr)
                                return;
                            // Gives -1 if the clicked plug-in has since left the chain, and then
                            // nothing happens.
                            const int index = safeThis->channel->pluginNodes.indexOf (node);
                            if (index >= 0)
                                safeThis->onSlotMenuResult (index, result);
                        });
}

void PluginChainComponent::onSlotMenuResult (int slotIndex, int result)
{
    auto* c = channel.get();
    if (c == nullptr)
        return;

    switch (result)
    {
        case PluginSlot::openEditor:
            main.openPluginWindow (*c, slotIndex);
            break;

        case PluginSlot::remove:
            // Unlike `onSlotMoved`, the rebuild runs at once, because this call arrives from the
            // menu callback rather than from inside a slot's own handler.
            c->removePlugin (slotIndex);
            rebuildSlots();
            break;

        case PluginSlot::midiLearn:
            // The index and the instance are re-checked, and nothing opens when
            // `getPluginInstance` gives null.
            if (juce::isPositiveAndBelow (slotIndex, c->pluginNodes.size()))
                if (auto* instance = c->getPluginInstance (slotIndex))
                    MidiLearnComponent::launchDialog (engine, *instance, c->pluginNodes[slotIndex]);
            break;

        default:
            break;
    }
}

//==============================================================================
void PluginChainComponent::onInsertClicked()
{
    // A full chain offers no menu: the add would be refused.
    if (auto* c = channel.get(); c != nullptr && ! c->canAddPlugin())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("プラグインを挿入"),
                                                sessiondoc::pluginLimitMessage(), {}, this);
        return;
    }

    // A plug-in that crashed a scan is not offered, even while the list still
    // holds its type.
    const auto types = loadableTypes (engine.knownPlugins);

    if (types.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon,
                                                utf8 ("VST3 が未スキャン"),
                                                utf8 ("上部の「再スキャン」か「VSTフォルダ設定」で追加してください。"));
        return;
    }

    juce::PopupMenu menu;
    for (int i = 0; i < types.size(); ++i)
        menu.addItem (i + 1, types.getReference (i).name);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&insertButton),
                        [safeThis = juce::Component::SafePointer<PluginChainComponent> (this), types] (int id)
                        {
                            if (safeThis != nullptr)
                                safeThis->onPluginChosen (id, types);
                        });
}

void PluginChainComponent::onPluginChosen (int itemId, const juce::Array<juce::PluginDescription>& choices)
{
    auto* c = channel.get();
    // Rejects a dismissed menu (id 0), any id outside the shown list, and a deleted channel.
    if (itemId <= 0 || itemId > choices.size() || c == nullptr)
        return;

    juce::String error;
    // On failure `addPlugin` fills `error`, which is shown as is.
    if (c->addPlugin (choices.getReference (itemId - 1), error))
        rebuildSlots();
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, utf8 ("ロード失敗"), error);
}

//==============================================================================
void PluginChainComponent::onUnavailableClicked (const void* kept)
{
    if (channel == nullptr)
        return;

    // Nothing of a kept plug-in runs here: no editor, no learn list, no bypass.
    juce::PopupMenu menu;
    menu.addItem (PluginSlot::remove, utf8 ("削除"));
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safeThis = juce::Component::SafePointer<PluginChainComponent> (this), kept] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->onUnavailableMenuResult (kept, result);
                        });
}

void PluginChainComponent::onUnavailableMenuResult (const void* kept, int result)
{
    auto* c = channel.get();
    // Any result other than `remove`, including a dismissed menu, is ignored.
    if (c == nullptr || result != PluginSlot::remove)
        return;

    // Found by identity: a rebuild after a scan may have loaded or dropped
    // other kept plug-ins since the menu opened.
    for (size_t i = 0; i < c->unavailablePlugins.size(); ++i)
    {
        if (c->unavailablePlugins[i].element.get() == kept)
        {
            // Called with the kept plug-in's index at the time of the click; the rebuild then
            // drops its entry from the panel.
            engine.removeUnavailablePlugin (*c, (int) i);
            rebuildSlots();
            return;
        }
    }
}
