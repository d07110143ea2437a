#pragma once

#include <juce_core/juce_core.h>

#include <span>
#include <vector>

// Reading OpenType/TrueType font files and font collections (.ttc) directly.
// The framework's Linux font code only scans single-font files and opens face 0
// of data it is handed, so a face inside a collection has to be cut out into a
// standalone font first. Every function checks its offsets against the data:
// a damaged or foreign file gives an empty result, never a read out of bounds.
namespace fontfiles
{
    // The bytes of a font file, e.g. a memory-mapped file (the Japanese
    // collections are 20 MB each: they are read in place, not copied).
    using Bytes = std::span<const juce::uint8>;

    inline Bytes bytesOf (const juce::MemoryBlock& block)
    {
        return { static_cast<const juce::uint8*> (block.getData()), block.getSize() };
    }

    // Number of faces in a font (1) or a collection (n); 0 when the data is no
    // font that can be read.
    int countFaces (Bytes data);

    // The English family name (name id 1) of one face; empty when missing.
    juce::String getFamilyName (Bytes data, int faceIndex);

    // The index of the first face of that family (compared exactly), or -1.
    int findFace (Bytes data, const juce::String& family);

    // A standalone font holding one face's tables, ready for
    // juce::Typeface::createSystemTypefaceFor. Empty when the face is missing
    // or its table directory points outside the data.
    juce::MemoryBlock extractFace (Bytes data, int faceIndex);

    // The characters that the face maps to a real glyph (not .notdef) in its
    // Unicode character map, as sorted, non-overlapping half-open ranges.
    std::vector<juce::Range<int>> getCharacterRanges (Bytes data, int faceIndex = 0);

    bool containsCharacter (const std::vector<juce::Range<int>>& ranges, juce::juce_wchar c);

    // The em square as a share of the line height (hhea ascender - descender),
    // the unit in which the framework scales a face's outlines; 0 when unknown.
    float getEmShareOfHeight (Bytes data, int faceIndex = 0);
}
