#pragma once

#include "persistence/XmlFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_map>
#include <unordered_set>

// Reading and writing helpers for the session document ("session.xml") and band
// files: element names, the number rules of the reader, the file form, the stage
// values that a band carries, and the check of a plug-in named by a file against
// the plug-ins the user scanned.
namespace sessiondoc
{
    // Element names. Tags are matched ignoring case, attribute names exactly.
    inline constexpr const char* rootTag     = "MVVSTHostSession";
    inline constexpr const char* masterTag   = "Master";
    inline constexpr const char* audioTag    = "Audio";
    inline constexpr const char* channelsTag = "Channels";
    inline constexpr const char* channelTag  = "Channel";
    inline constexpr const char* pluginsTag  = "Plugins";
    inline constexpr const char* pluginTag   = "Plugin";
    inline constexpr const char* ccTag       = "Cc";
    inline constexpr const char* stageTag    = "Stage";

    // The fader's top: +12 dB as a linear gain. Gains read from a file are kept
    // within 0 ... this, so no file can put an absurd level on the audio path.
    double maxFaderGain();

    // The first child whose tag equals `tag` ignoring case, or null.
    juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef tag);

    // An integer or flag: the leading decimal digits ("1.0" reads 1, text that
    // does not start with a number reads 0); `fallback` when the attribute is missing.
    int readInt (const juce::XmlElement& e, juce::StringRef name, int fallback);
    bool readFlag (const juce::XmlElement& e, juce::StringRef name, bool fallback);

    // A number; `fallback` when missing or not finite (inf, nan, 1e999).
    double readNumber (const juce::XmlElement& e, juce::StringRef name, double fallback);

    // readNumber, then kept within lo ... hi.
    double readClamped (const juce::XmlElement& e, juce::StringRef name, double fallback, double lo, double hi);

    // A gain: readNumber kept within 0 ... maxFaderGain().
    float readGain (const juce::XmlElement& e, juce::StringRef name);

    // Names read from a file are cut to this many characters: far above any
    // real name, and names become file names (takes, icons).
    inline constexpr int maxNameLength = 256;

    // A name from a file without CR, LF and tab, at most maxNameLength characters.
    juce::String readName (const juce::XmlElement& e, juce::StringRef name);

    // What a session or band file may hold: far above real sessions, low
    // enough that building it never keeps the message thread busy for long.
    inline constexpr size_t maxFileBytes = 256u << 20;
    inline constexpr int maxChannels = 256;
    inline constexpr int maxPluginsPerChannel = 64;
    inline constexpr int maxLearnEntries = 4096;

    // Parses a session or band file; null when it is missing, not a regular
    // file, too big, nested too deeply or does not parse.
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

    // Reads a session or band file (xmlfile::readDocument): a document whose
    // top element is not rootTag is refused like a damaged one.
    xmlfile::FileRead readFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& document, juce::String& reason);

    // Is this Channel element one that a restore turns into a channel of its
    // own (added by the user, an audio input or a MIDI instrument)?
    bool isAddedChannelElement (const juce::XmlElement& channel);

    // The number of channels the program holds, and writes back, after the
    // document is applied over `builtChannels` channels that the SYNCROOM
    // set-up builds itself (the send channel, which is never written, not
    // counted). Only elements that make a channel count.
    int countChannelsAfterRestore (const juce::XmlElement& document, int builtChannels);

    // Checks a parsed document against the limits above; false with a message
    // for the user when it holds more. The channels are counted as
    // countChannelsAfterRestore (document, builtChannels).
    bool checkLimits (const juce::XmlElement& document, juce::String& message, int builtChannels = 0);

    // The user's answer when an add would pass a limit; each names it.
    juce::String channelLimitMessage();
    juce::String pluginLimitMessage();
    juce::String learnLimitMessage();

    // The number of Cc entries below a Plugin element (each is one MIDI-learn
    // entry in the file).
    int countLearnEntries (const juce::XmlElement& plugin);

    // A plug-in state is at most this big.
    inline constexpr size_t maxStateBytes = 128u << 20;

    // Decodes a plug-in state from the framework's memory-block text ("<byte
    // count>.<characters>"). False, with `out` untouched, when the text is not
    // one: no dot, a count that is not a plain decimal number, larger than its
    // characters can hold or than maxStateBytes.
    bool decodeState (const juce::String& text, juce::MemoryBlock& out);

    // Does a state block have the framing that the framework's VST3 host reads
    // (binary-XML header, a text length within the block, the text terminated
    // and valid UTF-8, the XML readable, its component and controller blocks
    // decodable)? The host trusts all of it and reads past the block otherwise.
    bool isReadableVst3State (const juce::MemoryBlock& state);

    // Is this the root of a session document?
    bool isSessionRoot (const juce::XmlElement& e);

    // Writes the document in the framework's default XML form (UTF-8 declaration,
    // CR LF, lines wrapped at 60) through a checked temporary file that replaces
    // the target; creates the folder. False when anything failed (the old file stays).
    bool writeFile (const juce::XmlElement& document, const juce::File& file);

    // The stage values a band carries: attribute name and file name in the
    // application-data folder, in the order they are written.
    struct StageValue { const char* attribute; const char* fileName; };
    inline constexpr StageValue stageValues[] = {
        { "pos",    "stage_pos.txt" },
        { "size",   "stage_size.txt" },
        { "hidden", "stage_hidden.txt" },
        { "name",   "stage_name.txt" },
    };

    // How a plug-in named by a file relates to the known plug-in list.
    enum class PluginCheck { known, unknown, blacklisted };

    // Looks for the known type with the same format, the same identifier and the
    // same file as `wanted`; on success `resolved` is that known type, which is
    // what gets loaded. A file on the list's blacklist is refused first.
    PluginCheck checkPlugin (const juce::KnownPluginList& known,
                             const juce::PluginDescription& wanted,
                             juce::PluginDescription& resolved);

    // The known list taken once for the plug-ins of a whole session: the same
    // answers as checkPlugin, each without a walk through the list (a session
    // of thousands of plug-ins against a list of thousands of types).
    class KnownPluginIndex
    {
    public:
        explicit KnownPluginIndex (const juce::KnownPluginList& known);
        PluginCheck check (const juce::PluginDescription& wanted, juce::PluginDescription& resolved) const;

    private:
        static juce::String keyOf (const juce::PluginDescription& d);
        juce::Array<juce::PluginDescription> types;
        std::unordered_set<juce::String> blacklisted;
        std::unordered_map<juce::String, int> firstType;   // key -> index into types
    };
}

// Copies one stage value from a band's Stage element to its settings file:
// written byte for byte without CR characters and without an added line end,
// through a temporary file. Nothing happens when the attribute is missing.
bool writeAttributeToTextFile (const juce::XmlElement& stage, juce::StringRef attribute,
                               const juce::String& fileName);

// Copies the whole content of a settings file into an attribute, when the file
// exists as a file.
void readTextFileIntoAttribute (juce::XmlElement& stage, juce::StringRef attribute,
                                const juce::String& fileName);
