#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <utility>

// A plain X window of one colour at a fixed place, on a connection of its own,
// and the colour of the root window around it. The window is override-redirect,
// so it stands exactly where it was asked to with or without a window manager.
// Xlib's headers stay in the .cpp: their macros clash with GoogleTest's.
class PlainXWindow
{
public:
    PlainXWindow();   // throws when there is no display
    ~PlainXWindow();

    int depth() const;
    juce::Point<int> screenSize() const;

    void paintRoot (juce::Colour);
    void show (juce::Rectangle<int> area, juce::Colour);

    // Colours this screen shows exactly: any at depth 24 and above, channels of
    // 0 or 255 only below.
    std::pair<juce::Colour, juce::Colour> rootAndWindowColours() const;

    // Installs an Xlib error handler that ignores everything; returns the one
    // it replaced. restoreErrorHandler puts that back and tells whether the
    // handler it removed was still the one installed here.
    static void* installIgnoringErrorHandler();
    static bool restoreErrorHandler (void* previous);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
