#include "persistence/RefusedFiles.h"

namespace refusedfile
{
    juce::File nameFor (const juce::File& file, juce::Time when)
    {
        const auto stamp = ".refused-" + when.formatted ("%Y-%m-%d_%H-%M-%S");
        const auto stem = file.getFileNameWithoutExtension();
        const auto extension = file.getFileExtension();
        for (int attempt = 1;; ++attempt)
        {
            const auto suffix = attempt == 1 ? juce::String() : "-" + juce::String (attempt);
            auto candidate = file.getSiblingFile (stem + stamp + suffix + extension);
            if (! candidate.exists() && ! candidate.isSymbolicLink())
                return candidate;
        }
    }

    juce::File moveAside (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return {};
        auto target = nameFor (file, juce::Time::getCurrentTime());
        // A rename within the folder: the bytes stay exactly as they were.
        return file.moveFileTo (target) ? target : juce::File();
    }

    juce::String describe (const juce::File& original, const juce::File& keptAs, const juce::String& reason)
    {
        if (keptAs != juce::File())
            return reason + juce::String::fromUTF8 ("\n元のファイルは「") + keptAs.getFileName()
                   + juce::String::fromUTF8 ("」として同じフォルダに残しました:\n") + keptAs.getFullPathName();
        return reason + juce::String::fromUTF8 ("\n元のファイルは移動できなかったため、そのまま残っています:\n")
               + original.getFullPathName();
    }

    namespace
    {
        struct Notes
        {
            juce::CriticalSection lock;
            juce::StringArray lines;
        };

        Notes& notes()
        {
            static Notes instance;
            return instance;
        }
    }

    void refuseSettingsFile (const juce::File& file, const juce::String& reason)
    {
        const auto text = describe (file, moveAside (file), file.getFileName() + ": " + reason);
        auto& n = notes();
        const juce::ScopedLock sl (n.lock);
        n.lines.add (text);
    }

    juce::StringArray settingsNotes()
    {
        auto& n = notes();
        const juce::ScopedLock sl (n.lock);
        return n.lines;
    }
}
