/*
 * Finds, sorts, names and checks the user's band files. findSavedBands lists the files ending in
 * .band in one folder, orders them newest first by modification time through isFileNewer and keeps
 * at most maxCount of them. withBandExtension and problemWithBandName prepare a file picked in a
 * chooser: the first appends the extension, and the second returns an empty string when the name
 * is acceptable or a user-facing message saying why it is refused. describeWriteTime formats a
 * file's modification time for display.
 */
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
        // The comparison is strict, so files with equal times compare as not newer, and
        // stable_sort keeps them in the order they were found.
        return writeTimeMs (a) > writeTimeMs (b);
    }

    void sortBandFilesByTime (juce::Array<juce::File>& files)
    {
        std::stable_sort (files.begin(), files.end(), isFileNewer);
    }

    juce::Array<juce::File> findSavedBands (const juce::File& folder, int maxCount)
    {
        juce::Array<juce::File> bands;
        // A default File or a missing folder yields an empty list instead of a search.
        if (folder == juce::File() || ! folder.isDirectory())
            return bands;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (file.getFileName().endsWithIgnoreCase (".band"))
                bands.add (file);

        sortBandFilesByTime (bands);
        // A negative maxCount removes everything. With 5 bands and a maxCount of 3, only the 3
        // newest remain.
        bands.removeRange (juce::jmax (0, maxCount), bands.size());
        return bands;
    }

    juce::File withBandExtension (const juce::File& chosen)
    {
        // For example, "song" becomes the sibling "song.band", while "x.BAND" is returned
        // unchanged.
        if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (".band"))
            return chosen;
        return chosen.getSiblingFile (chosen.getFileName() + ".band");
    }

    juce::String problemWithBandName (const juce::File& chosen, const juce::File& bandsFolder)
    {
        const auto name = chosen.getFileName();
        const auto parent = chosen.getParentDirectory();
        auto refused = [&] (const juce::String& shown, const char* reason)
        {
            return juce::String::fromUTF8 ("「") + shown + juce::String::fromUTF8 ("」という名前では保存できません。\n")
                   + juce::String::fromUTF8 (reason);
        };

        // What the user typed held a separator: the chooser then hands back a
        // path below a folder that does not exist yet, or below the band folder.
        const bool belowBandFolder = bandsFolder != juce::File() && chosen.isAChildOf (bandsFolder) && parent != bandsFolder;
        // Typing "a/b" gives bandsFolder/a/b.band, which is shown as "a/b.band". The separator
        // check runs before the others, so their messages never describe such a path.
        if (belowBandFolder || ! parent.exists() || name.containsAnyOf ("/\\"))
        {
            const auto shown = belowBandFolder ? chosen.getRelativePathFrom (bandsFolder) : name;
            return refused (shown, "名前に「/」や「\\」は使えません。");
        }

        // The band as the page lists it: the name without its extension.
        const auto stem = name.endsWithIgnoreCase (".band") ? name.dropLastCharacters (5) : name;
        // For example, "..band" leaves the stem ".", which is refused.
        if (stem.containsOnly (" ."))
            return refused (name, "空白やピリオドだけの名前は使えません。");

        for (auto p = name.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // Values below 32 are control characters such as tab and newline.
            if (c < 32 || juce::String ("<>:\"|?*").containsChar (c))
                return refused (name, "名前に < > : \" | ? * や制御文字は使えません。");
        }

        // The stem and the full name are both checked, so "song .band" and "song." are each
        // refused.
        if (stem.endsWithChar ('.') || stem.endsWithChar (' ') || name.endsWithChar ('.') || name.endsWithChar (' '))
            return refused (name, "名前の最後に空白やピリオドは使えません。");

        // Windows keeps these for devices, with any extension after them.
        const auto base = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
        static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL",
                                                  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                  "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        if (reserved.contains (base))
            return refused (name, "Windows で使えない名前（CON、PRN、AUX、NUL、COM1〜9、LPT1〜9）です。");

        return {};
    }

    juce::String describeWriteTime (const juce::File& file)
    {
        return file.getLastModificationTime().formatted ("%Y/%m/%d %H:%M") + juce::String::fromUTF8 ("  更新");
    }
}
