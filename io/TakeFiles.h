#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Naming of a take folder and its files, and the rule that ties a take file to
// a channel. Recording, playback, the list of unclaimed files and the mixdown all
// go through these, so they agree on every name.

// The channel name as it appears in a take file name: \ / : * ? " < > | removed,
// spaces turned into underscores, nothing else changed.
juce::String sanitiseTakeFileName (const juce::String& channelName);

namespace takefiles
{
    // The longest file name the file system takes, in bytes of UTF-8.
    constexpr int maxFileNameBytes = 255;

    // "01", "02", ... "99", "100": at least two digits.
    juce::String numberText (int takeNumber);

    // The cleaned name as used after "NN_" in a file name: cut (on a character
    // boundary) so that "NN_" + name + ".wav" fits maxFileNameBytes.
    juce::String fileNamePart (const juce::String& channelName, int takeNumber);

    // "NN_<cleaned name>.wav".
    juce::String fileName (int takeNumber, const juce::String& channelName);

    // "%Y-%m-%d_%H-%M-%S" in local time.
    juce::String folderName (juce::Time startTime);

    // Creates root/<folderName>, or root/<folderName>_2, _3, ... when that name is
    // taken, so a second take in the same second keeps the first. Creates the root
    // too. An empty File when no folder could be created.
    juce::File createTakeFolder (const juce::File& root, juce::Time startTime);

    // The take folders directly under the recordings root, in no particular
    // order. Reading the list also removes from each folder the temporary
    // files that a mixdown killed half-way left there (the program's own
    // temporary-file names only; no write runs while the list is read).
    juce::Array<juce::File> listTakeFolders (const juce::File& root);

    // The ".wav" files directly in the folder (no sub-folders), in name order so
    // that the result does not depend on the file system's own listing order.
    juce::Array<juce::File> listTakeFiles (const juce::File& folder);

    // One recorded channel as the matching sees it.
    struct ChannelKey
    {
        int takeNumber = 0;
        juce::String channelName;   // the channel's plain name; cleaned here
    };

    // For each channel the index into `files` of its take file, or -1.
    // A file belongs to a channel when its name is two or more digits (not all
    // zero), an underscore, the channel's cleaned name exactly (ignoring case),
    // and ".wav". Every channel is matched by name first; only files that no
    // channel claimed by name are then offered to the channels still without a
    // file, by their number. No file goes to two channels.
    std::vector<int> matchChannels (const juce::Array<juce::File>& files,
                                    const std::vector<ChannelKey>& channels);

    // Display names of the take files that no channel claimed: for every file
    // of the channel-file form (digits, "_", name, ".wav"; not "00_..."), the
    // name part with "_" turned into spaces. Keeps the order of `files`.
    juce::StringArray unclaimedDisplayNames (const juce::Array<juce::File>& files,
                                             const std::vector<int>& matches);
}
