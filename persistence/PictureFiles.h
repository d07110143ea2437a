#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The one reader of every picture the program keeps on disk (channel icons,
// the stage background). Pictures are written by the program as PNG, but the
// files are the user's: a failing disk, a cut copy or a hand-made file must
// never take the program down. So a file is read only when it is a regular
// file of a sane size (the same bounded, non-blocking read as the settings
// files), its header is checked before any pixel is decoded, and the decoder
// ends on its first error with no picture. A refused file counts as missing.
namespace picturefile
{
    // Generous for the use: a user's 4K photo still loads, while a header
    // that asks for gigabytes of pixels is refused before anything else.
    inline constexpr int maxSide = 8192;
    // PNG files of real pictures up to maxSide stay far below this.
    inline constexpr size_t maxFileBytes = 64u << 20;

    struct Header
    {
        int width = 0;
        int height = 0;
        bool interlaced = false;
    };

    // The size a picture of the given size is kept at (each side at most the
    // picture's own; an empty function keeps it whole).
    using Fit = std::function<juce::Point<int> (int width, int height)>;

    // Checks the PNG signature and the first chunk, which must be a complete
    // IHDR with a matching CRC and valid fields. Returns an empty string and
    // fills `header` when the picture may be decoded, else why not.
    juce::String checkHeader (const void* data, size_t size, Header& header, int maxWidth = maxSide, int maxHeight = maxSide);

    // Decodes a PNG held in memory into an ARGB image, or a null image with
    // `problem` saying why. Every error of the decoder (damaged chunk, cut
    // data, wrong CRC, too little image data) ends the decode.
    juce::Image decode (const void* data, size_t size, juce::String& problem,
                        int maxWidth = maxSide, int maxHeight = maxSide);

    // The same, averaged down to the size `fit` gives while it is decoded,
    // so that a large picture is never held whole (but for an interlaced
    // one, which is complete only after its last pass). The result is the
    // one scaledDown gives for the whole picture.
    juce::Image decode (const void* data, size_t size, juce::String& problem, const Fit& fit,
                        int maxWidth = maxSide, int maxHeight = maxSide);

    struct ReadResult
    {
        juce::Image image;      // null when missing or refused
        juce::String refusal;   // why the file was refused; empty when it was missing or fine
    };

    // Reads and decodes a picture file. A missing file (or a folder of that
    // name) gives neither picture nor refusal.
    ReadResult read (const juce::File& file, int maxWidth = maxSide, int maxHeight = maxSide);
    // The same, kept at the size `fit` gives (see decode).
    ReadResult read (const juce::File& file, const Fit& fit, int maxWidth = maxSide, int maxHeight = maxSide);

    // Reads a picture file and, when it was refused, says so once per file
    // and run (reportIgnored). The picture is null when missing or refused.
    juce::Image readOrReport (const juce::File& file, const Fit& fit = {});

    // Says on the standard error stream which picture file was ignored and
    // why, once for each path in this run; later calls for the same path are
    // silent. Returns whether it spoke.
    bool reportIgnored (const juce::File& file, const juce::String& why);

    // A copy averaged down to width x height (each at least 1 and at most the
    // picture's own side); the picture itself when it already has that size.
    // Area averaging keeps a photo free of the moiré a point sampler gives
    // at large reductions.
    juce::Image scaledDown (const juce::Image& image, int width, int height);
}
