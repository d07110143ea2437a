#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading and writing the program's XML files ("session.xml", bands,
// "plugins.xml") and the XML inside plug-in states, so that nothing in such a
// file can stop the program: the framework's parser recurses once per level of
// nesting and spends time quadratic in the character references of one value,
// so the text is checked before it is handed to it.
namespace xmlfile
{
    // Far deeper than any of the program's own documents (a device state,
    // inside a session, is five levels down).
    inline constexpr int maxDepth = 32;
    // Per attribute value or text run: a name of a few thousand Japanese
    // characters still fits.
    inline constexpr int maxReferencesPerValue = 8192;

    // Checks nesting depth and references without building anything; false
    // with a reason (for the log, not the user) when the text is refused.
    bool checkText (const char* text, size_t size, juce::String& reason);

    // Parses a checked text; null when it is refused or does not parse.
    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t size);

    // Reads a regular file of at most maxBytes without blocking and parses it;
    // null when it is missing, refused or does not parse.
    std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, size_t maxBytes);

    // What became of reading one of the program's own files.
    enum class FileRead
    {
        missing,    // nothing there, a folder, a pipe or device: nothing to keep
        read,       // parsed, with the top element the program writes
        refused     // there, but too big, unreadable, damaged or another kind
                    // of document: `reason` says which, for the user
    };

    // Reads a file of at most maxBytes as readFile does and checks that its
    // top element is `rootTag` (ignoring case, as every tag of the program's
    // files). A file that is there but not such a document is refused: the
    // program must keep it rather than replace it with its defaults.
    FileRead readDocument (const juce::File& file, size_t maxBytes, juce::StringRef rootTag,
                           std::unique_ptr<juce::XmlElement>& document, juce::String& reason);

    // Writes the document in the framework's default form (UTF-8 declaration,
    // CR LF, lines wrapped at 60) through a checked temporary file that then
    // replaces the target (textfile::writeAtomically). False when anything failed.
    bool writeFile (const juce::XmlElement& document, const juce::File& file);
}
