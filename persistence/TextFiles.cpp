#include "persistence/TextFiles.h"

#include "persistence/RefusedFiles.h"
#include "platform/FileReplace.h"
#include "platform/RegularFile.h"

#include <cmath>

namespace textfile
{
    namespace
    {
        bool hasUsableParent (const juce::File& file)
        {
            if (file == juce::File() || file.getFullPathName().isEmpty())
                return false;
            auto parent = file.getParentDirectory();
            // A target directly in a filesystem root ("/", or a drive's root on
            // Windows, the folder that is its own parent) means the base folder
            // was unknown.
            return parent != juce::File() && parent.getParentDirectory() != parent && parent != file;
        }

        juce::String toLineEnds (const juce::String& text, LineEnds lineEnds)
        {
            if (lineEnds == LineEnds::lf)
                return text;

            juce::String result;
            result.preallocateBytes (text.getNumBytesAsUTF8() + 16);
            auto p = text.getCharPointer();
            juce::juce_wchar previous = 0;
            while (! p.isEmpty())
            {
                auto c = p.getAndAdvance();
                if (c == '\n' && previous != '\r')
                    result << "\r\n";
                else
                    result << juce::String::charToString (c);
                previous = c;
            }
            return result;
        }

        constexpr int maxFileNameBytes = 255;
        const char* const temporaryMarker = ".tmp-";

        bool isHexDigits (const juce::String& text, int minLength, int maxLength)
        {
            return text.length() >= minLength && text.length() <= maxLength
                   && text.containsOnly ("0123456789abcdefABCDEF");
        }
    }

    juce::File temporaryFileFor (const juce::File& file)
    {
        const auto suffix = temporaryMarker
                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
        auto name = "." + file.getFileName() + suffix;
        // A target whose name is close to the limit of one file name gets a
        // short temporary name; the marker still says what it is.
        if ((int) name.getNumBytesAsUTF8() > maxFileNameBytes)
            name = ".morvade" + suffix;
        return file.getSiblingFile (name);
    }

    bool readBytes (const juce::File& file, juce::MemoryBlock& out, size_t maxBytes)
    {
        return platform::readRegularFile (file, maxBytes, out) == platform::FileReadResult::ok;
    }

    juce::String textFromBytes (const juce::MemoryBlock& bytes)
    {
        auto* data = static_cast<const char*> (bytes.getData());
        auto size = bytes.getSize();

        // UTF-16 with its byte-order mark (the framework writes some files so):
        // the framework's reader copies it pair by pair and reads nothing past
        // the block.
        if (size >= 2 && (((juce::uint8) data[0] == 0xff && (juce::uint8) data[1] == 0xfe)
                          || ((juce::uint8) data[0] == 0xfe && (juce::uint8) data[1] == 0xff)))
            return juce::String::createStringFromData (data, (int) size);

        if (size >= 3 && (juce::uint8) data[0] == 0xef && (juce::uint8) data[1] == 0xbb && (juce::uint8) data[2] == 0xbf)
        {
            data += 3;
            size -= 3;
        }
        if (size == 0)
            return {};

        if (juce::CharPointer_UTF8::isValidString (data, (int) size))
            return juce::String::fromUTF8 (data, (int) size);

        // Not UTF-8: the ASCII bytes stay, the others become '?'.
        juce::MemoryBlock ascii (data, size);
        for (auto& b : ascii)
            if ((juce::uint8) b >= 0x80)
                b = '?';
        return juce::String::fromUTF8 (static_cast<const char*> (ascii.getData()), (int) ascii.getSize());
    }

    bool readTrimmed (const juce::File& file, juce::String& out)
    {
        juce::MemoryBlock bytes;
        switch (platform::readRegularFile (file, maxTextFileBytes, bytes))
        {
            case platform::FileReadResult::ok:
                break;
            case platform::FileReadResult::tooLarge:
                // The next write of this setting would replace what the user has in it.
                refusedfile::refuseSettingsFile (file, juce::String::fromUTF8 ("大きすぎるため読み込みませんでした（最大 ")
                                                           + juce::String ((int) (maxTextFileBytes >> 20)) + " MB）。");
                return false;
            case platform::FileReadResult::failed:
                refusedfile::refuseSettingsFile (file, juce::String::fromUTF8 ("読み込めませんでした。"));
                return false;
            case platform::FileReadResult::missing:
            case platform::FileReadResult::notRegular:
                return false;
        }
        out = textFromBytes (bytes).trim();
        return true;
    }

    juce::String readTrimmedOr (const juce::File& file, const juce::String& fallback)
    {
        juce::String text;
        return readTrimmed (file, text) ? text : fallback;
    }

    bool readFiniteNumber (const juce::File& file, double& out)
    {
        juce::String text;
        if (! readTrimmed (file, text))
            return false;
        const double value = text.getDoubleValue();
        if (! std::isfinite (value))
            return false;
        out = value;
        return true;
    }

    bool writeAtomically (const juce::File& file, const void* data, size_t size)
    {
        if (! hasUsableParent (file))
            return false;
        if (! file.getParentDirectory().createDirectory())
            return false;
        if (file.isDirectory())
            return false;

        juce::TemporaryFile temp (file, temporaryFileFor (file));
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk())
                return false;
            if (size > 0 && ! out.write (data, size))
                return false;
            out.flush();   // also syncs the file to the disk
            if (out.getStatus().failed())
                return false;
        }

        // The stream's last flush does not report a short write: only the size
        // on the disk says whether the file holds everything.
        if (temp.getFile().getSize() != (juce::int64) size)
            return false;
        return platform::replaceFileWith (file, temp.getFile());
    }

    bool writeAtomically (const juce::File& file, const juce::String& text, LineEnds lineEnds)
    {
        const auto converted = toLineEnds (text, lineEnds);
        return writeAtomically (file, converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    }

    bool writeAtomically (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return writeAtomically (file, bytes.getData(), bytes.getSize());
    }

    bool isLeftoverTemporaryName (const juce::String& fileName)
    {
        if (! fileName.startsWithChar ('.'))
            return false;

        // ".<name>.tmp-<hex>", written by this program.
        const int marker = fileName.lastIndexOf (temporaryMarker);
        if (marker > 0 && isHexDigits (fileName.substring (marker + 5), 8, 8))
            return true;

        // ".<stem>_temp<hex><ext>": the framework's hidden temporary files,
        // which earlier versions of the program wrote through.
        const int legacy = fileName.lastIndexOf ("_temp");
        if (legacy > 0)
        {
            auto rest = fileName.substring (legacy + 5);
            const int dot = rest.indexOfChar ('.');
            if (dot >= 0)
                rest = rest.substring (0, dot);
            return isHexDigits (rest, 1, 8);
        }
        return false;
    }

    int removeLeftoverTemporaryFiles (const juce::File& folder)
    {
        if (folder == juce::File() || ! folder.isDirectory())
            return 0;

        int removed = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
            if (isLeftoverTemporaryName (entry.getFile().getFileName()) && entry.getFile().deleteFile())
                ++removed;
        return removed;
    }
}
