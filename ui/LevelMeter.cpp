#include "ui/LevelMeter.h"

#include "dsp/ChannelStripProcessor.h"
#include "engine/MixerChannel.h"

namespace
{
    constexpr int tickMs = 33;
    constexpr float decayPerTick = 0.82f;
    constexpr float silence = 0.0008f;   // a shown level below this snaps to 0

    float fall (float shown, float source) noexcept
    {
        const float next = source > shown ? source : shown * decayPerTick;
        return next < silence ? 0.0f : next;
    }

    float read (const std::function<float()>& source)
    {
        return source ? source() : 0.0f;
    }
}

LevelMeter::LevelMeter()
{
    startTimer (tickMs);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::setSourceChannel (MixerChannel* channel)
{
    if (channel == nullptr)
    {
        getLevelLeft = nullptr;
        getLevelRight = nullptr;
        return;
    }

    const juce::WeakReference<MixerChannel> weak (channel);
    auto peakOf = [weak] (bool right)
    {
        return [weak, right]() -> float
        {
            auto* c = weak.get();
            if (c == nullptr || c->strip == nullptr)
                return 0.0f;
            return (right ? c->strip->peakR : c->strip->peakL).load (std::memory_order_relaxed);
        };
    };
    getLevelLeft = peakOf (false);
    getLevelRight = peakOf (true);
}

void LevelMeter::timerCallback()
{
    levelLeft = fall (levelLeft, read (getLevelLeft));
    levelRight = fall (levelRight, read (getLevelRight));

    if (levelLeft == paintedLeft && levelRight == paintedRight)
        return;

    paintedLeft = levelLeft;
    paintedRight = levelRight;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const float hb = ((float) getHeight() - 2.0f) / 2.0f;
    const float barHeight = juce::jmax (hb, 0.0f);
    const juce::Rectangle<float> upper (0.0f, 0.0f, width, barHeight);
    const juce::Rectangle<float> lower (0.0f, hb + 2.0f, width, barHeight);

    g.setColour (juce::Colour (0x80000000));
    g.fillRoundedRectangle (upper, 2.0f);
    g.fillRoundedRectangle (lower, 2.0f);

    drawMeterBar (g, upper, levelLeft);
    drawMeterBar (g, lower, levelRight);
}

void LevelMeter::drawMeterBar (juce::Graphics& g, juce::Rectangle<float> bar, float level) const
{
    if (level < 0.0f)
        return;
    const float fill = juce::jmin (level, 1.0f);
    if (fill <= 0.001f)
        return;

    // By the level before clamping: anything at or above 0.99 is clipping.
    const auto colour = level >= 0.99f ? juce::Colour (0xffff0000)
                      : level >= 0.8f  ? juce::Colour (0xffffff00)
                                       : juce::Colour (0xff39d353);
    g.setColour (colour);
    g.fillRoundedRectangle (bar.withWidth (fill * bar.getWidth()), 1.5f);
}
