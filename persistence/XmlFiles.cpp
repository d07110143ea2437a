/*
 * Guards the framework's XML parser by first making one forward scan over the raw bytes. The scan
 * refuses a document type declaration, nesting deeper than maxDepth, and any value with more than
 * maxReferencesPerValue '&' characters; only text that passes is decoded and parsed. parse is the
 * core: checkText, then textFromBytes, then a parser with no input source. readFile and
 * readDocument both feed parse from a bounded read, and readDocument also turns each failure into
 * a reason for the user and insists on the expected root tag. writeFile serialises a tree and
 * hands the bytes to the atomic writer.
 */
#include "persistence/XmlFiles.h"

#include "persistence/TextFiles.h"
#include "platform/RegularFile.h"

#include <cstring>

namespace xmlfile
{
    namespace
    {
        // A linear pass that follows the markup just far enough to know the
        // depth: comments, CDATA and processing instructions are stepped over,
        // quoted attribute values may hold '>'.
        struct TextChecker
        {
            // Cursor over the unread bytes; every step tests p < end, so p never goes past end.
            const char* p;
            const char* end;
            // Set only when the scan refuses the text; it is left untouched on success.
            juce::String& reason;
            // Open elements not yet closed: self-closing tags never add to it, and closing tags
            // take one off but never go below 0.
            int depth = 0;

            bool startsWith (const char* s) const
            {
                const auto n = std::strlen (s);
                // The length test comes first so memcmp never reads past end; near the end of the
                // buffer a partial match is simply false.
                return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
            }

            void skipPast (const char* terminator)
            {
                const auto n = std::strlen (terminator);
                while (p < end && ! ((size_t) (end - p) >= n && std::memcmp (p, terminator, n) == 0))
                    ++p;
                // When the terminator is never found p stops at end, so an unclosed comment or
                // CDATA section takes the rest of the text without an error.
                p = p < end ? p + n : end;
            }

            bool countReferences (char stop)
            {
                // Counts each '&' from p up to `stop` (or end) and leaves p on `stop`; the count
                // restarts for every value, so the limit holds per attribute value or text run,
                // not per document.
                int references = 0;
                while (p < end && *p != stop)
                {
                    // With maxReferencesPerValue at 8192, the 8193rd '&' in one value refuses the
                    // text.
                    if (*p == '&' && ++references > maxReferencesPerValue)
                    {
                        reason = "too many character references in one value";
                        return false;
                    }
                    ++p;
                }
                return true;
            }

            // Inside a tag after its name: to the closing '>' (quotes respected).
            bool skipTagBody (bool& selfClosing)
            {
                // The last non-blank character seen outside quotes; a quoted value sets it to the
                // quote, so `<a x="/">` is not taken as self-closing.
                char previous = 0;
                while (p < end && *p != '>')
                {
                    if (*p == '"' || *p == '\'')
                    {
                        const char quote = *p++;
                        if (! countReferences (quote))
                            return false;
                        previous = quote;
                        // Steps over the closing quote; a quote that is never closed ends at end.
                        if (p < end)
                            ++p;
                        continue;
                    }
                    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                        previous = *p;
                    ++p;
                }
                // For `<b/>` the last non-blank character before '>' is '/', so that element adds
                // no depth.
                selfClosing = previous == '/';
                if (p < end)
                    ++p;
                return true;
            }

            bool run()
            {
                while (p < end)
                {
                    if (*p != '<')
                    {
                        if (! countReferences ('<'))
                            return false;
                        continue;
                    }

                    // The comment and CDATA forms also begin with "<!", so they must be tested
                    // before the "<!" case that refuses the text.
                    if (startsWith ("<!--"))             { p += 4; skipPast ("-->"); }
                    else if (startsWith ("<![CDATA["))   { p += 9; skipPast ("]]>"); }
                    else if (startsWith ("<?"))          { p += 2; skipPast ("?>"); }
                    else if (startsWith ("<!"))
                    {
                        // A document type declaration can define entities that
                        // expand without limit; the program's files have none.
                        reason = "document type declaration";
                        return false;
                    }
                    else if (startsWith ("</"))          { p += 2; skipPast (">"); depth = juce::jmax (0, depth - 1); }
                    else
                    {
                        // Steps over '<'; the element name is then passed over as part of the tag
                        // body.
                        ++p;
                        bool selfClosing = false;
                        if (! skipTagBody (selfClosing))
                            return false;
                        // For `<a><b/></a>` the depth goes 1, stays 1, then returns to 0; with
                        // maxDepth 32, the 33rd element open at the same time is refused.
                        if (! selfClosing && ++depth > maxDepth)
                        {
                            reason = "elements nested too deeply";
                            return false;
                        }
                    }
                }
                return true;
            }
        };
    }

    bool checkText (const char* text, size_t size, juce::String& reason)
    {
        TextChecker checker { text, text + size, reason };
        return checker.run();
    }

    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t size)
    {
        juce::String reason;
        // A null pointer is refused before the checker could read through it.
        if (text == nullptr || ! checkText (text, size, reason))
            return nullptr;

        juce::MemoryBlock bytes (text, size);
        const auto document = textfile::textFromBytes (bytes);
        // No external entity or DTD file is ever read.
        juce::XmlDocument parser (document);
        parser.setInputSource (nullptr);
        return parser.getDocumentElement();
    }

    std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, size_t maxBytes)
    {
        juce::MemoryBlock bytes;
        // A missing, non-regular or oversized file all give null here, so readFile cannot tell
        // them apart; readDocument can.
        if (! textfile::readBytes (file, bytes, maxBytes))
            return nullptr;
        return parse (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    FileRead readDocument (const juce::File& file, size_t maxBytes, juce::StringRef rootTag,
                           std::unique_ptr<juce::XmlElement>& document, juce::String& reason)
    {
        // Cleared first, so on any result other than read the caller holds no document.
        document.reset();
        juce::MemoryBlock bytes;
        switch (platform::readRegularFile (file, maxBytes, bytes))
        {
            case platform::FileReadResult::missing:
            case platform::FileReadResult::notRegular:
                return FileRead::missing;
            case platform::FileReadResult::tooLarge:
                reason = juce::String::fromUTF8 ("ファイルが大きすぎるため読み込みませんでした（最大 ")
                         + juce::String ((int) (maxBytes >> 20)) + " MB）。";
                return FileRead::refused;
            case platform::FileReadResult::failed:
                reason = juce::String::fromUTF8 ("ファイルを読めませんでした。");
                return FileRead::refused;
            case platform::FileReadResult::ok:
                break;
        }

        // Null comes both from text refused by the check and from text that does not parse; both
        // get the same reason.
        document = parse (static_cast<const char*> (bytes.getData()), bytes.getSize());
        if (document == nullptr)
        {
            reason = juce::String::fromUTF8 ("ファイルが壊れているため読み込みませんでした。");
            return FileRead::refused;
        }
        // Well-formed, but not what the program writes (another program's
        // file, or a piece of one of ours): read as absent it would be
        // replaced by the first save.
        if (! document->getTagName().equalsIgnoreCase (rootTag))
        {
            // Reset so that a refused document is never handed back to the caller.
            document.reset();
            reason = juce::String::fromUTF8 ("このプログラムの形式ではないため読み込みませんでした（最上位の要素が <")
                     + juce::String (rootTag) + juce::String::fromUTF8 ("> ではありません）。");
            return FileRead::refused;
        }
        return FileRead::read;
    }

    bool writeFile (const juce::XmlElement& document, const juce::File& file)
    {
        juce::MemoryOutputStream out;
        // Empty format options give the framework's default output.
        document.writeTo (out, {});
        // The bytes go through the same checked temporary file; on failure the old file stays and
        // false is returned.
        return textfile::writeAtomically (file, out.getData(), out.getDataSize());
    }
}
