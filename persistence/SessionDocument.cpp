#include "persistence/SessionDocument.h"

#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"

#include <cmath>

namespace sessiondoc
{
    double maxFaderGain()
    {
        return std::pow (10.0, 12.0 / 20.0);
    }

    juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }

    int readInt (const juce::XmlElement& e, juce::StringRef name, int fallback)
    {
        if (! e.hasAttribute (name))
            return fallback;
        return e.getStringAttribute (name).getIntValue();
    }

    bool readFlag (const juce::XmlElement& e, juce::StringRef name, bool fallback)
    {
        return readInt (e, name, fallback ? 1 : 0) != 0;
    }

    double readNumber (const juce::XmlElement& e, juce::StringRef name, double fallback)
    {
        if (! e.hasAttribute (name))
            return fallback;
        const auto value = e.getStringAttribute (name).getDoubleValue();
        return std::isfinite (value) ? value : fallback;
    }

    double readClamped (const juce::XmlElement& e, juce::StringRef name, double fallback, double lo, double hi)
    {
        return juce::jlimit (lo, hi, readNumber (e, name, fallback));
    }

    float readGain (const juce::XmlElement& e, juce::StringRef name)
    {
        return (float) readClamped (e, name, 1.0, 0.0, maxFaderGain());
    }

    juce::String readName (const juce::XmlElement& e, juce::StringRef name)
    {
        return e.getStringAttribute (name).removeCharacters ("\r\n\t");
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return nullptr;
        return juce::parseXML (file);
    }

    bool isSessionRoot (const juce::XmlElement& e)
    {
        return e.getTagName().equalsIgnoreCase (rootTag);
    }

    bool writeFile (const juce::XmlElement& document, const juce::File& file)
    {
        if (file == juce::File() || ! file.getParentDirectory().createDirectory() || file.isDirectory())
            return false;
        return document.writeTo (file);
    }

    PluginCheck checkPlugin (const juce::KnownPluginList& known,
                             const juce::PluginDescription& wanted,
                             juce::PluginDescription& resolved)
    {
        if (wanted.fileOrIdentifier.isEmpty())
            return PluginCheck::unknown;
        if (known.getBlacklistedFiles().contains (wanted.fileOrIdentifier))
            return PluginCheck::blacklisted;

        for (const auto& type : known.getTypes())
        {
            if (type.pluginFormatName == wanted.pluginFormatName
                && type.fileOrIdentifier == wanted.fileOrIdentifier
                && type.uniqueId == wanted.uniqueId)
            {
                resolved = type;
                return PluginCheck::known;
            }
        }
        return PluginCheck::unknown;
    }
}

bool writeAttributeToTextFile (const juce::XmlElement& stage, juce::StringRef attribute,
                               const juce::String& fileName)
{
    if (! stage.hasAttribute (attribute))
        return false;
    const auto text = stage.getStringAttribute (attribute).removeCharacters ("\r");
    return textfile::writeAtomically (getAppDataFile (fileName), text, textfile::LineEnds::lf);
}

void readTextFileIntoAttribute (juce::XmlElement& stage, juce::StringRef attribute,
                                const juce::String& fileName)
{
    const auto file = getAppDataFile (fileName);
    if (! file.existsAsFile())
        return;
    juce::FileInputStream in (file);
    if (in.openedOk())
        stage.setAttribute (juce::String (attribute.text), in.readEntireStreamAsString());
}
