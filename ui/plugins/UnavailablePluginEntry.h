#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A plug-in of a channel's chain that the engine keeps but cannot load on this
// machine (MixerChannel::unavailablePlugins), drawn in its place among the
// slots: a warning mark where a slot has its power toggle, the name, the mark
// "使用不可" at the right, and below them the reason in as many lines as it
// needs (at most maxReasonLines; the tooltip holds all of it). It has no
// editor, no bypass and no grip: nothing of it runs and it cannot be moved. A
// click is reported through onClick; the builder offers the removal.
//
// Message thread only.
class UnavailablePluginEntry : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    // `keptIdentity` names the kept plug-in for as long as the engine keeps it
    // (its element), so that a late menu result finds the right one although
    // the chain changed in between.
    UnavailablePluginEntry (const void* keptIdentity, const juce::String& name, const juce::String& whyUnavailable);
    ~UnavailablePluginEntry() override;

    std::function<void()> onClick;

    const void* kept = nullptr;
    juce::String pluginName;
    juce::String reason;

    static constexpr int chipHeight = 28;
    static constexpr int reasonLineHeight = 15;
    static constexpr int maxReasonLines = 3;

    // The mark shown after the name.
    static juce::String markText();

    // The height that shows the name row and the reason's lines at `width`.
    int getHeightForWidth (int width) const;

    // The reason's lines as drawn at `width` (the last one cut with an ellipsis
    // when the reason needs more than maxReasonLines).
    juce::StringArray getReasonLines (int width) const;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    static juce::Font reasonFont();
    static int textLeft() { return 31; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnavailablePluginEntry)
};
