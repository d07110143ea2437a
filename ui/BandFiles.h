#pragma once

#include <juce_core/juce_core.h>

// The band files the band page lists and saves ("*.band" in the band folder).
namespace bandfiles
{
    // Whether `a` was written later than `b`; a time that cannot be read
    // counts as 0 ms since 1970.
    bool isFileNewer (const juce::File& a, const juce::File& b);

    // Newest first; files of equal time keep their order.
    void sortBandFilesByTime (juce::Array<juce::File>& files);

    // The band files directly in `folder` (files only, extension ".band" in
    // any letter case), newest first, at most `maxCount`.
    juce::Array<juce::File> findSavedBands (const juce::File& folder, int maxCount);

    // Where a band chosen as `chosen` is written: the name with ".band"
    // appended unless it already ends with it (in any letter case). Nothing
    // the user named is replaced: "Live 2024.06.01" keeps its dots and
    // "setlist.txt" becomes "setlist.txt.band".
    juce::File withBandExtension (const juce::File& chosen);

    // Why a band cannot be saved as `chosen` (the file chooser's result; the
    // band page lists `bandsFolder`), as a Japanese message; empty when the
    // name is fine. Refused: a name with a path separator (it would make a
    // sub-folder, or on Linux a name with a backslash, that the page never
    // lists), a name of only spaces or dots (a blank button), and names that
    // Windows cannot hold (reserved device names such as CON or COM1, a
    // trailing dot or space, the characters < > : " | ? * and control
    // characters), so that a band saved on one system opens on the other.
    juce::String problemWithBandName (const juce::File& chosen, const juce::File& bandsFolder);

    // The last-write time as the band page shows it: "%Y/%m/%d %H:%M  更新".
    juce::String describeWriteTime (const juce::File& file);
}
