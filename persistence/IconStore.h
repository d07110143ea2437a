#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// The channel icons: one PNG file per channel name in the "icons" folder of the
// application-data folder, and a process-wide cache of the decoded pictures.
// Message thread only (files are decoded on the picture loader's thread, and
// their pictures enter the cache on the message thread); neither the cache nor
// the counter has a lock.
namespace IconStore
{
    // Channel name (compared exactly, case included) -> picture. A null image
    // records that the channel has no icon, so the disk is not asked again.
    using Cache = std::map<juce::String, juce::Image>;

    // Raised by one on every change of an icon; views repaint when the value
    // they last drew differs. Callers that rename or reset channels raise it too.
    inline int generation = 0;

    // The icons folder (not created); an empty File when the application-data
    // folder is unknown.
    juce::File getIconFolder();

    // The icon file of a channel: its legal file name followed by ".png", cut so
    // that the whole name fits in 255 bytes of UTF-8. Names that differ only in
    // characters that file names cannot hold share one file.
    juce::File getIconFile (const juce::String& channelName);

    // The cache, created on first use.
    Cache& getCache();

    // The channel's picture, or null when it has none or it is still being
    // read. The disk is read only the first time a name is asked for, through
    // the checked picture reader (a damaged or oversized file counts as none),
    // on the picture loader's thread: a picture at the size limit takes
    // seconds to decode, which must hold neither the start nor a paint. When
    // it arrives it is cached, kept at most 160 pixels each side, and the
    // generation is raised so that the views draw it. A name without a file
    // is known at once as having none. The pointer stays valid until the
    // name's entry is replaced; use it at once.
    juce::Image* getIcon (const juce::String& channelName);

    // Whether the name's file is being read in the background.
    bool isLoading (const juce::String& channelName);

    // What a lookup keeps of an icon file: the checked picture at most 160
    // pixels each side, or a null image. Any thread.
    juce::Image readIconFile (const juce::File& file);

    // Stores a new icon, scaled down to at most 160 pixels each side, and writes
    // it through a temporary file (a failed write keeps the previous file).
    // A null image removes the icon, as deleteIcon does.
    void setIcon (const juce::String& channelName, const juce::Image& image);

    // Removes the icon: the name stays known as having none, and its file goes.
    void deleteIcon (const juce::String& channelName);
}
