#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// The stage's settings files in the application-data folder and how their
// text reads and writes. The stage files use LF line ends (the other settings
// files use CR LF); band files carry the name, position, size and hidden files
// byte for byte. Reading never fails loudly: a missing, empty or unusable
// value leaves the caller's current value in force. Non-finite numbers
// ("nan", "inf", overflow) count as missing, so no geometry ever sees NaN.
namespace stagesettings
{
    // Channel name -> vertical stage position, in juce::String order.
    using Positions = std::map<juce::String, float>;

    juce::File getStageNameFile();             // "stage_name.txt"
    juce::File getStagePositionsFile();        // "stage_pos.txt"
    juce::File getStageSizeFile();             // "stage_size.txt"
    juce::File getStageHiddenFile();           // "stage_hidden.txt"
    juce::File getStageBackgroundFile();       // "stage_bg.txt"
    juce::File getStageBackgroundImageFile();  // "stage_bg.png"
    juce::File getStageTopFile();              // "stage_top.txt"
    juce::File getStageDepthFile();            // "stage_depth.txt"
    juce::File getStageOpacityFile();          // "stage_opacity.txt"

    // The whole text trimmed; empty for an empty path, a missing file or a folder.
    juce::String loadTextFile (const juce::File& file);
    // UTF-8 without byte-order mark, LF line ends, through a temporary file
    // that replaces the target once complete.
    bool writeTextFile (const juce::File& file, const juce::String& text);

    // One "name<TAB>position" a line (CR LF, LF or CR); the key is the text up
    // to the first tab, which must not be the first character; a later line
    // of the same name wins. Positions are not clamped.
    Positions parsePositions (const juce::String& text);
    // Every entry in key order, four decimals, each line ending in LF.
    juce::String formatPositions (const Positions& positions);

    // One name a line; blank lines dropped, names otherwise kept as they are.
    juce::StringArray parseHidden (const juce::String& text);
    juce::String formatHidden (const juce::StringArray& names);

    // A number clamped to lo..hi; `current` when the text is empty or not finite.
    float parseClampedNumber (const juce::String& text, float current, float lo, float hi);
    // The icon size factor, 0.5..2.
    float parseIconSize (const juce::String& text, float current);
    // The icon opacity, 0..1.
    float parseOpacity (const juce::String& text, float current);
    // The leading integer (0 when none), clamped to the four modes 0..3.
    int parseBackgroundMode (const juce::String& text);
    // "1" is on; anything else off.
    bool parseSwitch (const juce::String& text);

    juce::String formatDecimals (double value, int decimals);

    // Encodes the picture as PNG and replaces "stage_bg.png" with it only when
    // the whole file was written; a failure keeps the previous picture.
    bool writeBackgroundImage (const juce::Image& image);
    // The largest area, in physical pixels, that the stage can be shown at:
    // the biggest display's (3840 x 2160 when no display is known).
    juce::Point<int> largestStageArea();
    // The stored picture, kept at the size it can be shown at, or a null
    // image when the file is missing or was refused.
    juce::Image loadBackgroundImage();
    // The same from `file` for a stage of at most `area`; any thread (the
    // stage view reads the picture on the picture loader's thread).
    juce::Image loadBackgroundImage (const juce::File& file, juce::Point<int> area);
}
