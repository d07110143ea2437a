#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace clicks
{
    // Whether a release ends a drag rather than a click: the pointer moved away
    // from where it was pressed. The framework's own "dragged" flag is also set
    // by a press held for more than 300 ms, so a deliberate slow click, or one
    // whose release a busy machine delivers late, would do nothing.
    inline bool releaseEndsADrag (const juce::MouseEvent& e)
    {
        return e.mouseWasDraggedSinceMouseDown()
            && (e.source.hasMovedSignificantlySincePressed() || e.getDistanceFromDragStart() >= 4);
    }
}
