#include "ui/BandFiles.h"

#include <algorithm>

namespace bandfiles
{
    namespace
    {
        juce::int64 writeTimeMs (const juce::File& file)
        {
            return file.getLastModificationTime().toMilliseconds();
        }
    }

    bool isFileNewer (const juce::File& a, const juce::File& b)
    {
        return writeTimeMs (a) > writeTimeMs (b);
    }

    void sortBandFilesByTime (juce::Array<juce::File>& files)
    {
        std::stable_sort (files.begin(), files.end(), isFileNewer);
    }

    juce::Array<juce::File> findSavedBands (const juce::File& folder, int maxCount)
    {
        juce::Array<juce::File> bands;
        if (folder == juce::File() || ! folder.isDirectory())
            return bands;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (file.getFileName().endsWithIgnoreCase (".band"))
                bands.add (file);

        sortBandFilesByTime (bands);
        bands.removeRange (juce::jmax (0, maxCount), bands.size());
        return bands;
    }

    juce::File withBandExtension (const juce::File& chosen)
    {
        if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (".band"))
            return chosen;
        return chosen.getSiblingFile (chosen.getFileName() + ".band");
    }

    juce::String describeWriteTime (const juce::File& file)
    {
        return file.getLastModificationTime().formatted ("%Y/%m/%d %H:%M") + juce::String::fromUTF8 ("  更新");
    }
}
