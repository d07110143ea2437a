#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/RunWhileShowing.h"

#include <functional>
#include <memory>

class MixerChannel;

// Two peak bars, the first channel above the second, 1.0 = full scale. A
// higher level shows at once; otherwise the shown level falls by a factor of
// 0.82 per 33 ms tick and snaps to 0 below 0.0008. The meter repaints only
// when a shown level changed, so a silent meter stops repainting, and then
// only the part of its bars that changed. It ticks only while it is showing
// (a meter on a hidden page or a closed window does not), and every showing
// meter ticks on one shared 33 ms clock, so that many meters wake the program
// once per tick, not once each.
// Message thread only; the sources read atomics that the audio thread writes.
class LevelMeter : public juce::Component,
                   public juce::Timer
{
public:
    LevelMeter();
    ~LevelMeter() override;

    // The levels to show; an unset source reads 0.
    std::function<float()> getLevelLeft;
    std::function<float()> getLevelRight;

    // Sets both sources to the peaks of the channel's strip. The channel is
    // held weakly: once it is deleted the sources read 0, so a tick between a
    // channel's deletion and the rebuild of the views reads nothing freed.
    // Null clears both sources.
    void setSourceChannel (MixerChannel* channel);

    // The opaque colour that the owner paints behind the meter. The meter
    // then fills it itself and becomes opaque, so that its 30 repaints a
    // second draw nothing of the components beneath it; what shows is the
    // same. Without it the meter is transparent.
    void setBackdrop (juce::Colour opaqueColour);

    float getShownLeft() const noexcept    { return levelLeft; }
    float getShownRight() const noexcept   { return levelRight; }

    void paint (juce::Graphics&) override;
    // One tick (the shared clock calls it).
    void timerCallback() override;
    // Whether the meter is on the shared clock (it is showing).
    bool isTicking() const noexcept { return ticking.isRunning(); }

private:
    void drawMeterBar (juce::Graphics&, juce::Rectangle<float> bar, float level) const;
    // The bars' rectangles for the current size.
    juce::Rectangle<float> upperBar() const noexcept;
    juce::Rectangle<float> lowerBar() const noexcept;
    // The pixels of `bar` that differ between a bar drawn at `before` and at
    // `after`; empty when they look the same.
    juce::Rectangle<int> changedArea (juce::Rectangle<float> bar, float before, float after) const;

    juce::Colour backdrop;
    // The backdrop with the empty tracks, at the meter's size (opaque meters only).
    juce::Image tracks;
    juce::Colour tracksBackdrop;

    float levelLeft = 0.0f, levelRight = 0.0f;        // shown levels
    float paintedLeft = -1.0f, paintedRight = -1.0f;  // the levels at the last repaint

    struct Clock;
    std::shared_ptr<Clock> clock;
    RunWhileShowing ticking;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
