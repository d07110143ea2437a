/*
 * Draws the plug-in scan overlay and advances the engine's scan from the overlay's own timer. Each
 * tick hands runPluginScanTick a step that scans the next plug-in and stores the reported progress
 * and file name, then repaints. Once the step reports that nothing remains, the tick stops the
 * timer, finishes the scan on the engine, pins progress at 1 and sets finished, which changes the
 * title, and posts onFinished. paint only reads progress, finished and currentFile, which the tick
 * writes.
 */
#include "ui/ScanOverlay.h"

#include "persistence/PluginLibrary.h"

MainComponent::ScanOverlay::ScanOverlay (AudioEngine& engineToScan)
    : engine (&engineToScan)
{
}

// Only the members go: the engine's scanner belongs to the engine.
MainComponent::ScanOverlay::~ScanOverlay() = default;

void MainComponent::ScanOverlay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int cx = w / 2;
    // The block's top sits 60 px above the centre; title, percentage, bar and file name follow at
    // offsets 0, 44, 74 and 100.
    const int y0 = h / 2 - 60;

    g.fillAll (juce::Colour (0xff1b1e24));

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (finished ? juce::String::fromUTF8 ("セットアップ中…")
                         : juce::String::fromUTF8 ("VST を読み込んでいます…"),
                0, y0, w, 34, juce::Justification::centred, true);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 217));
    g.setFont (juce::Font (16.0f));
    g.drawText (juce::String ((int) (progress * 100.0f)) + "%",
                0, y0 + 44, w, 24, juce::Justification::centred, false);

    // The bar is at most 420 px wide and otherwise keeps 60 px margins: an 800 px window gives
    // 420, a 500 px window gives 380.
    const int barWidth = juce::jmin (w - 120, 420);
    const float barX = (float) (cx - barWidth / 2);
    const float barY = (float) (y0 + 74);
    g.setColour (juce::Colour (0xff3a3f4b));
    g.fillRoundedRectangle (barX, barY, (float) barWidth, 12.0f, 6.0f);

    // Progress is clamped before scaling: 0.5 on a 420 px bar fills 210 px.
    const int fill = juce::jmax (0, (int) ((float) barWidth * juce::jlimit (0.0f, 1.0f, progress)));
    g.setColour (juce::Colour (0xff37d0a6));
    g.fillRoundedRectangle (barX, barY, (float) fill, 12.0f, 6.0f);

    g.setColour (juce::Colours::lightgrey);
    g.setFont (juce::Font (14.0f));
    g.drawText (currentFile, 20, y0 + 100, w - 40, 22, juce::Justification::centred, true);
}

void MainComponent::ScanOverlay::timerCallback()
{
    const bool more = runPluginScanTick ([this]
    {
        juce::String name;
        float p = 0.0f;
        // The engine fills name and p through the references and returns whether plug-ins are
        // left.
        const bool remaining = engine->scanNextPlugin (name, p);
        progress = p;
        // An empty name keeps the last file on screen.
        if (name.isNotEmpty())
            currentFile = name;
        return remaining;
    }, 50.0);

    repaint();
    if (more)
        return;

    // The timer stops before the scan is finished, so no further tick calls into the finished
    // scanner.
    stopTimer();
    engine->finishPluginScan();
    progress = 1.0f;
    finished = true;
    repaint();

    if (onFinished)
        juce::MessageManager::callAsync (onFinished);
}
