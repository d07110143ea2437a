/*
 * Tests the font-file helpers against installed system fonts and against crafted damaged data. The
 * tests count and find faces in a collection, cut a non-first face out as a font the framework's
 * typeface loader accepts, read character maps and the em share of the height, and expect empty
 * results from broken input. Local helpers load a file into memory and read or write big-endian
 * 32-bit fields and table records, so a test can corrupt chosen fields of a real font.
 */
#include "ui/FontFiles.h"
#include "tests/support/TestSupport.h"

using fontfiles::bytesOf;

namespace
{
    // Fixed system paths. When a file is absent, load returns an empty block, which the tests turn
    // into a failure naming the package to install.
    const juce::File notoRegular ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    const juce::File dejaVuSans ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    // The block is sized to the file, then shrunk to the bytes actually read; it stays empty when
    // the file cannot be opened.
    juce::MemoryBlock load (const juce::File& f)
    {
        juce::MemoryBlock mb;
        juce::FileInputStream in (f);
        if (in.openedOk())
        {
            mb.setSize ((size_t) f.getSize());
            mb.setSize ((size_t) in.read (mb.getData(), mb.getSize()));
        }
        return mb;
    }

    // Each value is cut to its low 8 bits before it is appended.
    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock mb;
        for (int v : values)
        {
            const auto b = (juce::uint8) v;
            mb.append (&b, 1);
        }
        return mb;
    }

    // Reads four bytes as one big-endian value, most significant byte first, as font files store
    // them.
    juce::uint32 get32 (const juce::MemoryBlock& mb, size_t at)
    {
        juce::uint32 v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = (v << 8) | (juce::uint8) mb[at + k];
        return v;
    }

    // Writes big-endian, the inverse of get32, so a field read with get32 comes back unchanged.
    void put32 (juce::MemoryBlock& mb, size_t at, juce::uint32 v)
    {
        for (int k = 0; k < 4; ++k)
            mb[at + (size_t) k] = (char) (juce::uint8) (v >> (24 - 8 * k));
    }

    // Offset of the table record with this tag in a single font's directory.
    size_t tableRecord (const juce::MemoryBlock& font, const char* tag)
    {
        // The table count sits at bytes 4–5 of the font header, and the 16-byte table records
        // start at offset 12. 0 means not found, since no record can start there.
        const size_t numTables = ((size_t) (juce::uint8) font[4] << 8) | (size_t) (juce::uint8) font[5];
        for (size_t i = 0; i < numTables; ++i)
            if (std::memcmp (static_cast<const char*> (font.getData()) + 12 + 16 * i, tag, 4) == 0)
                return 12 + 16 * i;
        return 0;
    }
}

TEST (FontFiles, AFaceOtherThanTheFirstIsCutOutOfACollection)
{
    const auto collection = load (notoRegular);
    ASSERT_FALSE (collection.isEmpty()) << "fonts-noto-cjk is not installed";

    // The same lookup must give different indices for the JP and KR families and -1 for an unknown
    // name.
    ASSERT_GE (fontfiles::countFaces (bytesOf (collection)), 2);
    const int jp = fontfiles::findFace (bytesOf (collection), "Noto Sans CJK JP");
    const int kr = fontfiles::findFace (bytesOf (collection), "Noto Sans CJK KR");
    ASSERT_GE (jp, 0);
    ASSERT_GE (kr, 0);
    EXPECT_NE (jp, kr);
    EXPECT_EQ (fontfiles::findFace (bytesOf (collection), "No Such Family"), -1);

    // The framework opens only the first face of data it is given: a non-first
    // face must come out as a font of its own, which FreeType then names.
    const int other = kr != 0 ? kr : jp;
    const auto expected = fontfiles::getFamilyName (bytesOf (collection), other);
    const auto face = fontfiles::extractFace (bytesOf (collection), other);
    ASSERT_FALSE (face.isEmpty());
    // The single face must be smaller than the whole collection and hold exactly one face.
    EXPECT_LT (face.getSize(), collection.getSize());
    EXPECT_EQ (fontfiles::countFaces (bytesOf (face)), 1);
    EXPECT_EQ (fontfiles::getFamilyName (bytesOf (face), 0), expected);

    // The extracted face must load on its own, report the family name read from the collection,
    // and give Korean text a positive width.
    auto typeface = juce::Typeface::createSystemTypefaceFor (face.getData(), face.getSize());
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), expected);
    EXPECT_GT (typeface->getStringWidth (juce::String::fromUTF8 ("한국어")), 0.0f);
}

TEST (FontFiles, CharacterMapsTellWhichFaceHasASymbol)
{
    const auto collection = load (notoRegular);
    const auto noto = fontfiles::extractFace (bytesOf (collection), fontfiles::findFace (bytesOf (collection), "Noto Sans CJK JP"));
    const auto dejaVu = load (dejaVuSans);
    ASSERT_FALSE (noto.isEmpty());
    ASSERT_FALSE (dejaVu.isEmpty()) << "fonts-dejavu-core is not installed";
    const auto notoChars = fontfiles::getCharacterRanges (bytesOf (noto));
    const auto dejaVuChars = fontfiles::getCharacterRanges (bytesOf (dejaVu));

    struct Case { juce::juce_wchar c; bool inNoto, inDejaVu; };
    const Case cases[] = {
        { 'A',     true,  true  },
        { 0x5165,  true,  false },   // 入
        { 0x30e2,  true,  false },   // モ
        { 0x3042,  true,  false },   // あ
        { 0x25cf,  true,  true  },   // ●
        { 0x2192,  true,  true  },   // →
        { 0x2715,  false, true  },   // ✕
        { 0x283f,  false, true  },   // ⠿
        { 0x2699,  false, true  },   // ⚙
        { 0xe000,  false, false },   // private use
        { 0x20b9f, true,  false },   // 𠮟, beyond the BMP
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (fontfiles::containsCharacter (notoChars, c.c), c.inNoto) << std::hex << (int) c.c;
        EXPECT_EQ (fontfiles::containsCharacter (dejaVuChars, c.c), c.inDejaVu) << std::hex << (int) c.c;
    }

    // Outlines are normalised to ascender - descender: 1000 / (1160 + 288) and 2048 / (1901 + 483).
    EXPECT_NEAR (fontfiles::getEmShareOfHeight (bytesOf (noto)), 1000.0f / 1448.0f, 1e-4);
    EXPECT_NEAR (fontfiles::getEmShareOfHeight (bytesOf (dejaVu)), 2048.0f / 2384.0f, 1e-4);
}

TEST (FontFiles, DamagedDataGivesNothing)
{
    const auto dejaVu = load (dejaVuSans);
    ASSERT_FALSE (dejaVu.isEmpty());

    auto truncated = dejaVu;
    // At 200 bytes the table directory runs past the end of the data.
    truncated.setSize (200);
    auto tableOutside = dejaVu;
    const size_t cmap = tableRecord (dejaVu, "cmap");
    ASSERT_NE (cmap, 0u);
    // Bytes 8–11 of a table record are its offset; this one points far beyond the file.
    put32 (tableOutside, cmap + 8, 0x7ffffff0u);
    auto tableOverlapsEnd = dejaVu;
    // Bytes 12–15 are the length, set so that the table ends one byte past the data: with offset
    // 1000 in a 5000-byte file the length is 4001.
    put32 (tableOverlapsEnd, cmap + 12, (juce::uint32) dejaVu.getSize() - get32 (dejaVu, cmap + 8) + 1);
    auto hugeCollection = bytes ({ 't', 't', 'c', 'f', 0, 1, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 12 });
    auto collectionOfGarbage = bytes ({ 't', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0 });

    struct Case { const char* what; juce::MemoryBlock data; };
    const Case cases[] = {
        { "empty",                        {} },
        { "text",                         juce::MemoryBlock ("not a font at all", 17) },
        { "directory cut short",          truncated },
        { "table beyond the end",         tableOutside },
        { "table overlapping the end",    tableOverlapsEnd },
        { "collection claiming 2^31 faces", hugeCollection },
        { "collection pointing at itself", collectionOfGarbage },
    };

    for (const auto& c : cases)
    {
        const int faces = fontfiles::countFaces (bytesOf (c.data));
        // Indices run from -1 up to one past the last face when there are three faces or fewer;
        // with 0 faces that means -1 and 0.
        for (int i = -1; i <= juce::jmin (faces, 3); ++i)
        {
            // Whatever a face claims, reading it stays inside the data (the
            // sanitizers check that) and anything broken comes back empty.
            auto face = fontfiles::extractFace (bytesOf (c.data), i);
            fontfiles::getFamilyName (bytesOf (c.data), i);
            fontfiles::getCharacterRanges (bytesOf (c.data), i);
            fontfiles::getEmShareOfHeight (bytesOf (c.data), i);
            if (! face.isEmpty())
            {
                EXPECT_EQ (fontfiles::countFaces (bytesOf (face)), 1) << c.what;
            }
        }
        // Whatever index the loop tried, face 0 of every damaged case must come back empty, as
        // must its character ranges.
        EXPECT_TRUE (fontfiles::extractFace (bytesOf (c.data), 0).isEmpty()) << c.what;
        EXPECT_TRUE (fontfiles::getCharacterRanges (bytesOf (c.data)).empty()) << c.what;
    }
}
