#include "midiswitch/MidiSwitchComponent.h"

#include "persistence/AppDataPaths.h"
#include "persistence/RefusedFiles.h"
#include "persistence/SessionDocument.h"
#include "persistence/XmlFiles.h"

// "midiswitch.xml": a root element "MidiSwitch" (any other is refused) with a
// "Bank" child for every named bank and an "Sw" child for every pad with a
// label, in bank then pad order. The colour is written as a signed 32-bit
// number; every number is read within its field's range.
namespace
{
    constexpr const char* rootTag = "MidiSwitch";
    constexpr const char* bankTag = "Bank";
    constexpr const char* padTag = "Sw";

    int intAttribute (const juce::XmlElement& e, const char* name, int fallback)
    {
        return e.hasAttribute (name) ? MidiSwitchComponent::decimalValue (e.getStringAttribute (name)) : fallback;
    }
}

juce::File MidiSwitchComponent::getSettingsFile()
{
    return getAppDataFile ("midiswitch.xml");
}

void MidiSwitchComponent::saveSettings()
{
    juce::XmlElement root (rootTag);
    for (int b = 0; b < numBanks; ++b)
    {
        if (bankNames[b].isNotEmpty())
        {
            auto* bank = root.createNewChildElement (bankTag);
            bank->setAttribute ("b", b);
            bank->setAttribute ("name", bankNames[b]);
        }
        for (int i = 0; i < numPads; ++i)
        {
            const auto& c = cfgs[b][i];
            if (c.label.isEmpty())
                continue;
            auto* pad = root.createNewChildElement (padTag);
            pad->setAttribute ("b", b);
            pad->setAttribute ("i", i);
            pad->setAttribute ("label", c.label);
            pad->setAttribute ("type", c.type);
            pad->setAttribute ("ch", c.channel);
            pad->setAttribute ("cc", c.cc);
            pad->setAttribute ("on", c.ccOn);
            pad->setAttribute ("off", c.ccOff);
            pad->setAttribute ("pc", c.program);
            pad->setAttribute ("note", c.note);
            pad->setAttribute ("vel", c.velocity);
            pad->setAttribute ("mode", c.mode);
            pad->setAttribute ("group", c.group);
            pad->setAttribute ("colour", (int) (juce::int32) c.colour);
        }
    }
    // A failed write keeps the previous file and is not reported.
    sessiondoc::writeFile (root, getSettingsFile());
}

void MidiSwitchComponent::loadSettings()
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String reason;
    // The window writes its file when it closes: a damaged or oversized file,
    // or another kind of document, goes aside first, or that write would
    // replace what the user had in it.
    if (xmlfile::readDocument (getSettingsFile(), sessiondoc::maxFileBytes, rootTag, xml, reason)
        == xmlfile::FileRead::refused)
        refusedfile::refuseSettingsFile (getSettingsFile(), reason);
    if (xml == nullptr)
        return;

    for (auto* e : xml->getChildIterator())
    {
        const int b = intAttribute (*e, "b", 0);
        if (! juce::isPositiveAndBelow (b, numBanks))
            continue;

        if (e->getTagName().equalsIgnoreCase (bankTag))
        {
            bankNames[b] = e->getStringAttribute ("name");
            continue;
        }
        if (! e->getTagName().equalsIgnoreCase (padTag))
            continue;

        const int i = intAttribute (*e, "i", 0);
        if (! juce::isPositiveAndBelow (i, numPads))
            continue;

        const Cfg defaults;
        auto& c = cfgs[b][i];
        c.label = e->getStringAttribute ("label");
        c.type = intAttribute (*e, "type", defaults.type);
        c.channel = intAttribute (*e, "ch", defaults.channel);
        c.cc = intAttribute (*e, "cc", defaults.cc);
        c.ccOn = intAttribute (*e, "on", defaults.ccOn);
        c.ccOff = intAttribute (*e, "off", defaults.ccOff);
        c.program = intAttribute (*e, "pc", defaults.program);
        c.note = intAttribute (*e, "note", defaults.note);
        c.velocity = intAttribute (*e, "vel", defaults.velocity);
        c.mode = intAttribute (*e, "mode", defaults.mode);
        c.group = e->getStringAttribute ("group");
        // Either form of the 32 bits reads back: signed as written here, or
        // unsigned as a person may write it.
        c.colour = e->hasAttribute ("colour") ? (juce::uint32) decimalValue64 (e->getStringAttribute ("colour"))
                                              : defaults.colour;
        // Each number within its field's range, as the form keeps them: the
        // pad text computes with these (a type of 2147483647 would overflow
        // there), and sending could only clamp them anyway.
        c = c.withinRanges();
    }
}
