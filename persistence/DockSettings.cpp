/*
 * Reads and writes the two dock settings files through the textfile helpers. A read takes the file
 * as a finite number, cuts it to an int with savedInteger and then maps it: non-zero to 1 for
 * docking, or limited to 0 ... maxOverlap for the overlap. A write stores the already-mapped
 * integer as text.
 */
#include "persistence/DockSettings.h"

#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"

#include <limits>

namespace dockSettings
{
    namespace
    {
        juce::File dockFile()    { return getAppDataFile ("dock.txt"); }
        juce::File overlapFile() { return getAppDataFile ("dock_overlap.txt"); }

        // The integer part of a saved number; values beyond int clamp.
        int savedInteger (double value)
        {
            // The range is checked before the cast because converting a double outside int's range
            // to int is undefined; the cast itself truncates toward zero, so 3.9 gives 3 and -0.7
            // gives 0.
            if (value >= (double) std::numeric_limits<int>::max())
                return std::numeric_limits<int>::max();
            if (value <= (double) std::numeric_limits<int>::min())
                return std::numeric_limits<int>::min();
            return (int) value;
        }
    }

    int readDockEnabled()
    {
        double value = 0;
        if (! textfile::readFiniteNumber (dockFile(), value))
            return 1;
        // Example: 0.5 truncates to 0 and turns docking off, while -2 turns it on.
        return savedInteger (value) != 0 ? 1 : 0;
    }

    bool writeDockEnabled (bool dock)
    {
        return textfile::writeAtomically (dockFile(), dock ? "1" : "0");
    }

    int readOverlap()
    {
        double value = 0;
        if (! textfile::readFiniteNumber (overlapFile(), value))
            return 0;
        // Example: 1e12 clamps to int's maximum and then to 24; -5 gives 0.
        return juce::jlimit (0, maxOverlap, savedInteger (value));
    }

    bool writeOverlap (int pixels)
    {
        return textfile::writeAtomically (overlapFile(), juce::String (juce::jlimit (0, maxOverlap, pixels)));
    }

    juce::StringArray modeNames()
    {
        return { juce::String::fromUTF8 ("くっつけない"),
                 juce::String::fromUTF8 ("SYNCROOM の左に（高さを合わせる）") };
    }
}
