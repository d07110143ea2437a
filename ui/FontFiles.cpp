/*
 * Reads TrueType and OpenType font data, whether a single face or a collection, without trusting
 * any offset in it: every read goes through Reader, which yields nothing when the bytes would run
 * past the end. faceDirectory finds one face's table directory and findTable locates a table in
 * it. The public functions build on these two to count faces, read a family name, list the
 * characters a face maps, relate the em to the ascender-to-descender height, or copy one face out
 * as a standalone font. Character coverage comes back as sorted, merged half-open ranges, which
 * containsCharacter searches by binary search.
 */
#include "ui/FontFiles.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace fontfiles
{
    namespace
    {
        // Big-endian reads that refuse to leave the data.
        class Reader
        {
        public:
            // Keeps only a pointer into the data, so the bytes must outlive the Reader.
            explicit Reader (Bytes d) : bytes (d.data()), size (d.size()) {}

            bool has (size_t offset, size_t length) const
            {
                // Tests offset first and then compares length with size - offset, so a huge offset
                // or length read from the file cannot wrap around. For example, with size 100 and
                // offset 96, a length of 4 passes and a length of 5 fails.
                return offset <= size && length <= size - offset;
            }

            std::optional<juce::uint32> u16 (size_t offset) const
            {
                if (! has (offset, 2))
                    return std::nullopt;
                // The first byte is the high one, so the bytes 1 and 2 give 258.
                return (juce::uint32) ((bytes[offset] << 8) | bytes[offset + 1]);
            }

            std::optional<juce::int32> s16 (size_t offset) const
            {
                auto v = u16 (offset);
                if (! v)
                    return std::nullopt;
                // Reinterprets the 16 bits as two's complement: 65535 becomes -1 and 32768 becomes
                // -32768.
                return (juce::int32) (juce::int16) (juce::uint16) *v;
            }

            std::optional<juce::uint32> u32 (size_t offset) const
            {
                if (! has (offset, 4))
                    return std::nullopt;
                return ((juce::uint32) bytes[offset] << 24) | ((juce::uint32) bytes[offset + 1] << 16)
                     | ((juce::uint32) bytes[offset + 2] << 8) | (juce::uint32) bytes[offset + 3];
            }

            // Unchecked; every caller first confirms the range with has.
            const juce::uint8* at (size_t offset) const { return bytes + offset; }

        private:
            const juce::uint8* bytes;
            size_t size;
        };

        // Packs four characters in the big-endian order a file stores them, so that tag ("cmap")
        // equals what u32 reads from a table record. The fifth array element is the terminating
        // zero.
        constexpr juce::uint32 tag (const char (&t)[5])
        {
            return ((juce::uint32) (juce::uint8) t[0] << 24) | ((juce::uint32) (juce::uint8) t[1] << 16)
                 | ((juce::uint32) (juce::uint8) t[2] << 8) | (juce::uint32) (juce::uint8) t[3];
        }

        // Accepts the TrueType version number and the OTTO and true tags.
        bool isSfntVersion (juce::uint32 v)
        {
            return v == 0x00010000 || v == tag ("OTTO") || v == tag ("true");
        }

        // Offset of the table directory of one face, if the data has that face.
        std::optional<size_t> faceDirectory (const Reader& r, int faceIndex)
        {
            auto version = r.u32 (0);
            if (! version || faceIndex < 0)
                return std::nullopt;

            size_t dir = 0;
            // A collection keeps its face count at byte 8 and a list of 32-bit directory offsets
            // from byte 12. A single face has its directory at byte 0 and accepts only index 0.
            if (*version == tag ("ttcf"))
            {
                auto numFonts = r.u32 (8);
                if (! numFonts || (juce::uint32) faceIndex >= *numFonts)
                    return std::nullopt;
                auto offset = r.u32 (12 + 4 * (size_t) faceIndex);
                if (! offset)
                    return std::nullopt;
                dir = *offset;
            }
            else if (faceIndex != 0)
            {
                return std::nullopt;
            }

            auto sfnt = r.u32 (dir);
            auto numTables = r.u16 (dir + 4);
            // Requires the whole list of 16-byte table records after the 12-byte header to lie
            // inside the data, so findTable and extractFace can dereference their reads in that
            // list without checking them.
            if (! sfnt || ! isSfntVersion (*sfnt) || ! numTables || ! r.has (dir + 12, 16 * (size_t) *numTables))
                return std::nullopt;
            return dir;
        }

        struct Table { size_t offset = 0, length = 0; };

        std::optional<Table> findTable (const Reader& r, size_t dir, juce::uint32 wanted)
        {
            const auto numTables = *r.u16 (dir + 4);   // checked by faceDirectory
            for (size_t i = 0; i < numTables; ++i)
            {
                const size_t rec = dir + 12 + 16 * i;
                // Only the first record carrying the wanted tag counts.
                if (*r.u32 (rec) != wanted)
                    continue;
                Table t { *r.u32 (rec + 8), *r.u32 (rec + 12) };
                // A table whose stated extent leaves the data is treated as absent rather than
                // clipped.
                if (! r.has (t.offset, t.length))
                    return std::nullopt;
                return t;
            }
            return std::nullopt;
        }

        std::optional<Table> findFaceTable (const Reader& r, int faceIndex, juce::uint32 wanted)
        {
            auto dir = faceDirectory (r, faceIndex);
            if (! dir)
                return std::nullopt;
            return findTable (r, *dir, wanted);
        }

        // Drops an odd trailing byte. A high surrogate joins a following low one, so D83D DE00
        // gives 0x1F600. An unpaired surrogate is added as it stands.
        juce::String decodeUtf16BE (const juce::uint8* p, size_t length)
        {
            juce::String s;
            for (size_t i = 0; i + 1 < length; i += 2)
            {
                juce::juce_wchar c = (juce::juce_wchar) ((p[i] << 8) | p[i + 1]);
                if (c >= 0xd800 && c < 0xdc00 && i + 3 < length)
                {
                    const juce::juce_wchar low = (juce::juce_wchar) ((p[i + 2] << 8) | p[i + 3]);
                    if (low >= 0xdc00 && low < 0xe000)
                    {
                        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                        i += 2;
                    }
                }
                s += juce::String::charToString (c);
            }
            return s;
        }

        // Skips empty ranges, and extends the last range when the new one starts where it ends, so
        // [10,20) followed by [20,25) becomes [10,25).
        void addRange (std::vector<juce::Range<int>>& ranges, int start, int end)
        {
            if (end <= start)
                return;
            if (! ranges.empty() && ranges.back().getEnd() == start)
                ranges.back().setEnd (end);
            else
                ranges.push_back ({ start, end });
        }

        std::vector<juce::Range<int>> readFormat4 (const Reader& r, size_t sub)
        {
            std::vector<juce::Range<int>> ranges;
            auto segCountX2 = r.u16 (sub + 6);
            if (! segCountX2)
                return ranges;
            const size_t segCount = *segCountX2 / 2;
            // After the 14-byte header come the end codes, a 2-byte pad, the start codes, the
            // deltas and the range offsets, each holding segCount 2-byte entries.
            const size_t ends = sub + 14, starts = ends + 2 * segCount + 2;
            const size_t deltas = starts + 2 * segCount, rangeOffsets = deltas + 2 * segCount;
            // 8 * segCount + 2 covers all four arrays and the pad, which is why the array reads in
            // the loop below are dereferenced unchecked.
            if (! r.has (ends, 8 * segCount + 2))
                return {};

            for (size_t i = 0; i < segCount; ++i)
            {
                const int end = (int) *r.u16 (ends + 2 * i);
                const int start = (int) *r.u16 (starts + 2 * i);
                const int delta = (int) *r.u16 (deltas + 2 * i);
                const size_t rangeOffsetAt = rangeOffsets + 2 * i;
                const auto rangeOffset = *r.u16 (rangeOffsetAt);

                int runStart = -1;
                // Walks every code in the segment and collects the runs whose glyph is non-zero,
                // so codes that map to glyph 0 split a segment into several ranges.
                for (int c = start; c <= end; ++c)
                {
                    juce::uint32 glyph = 0;
                    // Without a range offset, the glyph is the code plus the delta modulo 65536:
                    // code 65 with delta 65500 gives 29. With a range offset, the glyph is read
                    // relative to this segment's range-offset entry. A read outside the data
                    // leaves the glyph at 0, and a non-zero glyph still gets the delta added.
                    if (rangeOffset == 0)
                    {
                        glyph = (juce::uint32) ((c + delta) & 0xffff);
                    }
                    else if (auto g = r.u16 (rangeOffsetAt + rangeOffset + 2 * (size_t) (c - start)))
                    {
                        glyph = *g == 0 ? 0 : ((*g + (juce::uint32) delta) & 0xffff);
                    }

                    if (glyph != 0 && runStart < 0)
                        runStart = c;
                    if (glyph == 0 && runStart >= 0)
                    {
                        addRange (ranges, runStart, c);
                        runStart = -1;
                    }
                }
                // Segment ends are inclusive, so a run still open at the end closes at end + 1.
                if (runStart >= 0)
                    addRange (ranges, runStart, end + 1);
            }
            return ranges;
        }

        std::vector<juce::Range<int>> readFormat12 (const Reader& r, size_t sub)
        {
            std::vector<juce::Range<int>> ranges;
            // Each group is 12 bytes, starting at byte 16, and holds a first code, an inclusive
            // last code and a first glyph.
            auto numGroups = r.u32 (sub + 12);
            if (! numGroups || ! r.has (sub + 16, 12 * (size_t) *numGroups))
                return ranges;
            for (size_t i = 0; i < *numGroups; ++i)
            {
                const size_t g = sub + 16 + 12 * i;
                auto start = (juce::int64) *r.u32 (g);
                const auto end = (juce::int64) *r.u32 (g + 4);
                const auto startGlyph = *r.u32 (g + 8);
                if (startGlyph == 0)
                    ++start;   // that character maps to .notdef
                // Drops groups beyond the last Unicode code point. It also drops a one-code group
                // whose only code mapped to glyph 0, because start has moved above end. Because
                // end is at most 0x10ffff, the int casts below cannot overflow.
                if (end > 0x10ffff || start > end)
                    continue;
                addRange (ranges, (int) start, (int) end + 1);
            }
            return ranges;
        }
    }

    int countFaces (Bytes data)
    {
        Reader r (data);
        auto version = r.u32 (0);
        if (! version)
            return 0;
        // A single face counts as 1 only when its directory is sound.
        if (*version != tag ("ttcf"))
            return faceDirectory (r, 0) ? 1 : 0;

        auto numFonts = r.u32 (8);
        // A collection's count is accepted once its offset list fits in the data, without checking
        // each face. The count is capped to the int range.
        if (! numFonts || ! r.has (12, 4 * (size_t) *numFonts))
            return 0;
        return (int) std::min<juce::uint32> (*numFonts, 0x7fffffff);
    }

    juce::String getFamilyName (Bytes data, int faceIndex)
    {
        Reader r (data);
        auto name = findFaceTable (r, faceIndex, tag ("name"));
        if (! name)
            return {};

        // The name table holds a record count at byte 2 and the start of its string storage at
        // byte 4. Its 12-byte records begin at byte 6.
        auto count = r.u16 (name->offset + 2);
        auto stringsAt = r.u16 (name->offset + 4);
        if (! count || ! stringsAt || ! r.has (name->offset + 6, 12 * (size_t) *count))
            return {};

        juce::String macName;
        for (size_t i = 0; i < *count; ++i)
        {
            const size_t rec = name->offset + 6 + 12 * i;
            const auto platform = *r.u16 (rec), encoding = *r.u16 (rec + 2);
            const auto language = *r.u16 (rec + 4), nameId = *r.u16 (rec + 6);
            const auto length = *r.u16 (rec + 8), offset = *r.u16 (rec + 10);
            // A string's offset counts from the storage area, and the storage area's offset counts
            // from the table.
            const size_t at = name->offset + *stringsAt + offset;
            // Only name ID 1 is used, and only when its string lies inside both the data and the
            // name table.
            if (nameId != 1 || ! r.has (at, length) || at + length > name->offset + name->length)
                continue;

            // A Unicode record on platform 0, or a Windows Unicode record in language 0x409, is
            // returned at once. The first Macintosh record with encoding 0 and language 0 is kept
            // as a fallback. The result is empty when neither kind is found.
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
            if (unicode && (platform == 0 || language == 0x409))
                return decodeUtf16BE (r.at (at), length);
            if (platform == 1 && encoding == 0 && language == 0 && macName.isEmpty())
                macName = juce::String (reinterpret_cast<const char*> (r.at (at)), length);
        }
        return macName;
    }

    // Returns the first face whose family name matches exactly, or -1 when none matches or the
    // data holds no readable face.
    int findFace (Bytes data, const juce::String& family)
    {
        const int n = countFaces (data);
        for (int i = 0; i < n; ++i)
            if (getFamilyName (data, i) == family)
                return i;
        return -1;
    }

    juce::MemoryBlock extractFace (Bytes data, int faceIndex)
    {
        Reader r (data);
        auto dir = faceDirectory (r, faceIndex);
        if (! dir)
            return {};

        // Lays out a standalone font: the 12-byte header, the table records with new offsets, then
        // each table in record order, padded to 4 bytes.
        const size_t numTables = *r.u16 (*dir + 4);
        std::vector<Table> tables;
        // For two tables of 5 and 8 bytes, the total is 12 + 32 + 8 + 8 = 60.
        size_t total = 12 + 16 * numTables;
        for (size_t i = 0; i < numTables; ++i)
        {
            const size_t rec = *dir + 12 + 16 * i;
            Table t { *r.u32 (rec + 8), *r.u32 (rec + 12) };
            // Any table that lies outside the data makes the whole extraction return an empty
            // block.
            if (! r.has (t.offset, t.length))
                return {};
            tables.push_back (t);
            total += (t.length + 3) & ~(size_t) 3;
        }

        // The block is not cleared, which is why the padding is zeroed explicitly below.
        juce::MemoryBlock out (total, false);
        auto* bytes = static_cast<juce::uint8*> (out.getData());
        auto put32 = [bytes] (size_t at, juce::uint32 v)
        {
            for (int k = 0; k < 4; ++k)
                bytes[at + (size_t) k] = (juce::uint8) (v >> (24 - 8 * k));
        };

        // The offset table (version, counts and the binary-search fields) is the
        // face's own; only the table offsets change.
        std::memcpy (bytes, r.at (*dir), 12);
        size_t next = 12 + 16 * numTables;
        for (size_t i = 0; i < numTables; ++i)
        {
            const size_t rec = *dir + 12 + 16 * i;
            const size_t outRec = 12 + 16 * i;
            put32 (outRec, *r.u32 (rec));          // tag
            put32 (outRec + 4, *r.u32 (rec + 4));  // checksum of unchanged table data
            // New offsets count from the start of the output block, beginning just past the last
            // record.
            put32 (outRec + 8, (juce::uint32) next);
            put32 (outRec + 12, (juce::uint32) tables[i].length);
            if (tables[i].length > 0)
                std::memcpy (bytes + next, r.at (tables[i].offset), tables[i].length);
            const size_t padded = (tables[i].length + 3) & ~(size_t) 3;
            std::memset (bytes + next + tables[i].length, 0, padded - tables[i].length);
            next += padded;
        }
        return out;
    }

    std::vector<juce::Range<int>> getCharacterRanges (Bytes data, int faceIndex)
    {
        Reader r (data);
        auto cmap = findFaceTable (r, faceIndex, tag ("cmap"));
        if (! cmap)
            return {};

        // The cmap table holds its subtable count at byte 2, and its 8-byte encoding records begin
        // at byte 4. Each subtable offset counts from the start of the cmap table.
        auto numSubtables = r.u16 (cmap->offset + 2);
        if (! numSubtables || ! r.has (cmap->offset + 4, 8 * (size_t) *numSubtables))
            return {};

        // A full-repertoire (format 12) Unicode map beats a BMP-only (format 4) one.
        std::optional<size_t> format4, format12;
        for (size_t i = 0; i < *numSubtables; ++i)
        {
            const size_t rec = cmap->offset + 4 + 8 * i;
            const auto platform = *r.u16 (rec), encoding = *r.u16 (rec + 2);
            const size_t sub = cmap->offset + *r.u32 (rec + 4);
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
            auto format = r.u16 (sub);
            if (! unicode || ! format)
                continue;
            // Only the first Unicode subtable of each format is kept.
            if (*format == 12 && ! format12)
                format12 = sub;
            if (*format == 4 && ! format4)
                format4 = sub;
        }

        auto ranges = format12 ? readFormat12 (r, *format12)
                    : format4  ? readFormat4 (r, *format4)
                               : std::vector<juce::Range<int>>();

        // A damaged map may list its groups out of order or overlapping.
        std::sort (ranges.begin(), ranges.end(),
                   [] (const juce::Range<int>& a, const juce::Range<int>& b) { return a.getStart() < b.getStart(); });
        // Merges touching or overlapping ranges after the sort, so [10,20), [15,30) and [30,40)
        // become [10,40). The result is sorted and disjoint, which containsCharacter relies on.
        std::vector<juce::Range<int>> merged;
        for (const auto& range : ranges)
        {
            if (! merged.empty() && range.getStart() <= merged.back().getEnd())
                merged.back().setEnd (std::max (merged.back().getEnd(), range.getEnd()));
            else
                merged.push_back (range);
        }
        return merged;
    }

    bool containsCharacter (const std::vector<juce::Range<int>>& ranges, juce::juce_wchar c)
    {
        // upper_bound finds the first range that starts after c, so only the range before it can
        // hold c. With [32,127) and [160,256), the value 200 falls in the second range. The value
        // 150 lands after [32,127), which ends before it, so the result is false.
        auto it = std::upper_bound (ranges.begin(), ranges.end(), (int) c,
                                    [] (int value, const juce::Range<int>& range) { return value < range.getStart(); });
        return it != ranges.begin() && std::prev (it)->contains ((int) c);
    }

    float getEmShareOfHeight (Bytes data, int faceIndex)
    {
        Reader r (data);
        auto head = findFaceTable (r, faceIndex, tag ("head"));
        auto hhea = findFaceTable (r, faceIndex, tag ("hhea"));
        if (! head || ! hhea)
            return 0.0f;
        // unitsPerEm comes from byte 18 of head, and the signed ascender and descender come from
        // bytes 4 and 6 of hhea. For example, 2048 units with an ascender of 1900 and a descender
        // of -500 gives 2048 / 2400, about 0.853. The result is 0 when a table or value is missing
        // or the height is not positive.
        auto unitsPerEm = r.u16 (head->offset + 18);
        auto ascender = r.s16 (hhea->offset + 4);
        auto descender = r.s16 (hhea->offset + 6);
        if (! unitsPerEm || ! ascender || ! descender || *ascender - *descender <= 0)
            return 0.0f;
        return (float) *unitsPerEm / (float) (*ascender - *descender);
    }
}
