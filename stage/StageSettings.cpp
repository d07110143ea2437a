/*
 * Maps each stage setting to a file in the application-data folder and converts between that
 * file's text and the values the stage view uses. The text readers fall back to an empty result,
 * the caller's current value or a clamped number rather than failing. Writers go through
 * textfile::writeAtomically. The background picture is encoded to PNG in memory before it is
 * written, and it is read back through picturefile::readOrReport, shrunk while it decodes to the
 * size that still covers the largest display.
 */
#include "stage/StageSettings.h"

#include "persistence/AppDataPaths.h"
#include "persistence/PictureFiles.h"
#include "persistence/TextFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace stagesettings
{
    juce::File getStageNameFile()            { return getAppDataFile ("stage_name.txt"); }
    juce::File getStagePositionsFile()       { return getAppDataFile ("stage_pos.txt"); }
    juce::File getStageSizeFile()            { return getAppDataFile ("stage_size.txt"); }
    juce::File getStageHiddenFile()          { return getAppDataFile ("stage_hidden.txt"); }
    juce::File getStageBackgroundFile()      { return getAppDataFile ("stage_bg.txt"); }
    juce::File getStageBackgroundImageFile() { return getAppDataFile ("stage_bg.png"); }
    juce::File getStageTopFile()             { return getAppDataFile ("stage_top.txt"); }
    juce::File getStageDepthFile()           { return getAppDataFile ("stage_depth.txt"); }
    juce::File getStageOpacityFile()         { return getAppDataFile ("stage_opacity.txt"); }

    juce::String loadTextFile (const juce::File& file)
    {
        // An empty path is refused before any read is attempted.
        if (file == juce::File())
            return {};
        return textfile::readTrimmedOr (file, {});
    }

    bool writeTextFile (const juce::File& file, const juce::String& text)
    {
        return textfile::writeAtomically (file, text, textfile::LineEnds::lf);
    }

    Positions parsePositions (const juce::String& text)
    {
        Positions positions;
        juce::StringArray lines;
        lines.addLines (text);   // splits at CR LF, LF and CR
        for (const auto& line : lines)
        {
            // A line with no tab gives -1 and one starting with a tab gives 0; both are skipped,
            // so no key is ever empty.
            const int tab = line.indexOfChar ('\t');
            if (tab <= 0)
                continue;
            // Example: "Vox<TAB>0.25" stores 0.25 under "Vox". The name keeps any spaces it has,
            // and a repeated name overwrites the earlier value through operator[].
            const double value = line.substring (tab + 1).getDoubleValue();
            if (! std::isfinite (value))
                continue;
            positions[line.substring (0, tab)] = (float) value;
        }
        return positions;
    }

    juce::String formatPositions (const Positions& positions)
    {
        juce::String text;
        // The map iterates in key order, so the written file is sorted by name whatever order the
        // discs were dragged in.
        for (const auto& [name, y] : positions)
            text << name << '\t' << formatDecimals (y, 4) << '\n';
        return text;
    }

    juce::StringArray parseHidden (const juce::String& text)
    {
        // Breaking on either CR or LF turns a CR LF pair into an empty token between them; the
        // loop below drops it.
        auto names = juce::StringArray::fromTokens (text, "\r\n", {});
        // The loop runs backwards, so removing an entry never skips the next one.
        for (int i = names.size(); --i >= 0;)
            if (names[i].trim().isEmpty())
                names.remove (i);
        return names;
    }

    juce::String formatHidden (const juce::StringArray& names)
    {
        return names.joinIntoString ("\n");
    }

    float parseClampedNumber (const juce::String& text, float current, float lo, float hi)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return current;
        const double value = trimmed.getDoubleValue();
        if (! std::isfinite (value))
            return current;
        // Clamped as a double before narrowing, so a huge value becomes hi rather than an
        // overflowed float. Example: "3" for the icon size gives 2.
        return (float) juce::jlimit ((double) lo, (double) hi, value);
    }

    float parseIconSize (const juce::String& text, float current)
    {
        return parseClampedNumber (text, current, 0.5f, 2.0f);
    }

    float parseOpacity (const juce::String& text, float current)
    {
        return parseClampedNumber (text, current, 0.0f, 1.0f);
    }

    int parseBackgroundMode (const juce::String& text)
    {
        // strtoll rather than atol: the same leading-integer reading, without
        // undefined behaviour on a number too long for a long.
        errno = 0;
        // Examples: "2" gives 2, "2x" gives 2, "7" gives 3, "-1" gives 0, and text with no leading
        // digits gives 0.
        const long long value = std::strtoll (text.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit (0LL, 3LL, value);
    }

    bool parseSwitch (const juce::String& text)
    {
        // Only an exact "1" after trimming counts as on; "true" or "01" is off.
        return text.trim() == "1";
    }

    juce::String formatDecimals (double value, int decimals)
    {
        return juce::String (value, decimals);
    }

    bool writeBackgroundImage (const juce::Image& image)
    {
        if (! image.isValid())
            return false;
        // Encoding happens in memory first, so a failed encode never touches the stored file.
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        if (! format.writeImageToStream (image, png))
            return false;
        return textfile::writeAtomically (getStageBackgroundImageFile(), png.getMemoryBlock());
    }

    juce::Point<int> largestStageArea()
    {
        juce::Point<int> largest;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        {
            // Logical size times scale gives physical pixels: a 1920 x 1080 display at scale 2
            // counts as 3840 x 2160. Width and height are maximised separately, so they may come
            // from different displays.
            const auto w = juce::roundToInt (display.totalArea.getWidth() * display.scale);
            const auto h = juce::roundToInt (display.totalArea.getHeight() * display.scale);
            largest = { juce::jmax (largest.x, w), juce::jmax (largest.y, h) };
        }
        if (largest.x <= 0 || largest.y <= 0)
            largest = { 3840, 2160 };
        return largest;
    }

    namespace
    {
        // The least size, aspect kept, at which a picture still covers `area`;
        // its own size when it does not exceed that.
        juce::Point<int> coverSize (int width, int height, juce::Point<int> area)
        {
            if (area.x <= 0 || area.y <= 0 || width <= 0 || height <= 0)
                return { width, height };
            // The larger of the two ratios keeps the picture covering both sides. Example: 7680 x
            // 4320 into 3840 x 2160 gives 0.5 and so 3840 x 2160; 4000 x 1000 gives 2.16, which is
            // at least 1, so that picture keeps its own size.
            const double scale = juce::jmax ((double) area.x / width, (double) area.y / height);
            if (scale >= 1.0)
                return { width, height };
            // Rounding up keeps the scaled picture from falling a pixel short of the area.
            return { (int) std::ceil (width * scale), (int) std::ceil (height * scale) };
        }
    }

    juce::Image loadBackgroundImage()
    {
        // This form asks the desktop for the area; the stage view asks it on the message thread
        // itself and calls the two-argument form from the loader's thread.
        return loadBackgroundImage (getStageBackgroundImageFile(), largestStageArea());
    }

    juce::Image loadBackgroundImage (const juce::File& file, juce::Point<int> area)
    {
        // Through the one picture reader: a damaged, oversized or
        // non-regular "stage_bg.png" counts as no picture (and is reported
        // once); a pipe in its place never holds the start.
        // Averaged down while it is decoded: a large picture is never held whole.
        return picturefile::readOrReport (file, [area] (int width, int height) { return coverSize (width, height, area); });
    }
}
