/*
 * Builds one mixer channel's horizontal strip. It holds a coloured block with the icon, the name
 * and, depending on the channel, a drag handle, a send button and a delete button, followed by
 * mute and settings buttons, a meter, a gain fader, a pan slider with editable value labels, a
 * delay label, and REC and solo switches. Each control's handler writes the channel's fields or
 * its strip processor's atomics, then asks the engine to save, rewire or notify.
 * refreshFromChannel pulls the same values back without notification, both from the constructor
 * and from the timer. Member strips can be dropped on each other to swap.
 */
#include "ui/ChannelStripComponent.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/IconStore.h"
#include "ui/CallOut.h"
#include "ui/ChannelActions.h"
#include "ui/MainComponent.h"
#include "ui/MixEntry.h"
#include "ui/plugins/PluginChainComponent.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // This string is passed to startDragging; the drop targets below accept a drag by the source's
    // type and channel kind, not by this string.
    const char* const memberSwapDescription = "memberSwap";

    const juce::Colour stripColour (0xff242832);   // the strip's body

    // Dark translucent background with white centred text, shared by the delay, level and pan
    // labels.
    void styleValueLabel (juce::Label& label)
    {
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0x59000000));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
    }

    // Makes the button a latching switch that shows onColour while on; each handler reads the
    // toggle state after the click.
    void setupToggle (juce::TextButton& button, juce::uint32 onColour)
    {
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    }
}

//==============================================================================
StripDragHandle::StripDragHandle()
{
    // The framework's dragging hand is decoded from a GIF by a loader that
    // reads outside its table (JUCE 7.0.5); the system's own hand is used.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

StripDragHandle::~StripDragHandle() = default;

void StripDragHandle::mouseDrag (const juce::MouseEvent& e)
{
    // The 5-px threshold keeps a plain click on the handle from starting a drag; onDrag then fires
    // on every later drag event, and onDragHandleDragged ignores those while a drag is active.
    if (e.getDistanceFromDragStart() >= 5 && onDrag)
        onDrag();
}

void StripDragHandle::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
    g.setFont (15.0f);
    g.drawText (utf8 ("⇅"), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
CollapseButton::CollapseButton() : juce::Button ({}) {}

CollapseButton::~CollapseButton() = default;

void CollapseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (highlighted || down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 3.0f);
    }

    const float cx = (float) getWidth() / 2.0f;
    const float cy = (float) getHeight() / 2.0f;
    // Without isCollapsed set, the button draws the expanded form.
    const bool outward = isCollapsed && isCollapsed();
    auto triangle = [&] (float apexY, float baseY)
    {
        juce::Path p;
        p.addTriangle (cx, apexY, cx - 4.0f, baseY, cx + 4.0f, baseY);
        g.fillPath (p);
    };

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xbf));
    // Collapsed, the two apexes point away from the centre, one up and one down; expanded, they
    // point toward it. Each triangle is 8 px wide and 6 px tall.
    if (outward)
    {
        triangle (cy - 7.5f, cy - 1.5f);
        triangle (cy + 7.5f, cy + 1.5f);
    }
    else
    {
        triangle (cy - 1.5f, cy - 7.5f);
        triangle (cy + 1.5f, cy + 7.5f);
    }
}

//==============================================================================
juce::Colour ChannelStripComponent::colourForKind (int kind)
{
    // Kinds outside 1 to 6 share the default colour.
    switch (kind)
    {
        case 1:  return juce::Colour (0xff2e6d44);
        case 2:  return juce::Colour (0xff4a4a4a);
        case 3:  return juce::Colour (0xff3a4a6a);
        case 4:  return juce::Colour (0xff3a2f5a);
        case 5:  return juce::Colour (0xffb5651d);
        case 6:  return juce::Colour (0xff1f6f78);
        default: return juce::Colour (0xff483d8b);
    }
}

ChannelStripComponent::ChannelStripComponent (MainComponent& mainComponent, AudioEngine& audioEngine,
                                              MixerChannel& mixerChannel)
    : main (mainComponent),
      engine (audioEngine),
      channel (&mixerChannel),
      kindColour (colourForKind (mixerChannel.kind)),
      settingsButton (utf8 ("設定")),
      deleteButton (utf8 ("✕")),
      sendButton (utf8 ("→SR送信"))
{
    auto& c = mixerChannel;
    const bool isMember = c.kind == (int) MixerChannel::Kind::member;

    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    // A double-click edits the name, a single click does not, and losing focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    // An empty name shows as CH plus the one-based index (index 0 shows "CH 1"); only the label
    // shows this, and the channel's name stays empty.
    nameLabel.setText (c.name.isNotEmpty() ? c.name : "CH " + juce::String (c.index + 1), juce::dontSendNotification);
    nameLabel.onTextChange = [this] { onNameEdited(); };
    addAndMakeVisible (nameLabel);

    // The name is looked up on each call, so a renamed channel shows the picture filed under its
    // new name; with no channel, the icon gets an empty name and shows the placeholder.
    icon.getName = [this] { return channel != nullptr ? channel->name : juce::String(); };
    icon.onImageChanged = [this] { repaint(); };
    addAndMakeVisible (icon);

    setupToggle (recButton, 0xffb02020);
    recButton.setTooltip (utf8 ("録音/再生する（赤=有効）"));
    recButton.onClick = [this] { onRecToggled(); };
    addAndMakeVisible (recButton);

    setupToggle (soloButton, 0xffd9a521);
    soloButton.setTooltip (utf8 ("このチャンネルだけを聴く（ソロ）"));
    soloButton.onClick = [this] { onSoloToggled(); };
    addAndMakeVisible (soloButton);

    collapseButton.setName ("collapse");
    collapseButton.setTooltip (utf8 ("チャンネルを折りたたむ / 展開"));
    collapseButton.isCollapsed = [this] { return channel != nullptr && channel->col; };
    collapseButton.onClick = [this] { onCollapseClicked(); };
    addAndMakeVisible (collapseButton);

    styleValueLabel (delayLabel);
    // The delay, level and pan labels open their editor on a single click as well as a
    // double-click.
    delayLabel.setEditable (true, true, false);
    delayLabel.setTooltip (utf8 ("再生ディレイ(ms)。＋=遅らせ／−=先行。遅れているメンバーを−で合わせられる（再生時）"));
    delayLabel.onTextChange = [this] { onDelayEdited(); };
    addAndMakeVisible (delayLabel);

    setupToggle (sendButton, 0xff2e7d32);
    sendButton.onClick = [this] { onSendToggled(); };
    // Only audio-input and MIDI-instrument channels show a send button; addChildComponent leaves
    // it hidden otherwise, and layoutFull gives a hidden button no room.
    sendButton.setVisible (c.kind == (int) MixerChannel::Kind::audioInput
                           || c.kind == (int) MixerChannel::Kind::midiInstrument);
    addChildComponent (sendButton);

    meter.setSourceChannel (&c);
    meter.setBackdrop (stripColour);   // the meter lies inside the strip's body in both layouts
    addAndMakeVisible (meter);

    styleValueLabel (levelLabel);
    levelLabel.setEditable (true, true, false);
    levelLabel.onTextChange = [this] { onLevelEdited(); };
    addAndMakeVisible (levelLabel);

    fader.setSliderStyle (juce::Slider::LinearHorizontal);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The fader works in dB between mixentry's limits in 0.1 dB steps; the skew puts -8 dB at the
    // middle of its travel.
    fader.setRange (mixentry::minDb, mixentry::maxDb, 0.1);
    fader.setSkewFactorFromMidPoint (-8.0);
    fader.onValueChange = [this] { onFaderChanged(); };
    addAndMakeVisible (fader);

    styleValueLabel (panLabel);
    panLabel.setEditable (true, true, false);
    panLabel.onTextChange = [this] { onPanEdited(); };
    addAndMakeVisible (panLabel);

    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    panSlider.setRange (-1.0, 1.0, 0.01);
    // A double-click on the pan slider returns it to the centre.
    panSlider.setDoubleClickReturnValue (true, 0.0);
    panSlider.onValueChange = [this] { onPanChanged(); };
    addAndMakeVisible (panSlider);

    setupToggle (muteButton, 0xffd23b3b);
    muteButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    muteButton.onClick = [this] { onMuteToggled(); };
    addAndMakeVisible (muteButton);

    settingsButton.onClick = [this] { onSettingsClicked(); };
    addAndMakeVisible (settingsButton);
    // Sets the settings button's tooltip and the effect-badge state before the first paint.
    updateFxBadge();

    deleteButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff803030));
    deleteButton.onClick = [this] { onDeleteClicked(); };
    // Only channels flagged as added show a delete button.
    deleteButton.setVisible (c.added);
    addChildComponent (deleteButton);

    // Only member channels get a drag handle; whether the handle has a parent then tells
    // layoutFull to reserve its column.
    if (isMember)
    {
        dragHandle.onDrag = [this] { onDragHandleDragged(); };
        addAndMakeVisible (dragHandle);
    }

    // Initial values go in without notification: a rebuild neither rounds the
    // gain to the fader's step nor restarts the save timer.
    refreshFromChannel();
}

ChannelStripComponent::~ChannelStripComponent()
{
    stopTimer();
}

ChannelStripProcessor* ChannelStripComponent::stripProcessor() const
{
    // Null when the strip has no channel or the channel has no processor; each handler that
    // touches the processor checks for this.
    return channel != nullptr ? channel->strip : nullptr;
}

void ChannelStripComponent::refreshFromChannel()
{
    if (channel == nullptr)
        return;

    auto& c = *channel;
    recButton.setToggleState (c.arm, juce::dontSendNotification);
    soloButton.setToggleState (c.solo, juce::dontSendNotification);
    muteButton.setToggleState (c.mute, juce::dontSendNotification);
    sendButton.setToggleState (c.send, juce::dontSendNotification);

    auto* strip = c.strip;
    // A value that the user is dragging or typing is left alone, so the timer-driven refresh never
    // overwrites an edit in progress.
    if (! fader.isMouseButtonDown() && ! levelLabel.isBeingEdited())
    {
        // The fader may snap the dB value to its 0.1 step; because nothing is notified, the
        // processor's gain keeps its exact value, while the label shows the fader's value.
        const double db = strip != nullptr ? mixentry::dbFromGain (strip->gain.load()) : 0.0;
        fader.setValue (db, juce::dontSendNotification);
        levelLabel.setText (mixentry::faderText (fader.getValue()), juce::dontSendNotification);
    }
    if (! panSlider.isMouseButtonDown() && ! panLabel.isBeingEdited())
    {
        // Without a processor, the controls show 0 dB and a centred pan.
        const double pan = strip != nullptr ? (double) strip->pan.load() : 0.0;
        panSlider.setValue (pan, juce::dontSendNotification);
        panLabel.setText (mixentry::formatPanText (panSlider.getValue()), juce::dontSendNotification);
    }
    if (! delayLabel.isBeingEdited())
        updateDelayLabel();
}

//==============================================================================
void ChannelStripComponent::onNameEdited()
{
    if (channel == nullptr)
        return;
    channel->setName (nameLabel.getText());
    engine.scheduleSave();
    // The other views (rows, stage) hold the name too; they follow the change
    // message, which also rebuilds this strip.
    engine.sendChangeMessage();
}

void ChannelStripComponent::onRecToggled()
{
    if (channel != nullptr)
        channelactions::setArmed (engine, *channel, recButton.getToggleState());
}

void ChannelStripComponent::onSoloToggled()
{
    if (channel == nullptr)
        return;
    // Solo is applied through the engine, which sees every channel's flag; this handler schedules
    // no save.
    channel->solo = soloButton.getToggleState();
    engine.updateSoloStates();
}

void ChannelStripComponent::onCollapseClicked()
{
    if (channel == nullptr)
        return;
    // The flag flips first, because resized, paint and main.layoutStrips all read it.
    channel->col = ! channel->col;
    engine.scheduleSave();
    repaint();
    main.layoutStrips();
    if (main.onLayoutChanged)
        main.onLayoutChanged();
}

void ChannelStripComponent::onDelayEdited()
{
    if (auto* strip = stripProcessor())
        strip->playbackDelayMs.store (mixentry::delayFromText (delayLabel.getText()));
    updateDelayLabel();
    engine.scheduleSave();
}

void ChannelStripComponent::onSendToggled()
{
    if (channel == nullptr)
        return;
    channel->send = sendButton.getToggleState();
    // Rewires only this channel's output, to the send plug-in or to the master.
    engine.reconnectChannelOutput (channel.get());
    engine.scheduleSave();
}

void ChannelStripComponent::onLevelEdited()
{
    // With synchronous notification, a changed value runs onFaderChanged before the next line,
    // storing the gain and scheduling the save.
    fader.setValue (mixentry::levelFromText (levelLabel.getText()), juce::sendNotificationSync);
    // An entry that leaves the fader where it was still shows the fader's text.
    levelLabel.setText (mixentry::faderText (fader.getValue()), juce::dontSendNotification);
}

void ChannelStripComponent::onFaderChanged()
{
    // The processor stores gain converted from the fader's dB by gainFromDb.
    if (auto* strip = stripProcessor())
        strip->gain.store (mixentry::gainFromDb (fader.getValue()));
    levelLabel.setText (mixentry::faderText (fader.getValue()), juce::dontSendNotification);
    engine.scheduleSave();
}

void ChannelStripComponent::onPanEdited()
{
    // As with the level, a changed value reaches onPanChanged synchronously; the label is then
    // reset to the slider's text.
    panSlider.setValue (mixentry::panFromText (panLabel.getText()), juce::sendNotificationSync);
    panLabel.setText (mixentry::formatPanText (panSlider.getValue()), juce::dontSendNotification);
}

void ChannelStripComponent::onPanChanged()
{
    const double value = panSlider.getValue();
    if (auto* strip = stripProcessor())
        strip->pan.store ((float) juce::jlimit (-1.0, 1.0, value));
    panLabel.setText (mixentry::formatPanText (value), juce::dontSendNotification);
    engine.scheduleSave();
}

void ChannelStripComponent::onMuteToggled()
{
    if (channel == nullptr)
        return;
    channel->mute = muteButton.getToggleState();
    channel->updateMuteState();
    engine.scheduleSave();
}

void ChannelStripComponent::onSettingsClicked()
{
    if (channel == nullptr)
        return;
    auto panel = std::make_unique<PluginChainComponent> (main, engine, *channel, false);
    // The chain panel opens in a modal call-out that owns it and points at the settings button's
    // screen bounds; the panel is deleted when the box closes.
    callout::launch (std::move (panel), settingsButton.getScreenBounds());
}

void ChannelStripComponent::onDeleteClicked()
{
    if (channel == nullptr)
        return;
    // The confirmation box outlives this call and may outlive the strip, so it captures only a
    // safe pointer to the main component and a weak reference to the channel, never `this`.
    juce::Component::SafePointer<MainComponent> safeMain (&main);
    juce::WeakReference<MixerChannel> target (channel);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, utf8 ("チャンネル削除"),
                                        utf8 ("「") + channel->name + utf8 ("」を削除しますか？"),
                                        utf8 ("削除する"), utf8 ("キャンセル"), this,
                                        juce::ModalCallbackFunction::create ([safeMain, target] (int result)
                                        {
                                            onDeleteChannelConfirmed (result, safeMain, target);
                                        }));
}

void ChannelStripComponent::onDeleteChannelConfirmed (int result, juce::Component::SafePointer<MainComponent> main,
                                                      juce::WeakReference<MixerChannel> channel)
{
    // Result 1 is the confirming button; a cancel, or a main component or channel that has gone
    // meanwhile, does nothing.
    if (result != 1 || main == nullptr || channel == nullptr)
        return;

    // The channel's plug-in windows are closed before the channel is removed.
    main->closePluginWindows (*channel);
    // The position is looked up at this point, since the channel list may have changed while the
    // box was open; a channel no longer listed is skipped.
    const int position = main->engine.channels.indexOf (channel.get());
    if (position >= 0)
        main->engine.removeChannel (position);
}

void ChannelStripComponent::onDragHandleDragged()
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // No drag starts without a drag container above the strip, or while one is already active.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    // The strip itself is the drag source; no drag image is given.
    container->startDragging (memberSwapDescription, this, juce::ScaledImage(), false);
}

//==============================================================================
bool ChannelStripComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts only another strip, and only when both strips have a channel and both channels are
    // of member kind.
    auto* source = dynamic_cast<ChannelStripComponent*> (details.sourceComponent.get());
    const int member = (int) MixerChannel::Kind::member;
    return source != nullptr && source != this
        && channel != nullptr && channel->kind == member
        && source->channel != nullptr && source->channel->kind == member;
}

void ChannelStripComponent::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void ChannelStripComponent::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void ChannelStripComponent::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();

    auto* source = dynamic_cast<ChannelStripComponent*> (details.sourceComponent.get());
    if (source == nullptr)
        return;
    // The same channel on both sides does nothing.
    MixerChannel* a = source->channel.get();
    MixerChannel* b = channel.get();
    if (a == nullptr || b == nullptr || a == b)
        return;

    // After the swap, the engine rebuilds its connections, schedules a save and sends a change
    // message so that the views rebuild.
    a->swapWith (*b);
    engine.rebuildConnections();
    engine.scheduleSave();
    engine.sendChangeMessage();
}

//==============================================================================
void ChannelStripComponent::updateDelayLabel()
{
    auto* strip = stripProcessor();
    delayLabel.setText (mixentry::delayText (strip != nullptr ? strip->playbackDelayMs.load() : 0.0),
                        juce::dontSendNotification);
}

void ChannelStripComponent::updateFxBadge()
{
    auto* strip = stripProcessor();
    // Any built-in effect amount above 0.001 counts as active.
    const bool active = strip != nullptr
                     && (strip->gateAmount.load() > 0.001f || strip->reverbAmount.load() > 0.001f
                         || strip->vocalAmount.load() > 0.001f || strip->compAmount.load() > 0.001f);

    const auto tooltip = utf8 (active ? "内蔵エフェクトが有効（リバーブ / ボーカル強調 / コンプ）。設定で調整"
                                      : "チャンネルの設定・VST・内蔵エフェクト");
    // The first call sets a tooltip even when the state equals fxActive's initial value, a case
    // the early return below would otherwise skip.
    if (settingsButton.getTooltip().isEmpty())
        settingsButton.setTooltip (tooltip);

    // Repaints only when the state flips; paintOverChildren draws the badge from fxActive.
    if (active == fxActive)
        return;
    fxActive = active;
    settingsButton.setTooltip (tooltip);
    repaint();
}

void ChannelStripComponent::timerCallback()
{
    updateFxBadge();
    // The icon store's generation counter is compared on each tick, and the icon is repainted only
    // when the counter has moved.
    if (IconStore::generation != lastIconGeneration)
    {
        lastIconGeneration = IconStore::generation;
        icon.repaint();
    }
    // The session rows edit the same fields without a change message.
    refreshFromChannel();
}

//==============================================================================
void ChannelStripComponent::resized()
{
    if (channel != nullptr && channel->col)
        layoutCollapsed();
    else
        layoutFull();
}

void ChannelStripComponent::layoutFull()
{
    // Both layouts work inside a 6-px margin; H is the inner height.
    const int H = juce::jmax (getHeight() - 12, 0);
    juce::Rectangle<int> r (6, 6, juce::jmax (getWidth() - 12, 0), H);

    collapseButton.setBounds (r.removeFromLeft (18));
    r.removeFromLeft (4);

    // The 176-px block starts 22 px in (18 px for the collapse button plus a 4-px gap), matching
    // the coloured block that paint draws.
    auto interior = r.removeFromLeft (176).reduced (5, 4);
    // The delete button is placed without taking space from interior.
    deleteButton.setBounds (interior.getRight() - 22, interior.getY(), 22, 22);
    // The icon's side is the smaller of half the interior's width and its height, less 6: an
    // interior of 166 by 70 gives 64.
    const int side = juce::jmax (0, juce::jmin (interior.getWidth() / 2, interior.getHeight()) - 6);
    const auto iconColumn = interior.removeFromLeft (side);
    icon.setBounds (iconColumn.getX(), interior.getY() + (interior.getHeight() - side) / 2, side, side);
    interior.removeFromLeft (8);
    dragHandle.setBounds (dragHandle.getParentComponent() != nullptr ? interior.removeFromRight (24)
                                                                     : juce::Rectangle<int>());
    sendButton.setBounds (sendButton.isVisible() ? interior.removeFromBottom (20) : juce::Rectangle<int>());
    nameLabel.setBounds (interior);

    r.removeFromLeft (10);
    const auto column = r.removeFromLeft (80);
    // Two 26-px rows with a 4-px gap take 56 px; buttonY centres them in the inner height.
    const int buttonY = 6 + (H - 56) / 2;
    muteButton.setBounds (column.getX(), buttonY, 80, 26);
    settingsButton.setBounds (column.getX(), buttonY + 30, 80, 26);

    r.removeFromLeft (12);
    const auto recColumn = r.removeFromRight (46);
    recButton.setBounds (recColumn.getX(), buttonY, 46, 26);
    soloButton.setBounds (recColumn.getX(), buttonY + 30, 46, 26);
    r.removeFromRight (6);
    delayLabel.setBounds (r.removeFromRight (52).getX(), 6 + (H - 24) / 2, 52, 24);
    r.removeFromRight (6);
    const auto values = r.removeFromRight (62);
    // The level label centres a 60 by 22 box in the upper half of the inner height, and the pan
    // label does the same in the lower half.
    levelLabel.setBounds (juce::Rectangle<int> (values.getX(), 6, 62, H / 2).withSizeKeepingCentre (60, 22));
    panLabel.setBounds (juce::Rectangle<int> (values.getX(), 6 + H / 2, 62, H - H / 2).withSizeKeepingCentre (60, 22));
    r.removeFromRight (8);

    r.removeFromLeft (16);
    r.removeFromRight (16);
    // What remains after 16 px off each side holds the meter on top, then the fader, with the pan
    // slider taking the rest (one pixel more when the height is odd).
    meter.setBounds (r.removeFromTop (16));
    r.removeFromTop (3);
    fader.setBounds (r.removeFromTop (r.getHeight() / 2));
    panSlider.setBounds (r);
    // paint draws the L and R marks beside this area.
    panSliderArea = panSlider.getBounds();
}

void ChannelStripComponent::layoutCollapsed()
{
    const int H = juce::jmax (getHeight() - 12, 0);
    juce::Rectangle<int> r (6, 6, juce::jmax (getWidth() - 12, 0), H);
    // centred places a w by h box at the area's left edge, vertically centred in the inner height.
    auto centred = [H] (juce::Rectangle<int> area, int w, int h)
    {
        return juce::Rectangle<int> (area.getX(), 6 + (H - h) / 2, w, h);
    };

    collapseButton.setBounds (r.removeFromLeft (18));
    r.removeFromLeft (4);

    auto interior = r.removeFromLeft (176).reduced (6, 4);
    icon.setBounds (interior.removeFromLeft (22).withSizeKeepingCentre (20, 20));
    interior.removeFromLeft (3);
    // Member channels leave 20 px after the icon, where paint draws the member number.
    if (channel != nullptr && channel->kind == (int) MixerChannel::Kind::member)
        interior.removeFromLeft (20);
    nameLabel.setBounds (interior);

    r.removeFromLeft (10);
    const auto column = r.removeFromLeft (80);
    const int h = juce::jmin (H, 20);
    muteButton.setBounds (centred (column, 38, h));
    // Mute and settings share the 80-px column: 38 px each, with the settings button starting 42
    // px in.
    settingsButton.setBounds (centred (column.withTrimmedLeft (42), 38, h));

    r.removeFromLeft (12);
    recButton.setBounds (centred (r.removeFromRight (40), 40, 22));
    r.removeFromRight (4);
    soloButton.setBounds (centred (r.removeFromRight (40), 40, 22));
    r.removeFromRight (8);
    delayLabel.setBounds (centred (r.removeFromRight (46), 46, 20));
    r.removeFromRight (6);
    panLabel.setBounds (centred (r.removeFromRight (44), 44, 20));
    r.removeFromRight (4);
    levelLabel.setBounds (centred (r.removeFromRight (48), 48, 20));
    r.removeFromRight (10);

    r.removeFromLeft (16);
    r.removeFromRight (16);
    meter.setBounds (centred (r, r.getWidth(), 14));

    // Controls absent from the collapsed form get empty bounds rather than being hidden, so their
    // visibility flags stay as the constructor set them; layoutFull reads that flag for the send
    // button.
    for (auto* hidden : std::initializer_list<juce::Component*> { &fader, &panSlider, &deleteButton, &dragHandle, &sendButton })
        hidden->setBounds ({});
    // An empty area stops paint from drawing the L and R marks.
    panSliderArea = {};
}

void ChannelStripComponent::paint (juce::Graphics& g)
{
    g.setColour (stripColour);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) getWidth() - 4.0f, (float) getHeight() - 4.0f, 5.0f);

    const int W = juce::jmax (getWidth() - 12, 0);
    const int H = juce::jmax (getHeight() - 12, 0);
    const int blockX = 6 + juce::jmin (W, 22);
    // blockW is what remains after the 22-px collapse column, capped at 176.
    const int blockW = juce::jmin (W - juce::jmin (W, 22), 176);
    g.setColour (kindColour);
    g.fillRoundedRectangle ((float) blockX, 6.0f, (float) blockW, (float) H, 5.0f);

    if (channel != nullptr && channel->col && channel->kind == (int) MixerChannel::Kind::member)
    {
        const auto i = icon.getBounds();
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        // The member number goes in the 20-px gap that layoutCollapsed leaves to the right of the
        // icon.
        g.drawText (juce::String (channel->member), juce::Rectangle<int> (i.getRight() + 2, i.getY() - 2, 20, i.getHeight() + 4),
                    juce::Justification::centred, true);
    }

    if (dropHighlight)
    {
        g.setColour (juce::Colour (0xffffa500));
        g.drawRoundedRectangle ((float) blockX + 1.0f, 7.0f, (float) juce::jmax (blockW - 2, 0),
                                (float) juce::jmax (H - 2, 0), 5.0f, 2.5f);
    }

    if (! panSliderArea.isEmpty())
    {
        const auto a = panSliderArea;
        g.setColour (juce::Colour (0xff808080));
        g.setFont (13.0f);
        // L and R sit in 13-px boxes just outside the slider's left and right edges.
        g.drawText ("L", a.getX() - 14, a.getY(), 13, a.getHeight(), juce::Justification::centredRight, false);
        g.drawText ("R", a.getRight() + 1, a.getY(), 13, a.getHeight(), juce::Justification::centredLeft, false);
    }
}

void ChannelStripComponent::paintOverChildren (juce::Graphics& g)
{
    const auto s = settingsButton.getBounds();
    // The badge needs active effects and a settings button with non-empty bounds.
    if (fxActive && s.getWidth() > 0 && s.getHeight() > 0)
    {
        g.setColour (juce::Colour (0xff37d0a6));
        // A 7-px dot drawn at the settings button's top-right corner.
        g.fillEllipse ((float) s.getRight() - 8.0f, (float) s.getY() + 1.0f, 7.0f, 7.0f);
    }
}
