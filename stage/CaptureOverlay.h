#pragma once

#include "platform/ScreenGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A full-screen, always-on-top window that shows one still grab of the whole
// desktop under a dark veil and lets the user cut out a square icon or a 16:9
// background around the mouse. A left click delivers the piece, any other
// button or Escape delivers a null image.
//
// The result reaches `onResult` on the message thread, after the event that
// ended the capture has returned, exactly once, and only while the overlay
// still exists: an overlay deleted before its result was delivered delivers
// nothing. The owner keeps the overlay in an owned pointer and may delete it
// inside `onResult`.
class CaptureOverlay : public juce::Component
{
public:
    enum Mode
    {
        icon = 0,         // square piece, circular frame
        background = 1    // 16:9 piece, rectangular frame
    };

    // Grabs the screen (with `grab`, or the platform's grab when it is empty),
    // then covers every display and takes the keyboard focus. Any mode other
    // than 1 is the icon mode.
    explicit CaptureOverlay (int mode, platform::ScreenGrab grab = {});
    ~CaptureOverlay() override;

    // The cropped picture, or a null image when the capture was cancelled or
    // produced nothing.
    std::function<void (const juce::Image&)> onResult;

    // The piece of `screen` under a selection of `halfSize` (overlay units)
    // around `at`, for an overlay of `overlaySize` covering the whole grab:
    // the grab's physical pixels, clipped to the grab; null when nothing of
    // the selection lies on the grab, the grab is null or the overlay has no
    // size. The piece is an independent copy.
    static juce::Image cropSelection (const juce::Image& screen, juce::Point<float> overlaySize,
                                      juce::Point<float> at, float halfSize, int mode);

    const juce::Image& getScreenImage() const noexcept   { return screenImage; }
    juce::Point<float> getPointer() const noexcept       { return pointer; }
    float getHalfSize() const noexcept                   { return halfSize; }
    int getMode() const noexcept                         { return mode; }
    bool isFinished() const noexcept                     { return finished; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void finish (const juce::Image& result);

    juce::Image screenImage;                    // null when the grab failed
    juce::Point<float> pointer { 120.0f, 120.0f };  // centre of the selection, overlay units
    float halfSize = 48.0f;                     // radius (icon) or half-width (background), overlay units
    int mode = icon;
    bool finished = false;                      // the result has been posted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptureOverlay)
};
