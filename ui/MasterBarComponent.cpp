/*
 * Shows the master strip's level meter, gain fader and mute button. Moving the fader or toggling
 * mute writes the atomic gain or mute flag on engine.masterStrip and schedules a save. refresh
 * reads both values back into the controls without notification, so the writes cannot loop. It
 * runs once at construction and then on every timer tick. Every access checks for a null master
 * strip first.
 */
#include "ui/MasterBarComponent.h"

#include "dsp/ChannelStripProcessor.h"
#include "ui/MixEntry.h"

namespace
{
    // Used both as the bar's fill and as the meter's backdrop, so the meter blends into the bar.
    const juce::Colour barColour (0xff20242c);
}

MasterBarComponent::MasterBarComponent (AudioEngine& audioEngine)
    : engine (audioEngine)
{
    titleLabel.setText ("MAIN OUT", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff3a2f5a));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    // The meter polls the strip's peak atomics; with no master strip it reads 0.
    meter.getLevelLeft = [this] { return engine.masterStrip != nullptr ? engine.masterStrip->peakL.load() : 0.0f; };
    meter.getLevelRight = [this] { return engine.masterStrip != nullptr ? engine.masterStrip->peakR.load() : 0.0f; };
    meter.setBackdrop (barColour);
    addAndMakeVisible (meter);

    fader.setSliderStyle (juce::Slider::LinearHorizontal);
    fader.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 22);
    fader.textFromValueFunction = [] (double db) { return faderTextFromValue (db); };
    fader.valueFromTextFunction = [] (const juce::String& text) { return faderValueFromText (text); };
    // The fader works in dB, from -60 to 12 in 0.1 dB steps; the text functions above show and
    // read that value.
    fader.setRange (mixentry::minDb, mixentry::maxDb, 0.1);
    // Puts -8 dB at the middle of the travel instead of the linear midpoint of -24, which gives
    // the upper range more room.
    fader.setSkewFactorFromMidPoint (-8.0);
    fader.onValueChange = [this] { onFaderChanged(); };
    addAndMakeVisible (fader);

    muteButton.setClickingTogglesState (true);
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd23b3b));
    muteButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    muteButton.onClick = [this] { onMuteToggled(); };
    addAndMakeVisible (muteButton);

    // Brings the controls into line with the strip before the first timer tick.
    refresh();
}

MasterBarComponent::~MasterBarComponent()
{
    // Stops the Timer base, so no callback reaches a half-destroyed bar.
    stopTimer();
}

void MasterBarComponent::refresh()
{
    auto* master = engine.masterStrip;
    // With no master strip the button shows as not muted.
    muteButton.setToggleState (master != nullptr && master->mute.load(), juce::dontSendNotification);

    // The text box being typed into has the keyboard focus.
    const bool editing = fader.isMouseButtonDown() || fader.hasKeyboardFocus (true);
    // While the fader is held or typed into, it is not overwritten, so the read-back does not
    // fight the edit; with no master strip it shows 0 dB.
    if (! editing)
        fader.setValue (master != nullptr ? mixentry::dbFromGain (master->gain.load()) : 0.0,
                        juce::dontSendNotification);
}

void MasterBarComponent::timerCallback()
{
    refresh();
}

void MasterBarComponent::onFaderChanged()
{
    if (auto* master = engine.masterStrip)
        master->gain.store (mixentry::gainFromDb (fader.getValue()));
    // A save is scheduled even when there is no master strip.
    engine.scheduleSave();
}

void MasterBarComponent::onMuteToggled()
{
    if (auto* master = engine.masterStrip)
        master->mute.store (muteButton.getToggleState());
    engine.scheduleSave();
}

juce::String MasterBarComponent::faderTextFromValue (double db)
{
    return mixentry::faderText (db);
}

double MasterBarComponent::faderValueFromText (const juce::String& text)
{
    return mixentry::levelFromText (text);
}

void MasterBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (barColour);
    g.setColour (juce::Colour (0xff3a2f5a));
    // A 2-pixel accent line along the top, or less on a shorter bar.
    g.fillRect (0, 0, getWidth(), juce::jmin (2, getHeight()));
}

void MasterBarComponent::resized()
{
    auto r = getLocalBounds().reduced (8);
    // Centres the 28-pixel row inside the 8-pixel margin; for a height of 60, r is 44 high and y =
    // 8 + 8 = 16.
    const int y = 8 + (r.getHeight() - 28) / 2;
    titleLabel.setBounds (r.getX(), y, 110, 28);
    r.removeFromLeft (110 + 12);
    muteButton.setBounds (r.getRight() - 64, y, 64, 28);
    r.removeFromRight (64 + 12);
    // Between the label and the button, the meter takes the top 16 pixels; after a 3-pixel gap the
    // fader takes the rest, less 2 at the bottom.
    meter.setBounds (r.removeFromTop (16));
    r.removeFromTop (3);
    fader.setBounds (r.withTrimmedBottom (2));
}
