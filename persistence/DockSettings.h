#pragma once

#include <juce_core/juce_core.h>

// The SYNCROOM dock's two choices in the application-data folder, read by the
// dock and shown by the settings page: "dock.txt" ("1" to dock beside
// SYNCROOM, "0" not to) and "dock_overlap.txt" (the pixels by which SYNCROOM
// overlaps the main window, 0 to 24). Each holds one integer; a missing file,
// or a folder in its place, gives the default. A write replaces the file whole
// and reports failure; a failed write keeps the previous file.
namespace dockSettings
{
    constexpr int maxOverlap = 24;

    // 1 or 0; 1 when there is no file, 0 for a file without a number.
    int readDockEnabled();
    bool writeDockEnabled (bool dock);

    // Limited to 0 ... maxOverlap; 0 when there is no file.
    int readOverlap();
    // Writes the overlap limited to 0 ... maxOverlap.
    bool writeOverlap (int pixels);

    // The docking modes as the settings page lists them, index = the value in
    // "dock.txt".
    juce::StringArray modeNames();
}
