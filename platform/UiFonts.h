#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Where the fonts of the program's look come from on this system: a Japanese
// face for all text, and a face for the symbols the Japanese one lacks.
namespace platform
{
    // One face to look for: the file names it comes in (the first one found
    // counts) and, inside a font collection, the family of the face (empty: the
    // file's first face).
    struct FontFaceSource
    {
        juce::StringArray fileNames;
        juce::String family;
    };

    struct UiFontSources
    {
        // Searched in this order, each with its sub-folders.
        juce::Array<juce::File> folders;

        // Candidates in order of preference, regular [0] and bold [1]: the
        // first one found in any folder is used.
        std::vector<FontFaceSource> japanese[2];
        std::vector<FontFaceSource> symbol[2];

        // The system's own font calls reach an installed face by its family
        // name and weight, with its real bold face; the files then only tell
        // which characters it has. Otherwise the face is made from the file's
        // bytes.
        bool systemNamesInstalledFaces = false;

        // The framework makes a typeface of a single font's bytes only, not of
        // a collection's: a face is then cut out even when it is the first.
        bool memoryFontsNeedSingleFace = false;
    };

    UiFontSources uiFontSources();
}
