#include "stage/StageSettings.h"

#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"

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
            const int tab = line.indexOfChar ('\t');
            if (tab <= 0)
                continue;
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
        for (const auto& [name, y] : positions)
            text << name << '\t' << formatDecimals (y, 4) << '\n';
        return text;
    }

    juce::StringArray parseHidden (const juce::String& text)
    {
        auto names = juce::StringArray::fromTokens (text, "\r\n", {});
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
        const long long value = std::strtoll (text.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit (0LL, 3LL, value);
    }

    bool parseSwitch (const juce::String& text)
    {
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
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        if (! format.writeImageToStream (image, png))
            return false;
        return textfile::writeAtomically (getStageBackgroundImageFile(), png.getMemoryBlock());
    }

    juce::Image loadBackgroundImage()
    {
        const auto file = getStageBackgroundImageFile();
        if (file == juce::File() || ! file.existsAsFile())
            return {};
        return juce::ImageFileFormat::loadFrom (file);
    }
}
