/*
 * A channel's pop-up panel on the stage: controls that show the channel's values when the panel
 * opens and then write to the channel. Each handler resolves the weak channel reference first and
 * does nothing once the channel is gone. Volume goes through a decibel scale whose lowest value
 * means silence, and pan is clamped to -1..1 before the atomic store. Every change except solo
 * asks the engine to save, and every change except volume also sends a change message; renaming is
 * left to onRename.
 */
#include "stage/StageChannelPanel.h"

#include "dsp/ChannelStripProcessor.h"

#include <cmath>

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const juce::Colour secondaryText (0xffd3d3d3);
    constexpr double minDecibels = -60.0;
}

double StageChannelPanel::gainToDecibels (float gain)
{
    // The negated test also catches zero, negative values and NaN, which all map to the floor.
    if (! (gain > 0.0f))
        return minDecibels;
    // 20·log10 of the gain, floored at -60: 1.0 gives 0 dB, 0.5 gives about -6.02 dB, and 0.0005
    // (about -66 dB) gives -60.
    return juce::jmax (20.0 * std::log10 ((double) gain), minDecibels);
}

float StageChannelPanel::decibelsToGain (double dB)
{
    // At the bottom of the range the channel is silent, not just quiet.
    return dB > minDecibels ? (float) std::pow (10.0, dB * 0.05) : 0.0f;
}

StageChannelPanel::StageChannelPanel (AudioEngine& e, MixerChannel& ch,
                                      std::function<void()> settings,
                                      std::function<void()> captureIcon,
                                      std::function<void()> removeIcon)
    : engine (e), channel (&ch),
      onSettings (std::move (settings)), onCaptureIcon (std::move (captureIcon)), onRemoveIcon (std::move (removeIcon))
{
    nameLabel.setText (ch.name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    nameLabel.setEditable (true, false, false);
    nameLabel.setTooltip (utf8 ("クリックで名前を変更"));
    nameLabel.onTextChange = [this] { onNameChanged(); };

    closeButton.setButtonText (utf8 ("×"));
    closeButton.setTooltip (utf8 ("閉じる"));
    closeButton.onClick = [this] { if (onClose) onClose(); };

    // Each spec holds a reference to its button and a member-function pointer to its handler, so
    // the three toggles are set up by one loop; the lambda calls the handler through
    // this->*handler.
    struct ToggleSpec { juce::TextButton& button; juce::uint32 onColour; bool state; void (StageChannelPanel::*handler)(); };
    for (auto& spec : { ToggleSpec { muteButton, 0xffd23b3b, ch.mute, &StageChannelPanel::onMuteToggled },
                        ToggleSpec { soloButton, 0xffd9a521, ch.solo, &StageChannelPanel::onSoloToggled },
                        ToggleSpec { recButton,  0xffb02020, ch.arm,  &StageChannelPanel::onRecToggled } })
    {
        spec.button.setClickingTogglesState (true);
        spec.button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (spec.onColour));
        spec.button.setToggleState (spec.state, juce::dontSendNotification);
        spec.button.onClick = [this, handler = spec.handler] { (this->*handler)(); };
    }

    volumeCaption.setText (utf8 ("音量"), juce::dontSendNotification);
    volumeCaption.setColour (juce::Label::textColourId, secondaryText);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setRange (minDecibels, 12.0, 0.1);
    // Puts -8 dB at the slider's middle, which gives more travel to the upper part of the -60..+12
    // range.
    volumeSlider.setSkewFactorFromMidPoint (-8.0);
    volumeSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 22);
    volumeSlider.setTextValueSuffix (" dB");
    // When there is no strip, the volume shows 0 dB and pan shows centre.
    volumeSlider.setValue (ch.strip != nullptr ? gainToDecibels (ch.strip->gain.load()) : 0.0,
                           juce::dontSendNotification);
    volumeSlider.onValueChange = [this] { onVolumeChanged(); };

    panCaption.setText ("PAN", juce::dontSendNotification);
    panCaption.setColour (juce::Label::textColourId, secondaryText);

    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setDoubleClickReturnValue (true, 0.0);
    panSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 22);
    panSlider.setValue (ch.strip != nullptr ? (double) ch.strip->pan.load() : 0.0, juce::dontSendNotification);
    panSlider.onValueChange = [this] { onPanChanged(); };

    settingsButton.setButtonText (utf8 ("設定 / VST / 内蔵エフェクト …"));
    settingsButton.onClick = [this] { if (onSettings) onSettings(); };
    captureIconButton.setButtonText (utf8 ("アイコンを取り込む"));
    captureIconButton.onClick = [this] { if (onCaptureIcon) onCaptureIcon(); };
    removeIconButton.setButtonText (utf8 ("アイコンを消す"));
    removeIconButton.onClick = [this] { if (onRemoveIcon) onRemoveIcon(); };

    for (juce::Component* c : { (juce::Component*) &nameLabel, (juce::Component*) &closeButton,
                                (juce::Component*) &muteButton, (juce::Component*) &soloButton,
                                (juce::Component*) &recButton, (juce::Component*) &volumeCaption,
                                (juce::Component*) &volumeSlider, (juce::Component*) &panCaption,
                                (juce::Component*) &panSlider, (juce::Component*) &settingsButton,
                                (juce::Component*) &captureIconButton, (juce::Component*) &removeIconButton })
        addAndMakeVisible (c);

    setSize (panelWidth, panelHeight);
}

StageChannelPanel::~StageChannelPanel() = default;

void StageChannelPanel::showChannelName()
{
    if (auto* ch = channel.get())
        nameLabel.setText (ch->name, juce::dontSendNotification);
}

void StageChannelPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xf0202430));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 8.0f, 1.0f);
}

void StageChannelPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    // With the 320-pixel panel, a is 296 after the 12-pixel margins.
    const int a = area.getWidth();

    auto row = area.removeFromTop (24);
    closeButton.setBounds (row.removeFromRight (24));
    row.removeFromLeft (24);
    nameLabel.setBounds (row);

    area.removeFromTop (8);
    row = area.removeFromTop (30);
    // Three buttons and two 6-pixel gaps share the row: (296 - 12) / 3 = 94 each for mute and
    // solo, and rec takes the rest, 96.
    const int third = juce::jmax (0, (a - 12) / 3);
    muteButton.setBounds (row.removeFromLeft (third));
    row.removeFromLeft (6);
    soloButton.setBounds (row.removeFromLeft (third));
    row.removeFromLeft (6);
    recButton.setBounds (row);

    area.removeFromTop (10);
    row = area.removeFromTop (26);
    volumeCaption.setBounds (row.removeFromLeft (36));
    volumeSlider.setBounds (row);

    area.removeFromTop (6);
    row = area.removeFromTop (26);
    panCaption.setBounds (row.removeFromLeft (36));
    panSlider.setBounds (row);

    area.removeFromTop (10);
    settingsButton.setBounds (area.removeFromTop (30));

    area.removeFromTop (8);
    row = area.removeFromTop (28);
    // Two buttons around an 8-pixel gap: (296 - 8) / 2 = 144 for capture, and the rest, also 144,
    // for remove.
    captureIconButton.setBounds (row.removeFromLeft (juce::jmax (0, (a - 8) / 2)));
    row.removeFromLeft (8);
    removeIconButton.setBounds (row);
}

//==============================================================================
void StageChannelPanel::onNameChanged()
{
    auto* ch = channel.get();
    if (ch == nullptr)
        return;

    const auto text = nameLabel.getText().trim();
    // The name is compared after trimming, so "  Bass " for a channel named "Bass" counts as
    // unchanged.
    if (text.isNotEmpty() && text != ch->name)
    {
        // The stage view renames the channel and relabels the panel.
        if (onRename)
            onRename (text);
        // The label keeps the typed text; showChannelName later shows the name the channel
        // actually has.
        return;
    }
    // Empty or unchanged text is replaced by the channel's name, which undoes the edit.
    nameLabel.setText (ch->name, juce::dontSendNotification);
}

void StageChannelPanel::onMuteToggled()
{
    auto* ch = channel.get();
    if (ch == nullptr)
        return;
    ch->mute = muteButton.getToggleState();
    // The channel's own update runs after the flag is written, so it reads the new value.
    ch->updateMuteState();
    engine.scheduleSave();
    engine.sendChangeMessage();
}

void StageChannelPanel::onSoloToggled()
{
    auto* ch = channel.get();
    if (ch == nullptr)
        return;
    // Solo is not part of the session file: no save.
    ch->solo = soloButton.getToggleState();
    // The engine works out solo states across all channels, because one channel's solo affects the
    // others.
    engine.updateSoloStates();
    engine.sendChangeMessage();
}

void StageChannelPanel::onRecToggled()
{
    auto* ch = channel.get();
    if (ch == nullptr)
        return;
    ch->arm = recButton.getToggleState();
    engine.scheduleSave();
    engine.sendChangeMessage();
}

void StageChannelPanel::onVolumeChanged()
{
    auto* ch = channel.get();
    if (ch == nullptr)
        return;
    if (ch->strip != nullptr)
        ch->strip->gain.store (decibelsToGain (volumeSlider.getValue()));
    engine.scheduleSave();
}

void StageChannelPanel::onPanChanged()
{
    auto* ch = channel.get();
    if (ch == nullptr)
        return;
    if (ch->strip != nullptr)
        ch->strip->pan.store (juce::jlimit (-1.0f, 1.0f, (float) panSlider.getValue()));
    engine.scheduleSave();
    engine.sendChangeMessage();
}
