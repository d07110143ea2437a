/*
 * Builds the names of take folders and take files, and ties take files back to channels. fileName
 * composes "NN_", the cleaned channel name cut to fit the file-name byte limit, and ".wav".
 * matchChannels reverses that: parse splits each file name into its digits and name part, and the
 * same cut is recomputed with cutToUtf8Bytes, so writing and matching share one rule. The folder
 * helpers create a timestamped folder that does not exist yet, and list folders and wav files.
 * unclaimedDisplayNames takes matchChannels' result and names the files that no channel took.
 */
#include "io/TakeFiles.h"

#include "persistence/TextFiles.h"

juce::String sanitiseTakeFileName (const juce::String& channelName)
{
    // Characters are removed before spaces are replaced, so "Vox: Lead" becomes "Vox Lead" and
    // then "Vox_Lead".
    return channelName.removeCharacters ("\\/:*?\"<>|").replaceCharacter (' ', '_');
}

namespace takefiles
{
    namespace
    {
        const juce::String extension (".wav");

        // Keeps whole characters of `text` while its UTF-8 size stays within maxBytes.
        juce::String cutToUtf8Bytes (const juce::String& text, int maxBytes)
        {
            // Fast path: the whole text fits, so no character walk is needed.
            if ((int) text.getNumBytesAsUTF8() <= maxBytes)
                return text;

            juce::String result;
            int used = 0;
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
                // Stops at the first character that would overflow, so a multi-byte character is
                // never split. With maxBytes 5, "ab" followed by a 4-byte character gives 2 + 4 =
                // 6 > 5, and the result is "ab".
                if (used + size > maxBytes)
                    break;
                used += size;
                result += juce::String::charToString (c);
            }
            return result;
        }

        // A file name of the channel-file form, split into its parts.
        struct ParsedName
        {
            bool valid = false;
            juce::String digits;
            juce::String namePart;
        };

        // A name is valid only when it ends in ".wav" (any case), starts with two or more digits,
        // and continues with "_". Anything else is returned with valid false.
        ParsedName parse (const juce::String& fileName)
        {
            ParsedName parsed;
            if (! fileName.endsWithIgnoreCase (extension))
                return parsed;

            int digitCount = 0;
            while (digitCount < fileName.length() && juce::CharacterFunctions::isDigit (fileName[digitCount]))
                ++digitCount;

            if (digitCount < 2 || fileName[digitCount] != '_')
                return parsed;

            parsed.digits = fileName.substring (0, digitCount);
            if (parsed.digits.containsOnly ("0"))
                return parsed;   // "00_master.wav" and the like belong to no channel

            // The name part excludes the extension: "03_Kick_In.wav" gives digits "03" and
            // namePart "Kick_In".
            parsed.namePart = fileName.substring (digitCount + 1, fileName.length() - extension.length());
            parsed.valid = true;
            return parsed;
        }
    }

    juce::String numberText (int takeNumber)
    {
        // Pads to two characters only: 7 gives "07", and 123 stays "123".
        return juce::String (takeNumber).paddedLeft ('0', 2);
    }

    juce::String fileNamePart (const juce::String& channelName, int takeNumber)
    {
        // The bytes taken by the digits, "_" and ".wav". Take 7 gives 2 + 1 + 4 = 7, leaving 248
        // bytes for the name; take 100 gives 8, leaving 247.
        const auto fixedBytes = (int) numberText (takeNumber).getNumBytesAsUTF8() + 1 + extension.length();
        return cutToUtf8Bytes (sanitiseTakeFileName (channelName), maxFileNameBytes - fixedBytes);
    }

    juce::String fileName (int takeNumber, const juce::String& channelName)
    {
        return numberText (takeNumber) + "_" + fileNamePart (channelName, takeNumber) + extension;
    }

    juce::String folderName (juce::Time startTime)
    {
        return startTime.formatted ("%Y-%m-%d_%H-%M-%S");
    }

    juce::File createTakeFolder (const juce::File& root, juce::Time startTime)
    {
        // An empty File or a root that cannot be created yields an empty result. createDirectory
        // also builds missing parents.
        if (root == juce::File() || ! root.createDirectory())
            return {};

        const auto base = folderName (startTime);
        // The first try uses the bare timestamp, the next ones "_2", "_3" and so on. If the first
        // free name cannot be created, no further suffix is tried.
        for (int suffix = 1; suffix < 10000; ++suffix)
        {
            auto folder = root.getChildFile (suffix == 1 ? base : base + "_" + juce::String (suffix));
            if (folder.exists())
                continue;
            return folder.createDirectory() ? folder : juce::File();
        }
        return {};
    }

    juce::Array<juce::File> listTakeFolders (const juce::File& root)
    {
        juce::Array<juce::File> folders;
        if (! root.isDirectory())
            return folders;

        for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
        {
            textfile::removeLeftoverTemporaryFiles (entry.getFile());
            folders.add (entry.getFile());
        }
        return folders;
    }

    juce::Array<juce::File> listTakeFiles (const juce::File& folder)
    {
        juce::Array<juce::File> files;
        if (! folder.isDirectory())
            return files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().endsWithIgnoreCase (extension))
                files.add (entry.getFile());

        // Ordering is by character, so numbers up to 99 sort numerically because of the two-digit
        // padding, while "100_" sorts before "20_".
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compare (b.getFileName()) < 0; });
        return files;
    }

    std::vector<int> matchChannels (const juce::Array<juce::File>& files,
                                    const std::vector<ChannelKey>& channels)
    {
        // Each name is parsed once, and both passes below reuse the result.
        std::vector<ParsedName> parsed;
        parsed.reserve ((size_t) files.size());
        for (const auto& f : files)
            parsed.push_back (parse (f.getFileName()));

        std::vector<int> matches (channels.size(), -1);
        std::vector<bool> claimed (parsed.size(), false);

        // First pass, by name. Channels are taken in order, so when two channels clean to the same
        // name, the earlier one claims the first matching file.
        for (size_t c = 0; c < channels.size(); ++c)
        {
            const auto cleaned = sanitiseTakeFileName (channels[c].channelName);
            for (size_t f = 0; f < parsed.size(); ++f)
            {
                if (claimed[f] || ! parsed[f].valid)
                    continue;
                // The cut depends on the digit count of the number in front; a
                // file written under another number compares with its own cut.
                const auto expected = cutToUtf8Bytes (cleaned, maxFileNameBytes - parsed[f].digits.length()
                                                                   - 1 - extension.length());
                if (parsed[f].namePart.equalsIgnoreCase (expected))
                {
                    matches[c] = (int) f;
                    claimed[f] = true;
                    break;
                }
            }
        }

        // Second pass, by number. It uses only files left unclaimed and valid, and the digits must
        // equal numberText exactly, so "007_x.wav" is not take 7.
        for (size_t c = 0; c < channels.size(); ++c)
        {
            if (matches[c] >= 0)
                continue;
            const auto digits = numberText (channels[c].takeNumber);
            for (size_t f = 0; f < parsed.size(); ++f)
            {
                if (! claimed[f] && parsed[f].valid && parsed[f].digits == digits)
                {
                    matches[c] = (int) f;
                    claimed[f] = true;
                    break;
                }
            }
        }
        return matches;
    }

    juce::StringArray unclaimedDisplayNames (const juce::Array<juce::File>& files,
                                             const std::vector<int>& matches)
    {
        juce::StringArray names;
        for (int f = 0; f < files.size(); ++f)
        {
            // A file is claimed when its index appears anywhere in matches.
            if (std::find (matches.begin(), matches.end(), f) != matches.end())
                continue;
            const auto parsed = parse (files[f].getFileName());
            // Names that parse as invalid, such as "00_master.wav" or "notes.wav", are left out
            // rather than listed.
            if (parsed.valid)
                names.add (parsed.namePart.replaceCharacter ('_', ' '));
        }
        return names;
    }
}
