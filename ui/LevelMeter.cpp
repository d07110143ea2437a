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

    // How a bar at this level looks: its drawn share of the bar's width (0 =
    // nothing drawn) and its colour, by the level before clamping.
    struct BarLook
    {
        float fill = 0.0f;
        juce::uint32 colour = 0;
    };

    BarLook lookOf (float level) noexcept
    {
        const float fill = juce::jmin (level, 1.0f);
        if (level < 0.0f || fill <= 0.001f)
            return {};
        return { fill, level >= 0.99f ? 0xffff0000u : level >= 0.8f ? 0xffffff00u : 0xff39d353u };
    }

    constexpr float barCorner = 1.5f;
}

// The one timer of all showing meters; it runs while any meter is on it.
struct LevelMeter::Clock : private juce::Timer
{
    static std::shared_ptr<Clock> get()
    {
        static std::weak_ptr<Clock> shared;   // message thread only
        auto clock = shared.lock();
        if (clock == nullptr)
        {
            clock = std::make_shared<Clock>();
            shared = clock;
        }
        return clock;
    }

    ~Clock() override { stopTimer(); }

    void add (LevelMeter& meter)
    {
        meters.addIfNotAlreadyThere (&meter);
        if (! isTimerRunning())
            startTimer (tickMs);
    }

    void remove (LevelMeter& meter)
    {
        meters.removeFirstMatchingValue (&meter);
        if (meters.isEmpty())
            stopTimer();
    }

    void timerCallback() override
    {
        // A tick may hide or delete meters (a repaint does not, but a source
        // may): each is looked up again before its tick.
        const auto now = meters;
        for (auto* meter : now)
            if (meters.contains (meter))
                meter->timerCallback();
    }

    juce::Array<LevelMeter*> meters;
};

LevelMeter::LevelMeter()
    : clock (Clock::get()),
      ticking (*this, [this] (bool run)
               {
                   if (run)
                   {
                       clock->add (*this);
                       timerCallback();
                   }
                   else
                   {
                       clock->remove (*this);
                   }
               })
{
}

LevelMeter::~LevelMeter()
{
    clock->remove (*this);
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

void LevelMeter::setBackdrop (juce::Colour opaqueColour)
{
    jassert (opaqueColour.isOpaque());
    backdrop = opaqueColour;
    setOpaque (opaqueColour.isOpaque());
    repaint();
}

void LevelMeter::timerCallback()
{
    levelLeft = fall (levelLeft, read (getLevelLeft));
    levelRight = fall (levelRight, read (getLevelRight));

    if (levelLeft == paintedLeft && levelRight == paintedRight)
        return;

    // The first tick draws the whole meter; later ones only what moved, bar
    // by bar.
    if (paintedLeft < 0.0f || paintedRight < 0.0f)
        repaint();
    else
        for (const auto& changed : { changedArea (upperBar(), paintedLeft, levelLeft),
                                     changedArea (lowerBar(), paintedRight, levelRight) })
            if (! changed.isEmpty())
                repaint (changed);
    paintedLeft = levelLeft;
    paintedRight = levelRight;
}

juce::Rectangle<float> LevelMeter::upperBar() const noexcept
{
    const float hb = ((float) getHeight() - 2.0f) / 2.0f;
    return { 0.0f, 0.0f, (float) getWidth(), juce::jmax (hb, 0.0f) };
}

juce::Rectangle<float> LevelMeter::lowerBar() const noexcept
{
    const float hb = ((float) getHeight() - 2.0f) / 2.0f;
    return { 0.0f, hb + 2.0f, (float) getWidth(), juce::jmax (hb, 0.0f) };
}

juce::Rectangle<int> LevelMeter::changedArea (juce::Rectangle<float> bar, float before, float after) const
{
    const auto a = lookOf (before), b = lookOf (after);
    if (a.colour == b.colour && a.fill == b.fill)
        return {};

    // A bar of one colour changes only around its moving right end (its
    // rounded corners and their anti-aliased edge); a narrow bar's corners
    // shrink with it, and a new colour repaints the whole bar.
    const float shorter = juce::jmin (a.fill, b.fill) * bar.getWidth();
    const float longer = juce::jmax (a.fill, b.fill) * bar.getWidth();
    const float margin = barCorner + 2.0f;
    const float from = (a.colour == b.colour && shorter > 2.0f * margin) ? shorter - margin : 0.0f;
    return juce::Rectangle<float>::leftTopRightBottom (bar.getX() + from, bar.getY(),
                                                       bar.getX() + longer + margin, bar.getBottom())
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto upper = upperBar(), lower = lowerBar();
    const auto drawTracks = [&upper, &lower] (juce::Graphics& tg)
    {
        tg.setColour (juce::Colour (0x80000000));
        tg.fillRoundedRectangle (upper, 2.0f);
        tg.fillRoundedRectangle (lower, 2.0f);
    };

    if (! isOpaque())
        drawTracks (g);
    else if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.fillAll (backdrop);
        drawTracks (g);
    }
    else
    {
        // The backdrop and the two empty tracks never change between
        // resizes: drawn once, then each repaint copies only its clip of them.
        if (tracks.getWidth() != getWidth() || tracks.getHeight() != getHeight() || tracksBackdrop != backdrop)
        {
            tracks = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), false);
            tracksBackdrop = backdrop;
            juce::Graphics tg (tracks);
            tg.fillAll (backdrop);
            drawTracks (tg);
        }
        g.drawImageAt (tracks, 0, 0);
    }

    drawMeterBar (g, upper, levelLeft);
    drawMeterBar (g, lower, levelRight);
}

void LevelMeter::drawMeterBar (juce::Graphics& g, juce::Rectangle<float> bar, float level) const
{
    // By the level before clamping: anything at or above 0.99 is clipping.
    const auto look = lookOf (level);
    if (look.fill <= 0.0f)
        return;
    g.setColour (juce::Colour (look.colour));
    g.fillRoundedRectangle (bar.withWidth (look.fill * bar.getWidth()), barCorner);
}
