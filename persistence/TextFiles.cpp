#include "persistence/TextFiles.h"

#include <cmath>
#include <memory>

namespace textfile
{
    namespace
    {
        bool hasUsableParent (const juce::File& file)
        {
            if (file == juce::File() || file.getFullPathName().isEmpty())
                return false;
            auto parent = file.getParentDirectory();
            // A target directly in the filesystem root means the base folder was unknown.
            return parent != juce::File() && parent.getFullPathName() != "/" && parent != file;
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

        // The framework names the temporary file ".<name>_temp<hex><ext>", up to
        // 14 bytes longer than the target's name (more when it has to number
        // it); for a name close to the 255-byte limit of one file name that
        // would fail, so such a target gets a short temporary name of its own.
        std::unique_ptr<juce::TemporaryFile> temporaryFileFor (const juce::File& file)
        {
            constexpr int maxFileNameBytes = 255, frameworkExtraBytes = 18;
            if ((int) file.getFileName().getNumBytesAsUTF8() + frameworkExtraBytes <= maxFileNameBytes)
                return std::make_unique<juce::TemporaryFile> (file, juce::TemporaryFile::useHiddenFile);

            auto temp = file.getParentDirectory().getNonexistentChildFile (
                ".morvade_temp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), ".tmp", false);
            return std::make_unique<juce::TemporaryFile> (file, temp);
        }

        bool writeBytes (const juce::File& file, const void* data, size_t size)
        {
            if (! hasUsableParent (file))
                return false;
            if (! file.getParentDirectory().createDirectory())
                return false;
            if (file.isDirectory())
                return false;

            auto temp = temporaryFileFor (file);
            {
                juce::FileOutputStream out (temp->getFile());
                if (! out.openedOk())
                    return false;
                if (size > 0 && ! out.write (data, size))
                    return false;
                out.flush();
                if (out.getStatus().failed())
                    return false;
            }
            return temp->overwriteTargetFileWithTemporary();
        }
    }

    bool readTrimmed (const juce::File& file, juce::String& out)
    {
        if (! file.existsAsFile())
            return false;
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;
        out = in.readEntireStreamAsString().trim();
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

    bool writeAtomically (const juce::File& file, const juce::String& text, LineEnds lineEnds)
    {
        const auto converted = toLineEnds (text, lineEnds);
        const auto utf8 = converted.toRawUTF8();
        return writeBytes (file, utf8, converted.getNumBytesAsUTF8());
    }

    bool writeAtomically (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return writeBytes (file, bytes.getData(), bytes.getSize());
    }
}
