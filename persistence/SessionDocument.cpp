#include "persistence/SessionDocument.h"

#include "persistence/PluginBlacklist.h"

#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "persistence/XmlFiles.h"

#include <cmath>
#include <cstring>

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
        return e.getStringAttribute (name).substring (0, maxNameLength).removeCharacters ("\r\n\t");
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
    {
        return xmlfile::readFile (file, maxFileBytes);
    }

    xmlfile::FileRead readFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& document, juce::String& reason)
    {
        return xmlfile::readDocument (file, maxFileBytes, rootTag, document, reason);
    }

    bool isAddedChannelElement (const juce::XmlElement& channel)
    {
        // The kinds of the channels a user adds: audio input and MIDI instrument.
        constexpr int audioInput = 1, midiInstrument = 6;
        if (! channel.hasAttribute ("added") || readInt (channel, "added", 0) != 1)
            return false;
        const int kind = readInt (channel, "kind", audioInput);
        return kind == audioInput || kind == midiInstrument;
    }

    int countChannelsAfterRestore (const juce::XmlElement& document, int builtChannels)
    {
        int count = juce::jmax (0, builtChannels);
        if (auto* list = findChild (document, channelsTag))
            for (auto* channel : list->getChildIterator())
                if (isAddedChannelElement (*channel))
                    ++count;
        return count;
    }

    juce::String channelLimitMessage()
    {
        return juce::String::fromUTF8 ("チャンネルは SYNCROOM のチャンネルを含めて最大 ")
               + juce::String (maxChannels) + juce::String::fromUTF8 (" までです。");
    }

    juce::String pluginLimitMessage()
    {
        return juce::String::fromUTF8 ("1 チャンネルのプラグインは最大 ")
               + juce::String (maxPluginsPerChannel) + juce::String::fromUTF8 (" までです。");
    }

    juce::String learnLimitMessage()
    {
        return juce::String::fromUTF8 ("MIDI ラーンの割り当ては最大 ")
               + juce::String (maxLearnEntries) + juce::String::fromUTF8 (" までです。");
    }

    int countLearnEntries (const juce::XmlElement& plugin)
    {
        int entries = 0;
        for (auto* entry : plugin.getChildIterator())
            if (entry->getTagName().equalsIgnoreCase (ccTag))
                ++entries;
        return entries;
    }

    bool checkLimits (const juce::XmlElement& document, juce::String& message, int builtChannels)
    {
        int learnEntries = 0;
        if (auto* list = findChild (document, channelsTag))
        {
            // Elements that make no channel are still read one by one.
            if (list->getNumChildElements() > maxChannels
                || countChannelsAfterRestore (document, builtChannels) > maxChannels)
            {
                message = juce::String::fromUTF8 ("チャンネルが多すぎるため読み込みませんでした（SYNCROOM のチャンネルを含めて最大 ")
                          + juce::String (maxChannels) + juce::String::fromUTF8 ("）。");
                return false;
            }

            for (auto* channel : list->getChildIterator())
            {
                auto* plugins = findChild (*channel, pluginsTag);
                if (plugins == nullptr)
                    continue;
                if (plugins->getNumChildElements() > maxPluginsPerChannel)
                {
                    message = juce::String::fromUTF8 ("1 チャンネルのプラグインが多すぎるため読み込みませんでした（最大 ")
                              + juce::String (maxPluginsPerChannel) + juce::String::fromUTF8 ("）。");
                    return false;
                }
                for (auto* plugin : plugins->getChildIterator())
                    learnEntries += countLearnEntries (*plugin);
            }
        }

        if (learnEntries > maxLearnEntries)
        {
            message = juce::String::fromUTF8 ("MIDI ラーンの割り当てが多すぎるため読み込みませんでした（最大 ")
                      + juce::String (maxLearnEntries) + juce::String::fromUTF8 ("）。");
            return false;
        }
        return true;
    }

    bool decodeState (const juce::String& text, juce::MemoryBlock& out)
    {
        const int dot = text.indexOfChar ('.');
        if (dot <= 0 || dot > 10)
            return false;
        const auto countText = text.substring (0, dot);
        if (! countText.containsOnly ("0123456789"))
            return false;
        const auto count = (juce::uint64) countText.getLargeIntValue();

        // The framework's characters run from '+' (43) over 64 codes; each
        // carries 6 bits, others are skipped by its decoder.
        juce::uint64 characters = 0;
        for (auto p = text.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
            if (juce::isPositiveAndBelow ((int) *p - 43, 80))
                ++characters;

        if (count > (juce::uint64) maxStateBytes || count * 8 > characters * 6 + 7)
            return false;

        juce::MemoryBlock decoded;
        if (! decoded.fromBase64Encoding (text))
            return false;
        out = std::move (decoded);
        return true;
    }

    bool isReadableVst3State (const juce::MemoryBlock& state)
    {
        constexpr juce::uint32 binaryXmlMagic = 0x21324356;
        const auto* bytes = static_cast<const char*> (state.getData());
        const auto size = state.getSize();
        if (size < 9 || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
            return false;

        // The length counts the text; a zero byte follows it.
        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (textLength < 1 || textLength > size - 9)
            return false;
        const auto* text = bytes + 8;
        if (text[textLength] != 0 || std::memchr (text, 0, textLength) != nullptr
            || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
            return false;

        auto xml = xmlfile::parse (text, textLength);
        if (xml == nullptr)
            return false;
        for (auto* part : { "IComponent", "IEditController" })
        {
            if (auto* e = xml->getChildByName (part))
            {
                juce::MemoryBlock ignored;
                if (! decodeState (e->getAllSubText(), ignored))
                    return false;
            }
        }
        return true;
    }

    bool isSessionRoot (const juce::XmlElement& e)
    {
        return e.getTagName().equalsIgnoreCase (rootTag);
    }

    bool writeFile (const juce::XmlElement& document, const juce::File& file)
    {
        return xmlfile::writeFile (document, file);
    }

    PluginCheck checkPlugin (const juce::KnownPluginList& known,
                             const juce::PluginDescription& wanted,
                             juce::PluginDescription& resolved)
    {
        if (wanted.fileOrIdentifier.isEmpty())
            return PluginCheck::unknown;
        if (isBlacklistedType (known, wanted))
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

    juce::String KnownPluginIndex::keyOf (const juce::PluginDescription& d)
    {
        return d.pluginFormatName + "\n" + d.fileOrIdentifier + "\n" + juce::String (d.uniqueId);
    }

    KnownPluginIndex::KnownPluginIndex (const juce::KnownPluginList& known)
        : types (known.getTypes())
    {
        for (auto& file : known.getBlacklistedFiles())
            blacklisted.insert (file);
        // The first of several equal types counts, as in checkPlugin.
        for (int i = 0; i < types.size(); ++i)
            firstType.emplace (keyOf (types.getReference (i)), i);
    }

    PluginCheck KnownPluginIndex::check (const juce::PluginDescription& wanted, juce::PluginDescription& resolved) const
    {
        if (wanted.fileOrIdentifier.isEmpty())
            return PluginCheck::unknown;
        if (blacklisted.count (wanted.fileOrIdentifier) != 0)
            return PluginCheck::blacklisted;
        const auto found = firstType.find (keyOf (wanted));
        if (found == firstType.end())
            return PluginCheck::unknown;
        resolved = types.getReference (found->second);
        return PluginCheck::known;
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
    juce::MemoryBlock bytes;
    if (textfile::readBytes (file, bytes))
        stage.setAttribute (juce::String (attribute.text), textfile::textFromBytes (bytes));
}
