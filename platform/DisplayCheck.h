#pragma once

#include <juce_core/juce_core.h>

// Whether the program has a graphical display to open its windows on. Without
// one the framework would run on and fail inside its first window, so the
// program asks before it makes any.
namespace platform
{
    // Empty when a display can be used; otherwise one line that says that the
    // program needs a graphical display and which one it could not use.
    juce::String describeMissingDisplay();
}
