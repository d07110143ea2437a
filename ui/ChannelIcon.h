#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CaptureOverlay;

// The round picture of a channel: the icon store's picture for the channel's
// name, or a "+" placeholder. A click captures a new picture from the screen,
// a right click offers capture and clear. The icon knows its channel only by
// the name that `getName` returns, so it follows renames. Message thread only.
class ChannelIcon : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    enum MenuItem
    {
        capture = 1,
        clear = 2
    };

    ChannelIcon();
    // Deletes a capture still open; it then ends without a result.
    ~ChannelIcon() override;

    // The icon key (the channel's name); unset = the icon does nothing and
    // shows the placeholder.
    std::function<juce::String()> getName;
    // After an icon was captured or cleared.
    std::function<void()> onImageChanged;
    // Light colours, for the session rows.
    bool lightStyle = false;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Opens a capture overlay in icon mode for the current name, replacing one
    // still open; nothing when the name is empty.
    void startCapture();
    // The right-click menu for the current name: capture, and clear when the
    // store holds a picture for it.
    juce::PopupMenu createMenu() const;
    void onMenuResult (int itemId);
    // Files the result under `channelName`, the name taken when the capture
    // began; a null image changes nothing. Ends the capture either way.
    void onCaptureFinished (const juce::String& channelName, const juce::Image& image);

    // The capture in progress, or null.
    CaptureOverlay* getCaptureOverlay() const noexcept   { return captureOverlay.get(); }

private:
    std::unique_ptr<CaptureOverlay> captureOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelIcon)
};
