// "midiswitch.xml": what is written, when, and how hand-written files read.
#include "tests/midiswitch/MidiSwitchTestSupport.h"

#include "persistence/RefusedFiles.h"

#include <optional>

using namespace midiswitchtest;

namespace
{
    // Every test here reads and writes the one real settings path the component uses, so each test
    // that leaves a file behind deletes it itself.
    juce::File settingsFile() { return MidiSwitchComponent::getSettingsFile(); }

    // Makes the folder first so the write cannot fail for want of it; an ASSERT here ends only
    // this helper, and the calling test carries on.
    void writeFile (const char* text)
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (juce::String::fromUTF8 (text)));
    }
}

// Three pads in three banks, two bank names and a lit lamp go through saveSettings and a fresh
// component. The label mixes Japanese with the XML specials <, >, & and a quote, and the group
// keeps its spaces.
TEST_F (MidiSwitchTest, SavedConfigurationLoadsTheSame)
{
    auto& first = make();
    Cfg a;
    a.label = juce::String::fromUTF8 ("ディストーション <on> & \"off\"");
    a.type = Cfg::Type::controlChange;
    a.channel = 16;
    a.cc = 200;          // written as given, read back within range
    a.ccOn = -4;
    a.ccOff = 99;
    a.mode = Cfg::Mode::momentary;
    a.group = " x ";
    a.colour = 0xffe05050;
    Cfg b;
    b.label = "PC";
    b.type = Cfg::Type::programChange;
    b.program = 42;
    b.mode = Cfg::Mode::trigger;
    b.colour = 0x80123456;   // not one of the form's colours
    Cfg c;
    c.label = "N";
    c.type = Cfg::Type::note;
    c.channel = 0;
    c.note = 36;
    c.velocity = 0;
    // Nine is beyond the last mode and must come back as trigger.
    c.mode = 9;

    first.cfgs[0][0] = a;
    first.cfgs[3][13] = b;
    first.cfgs[7][6] = c;
    first.bankNames[0] = juce::String::fromUTF8 ("イントロ");
    first.bankNames[5] = "Solo";
    first.lit[0][0] = true;
    first.saveSettings();
    // Dropping the component writes the file again; the second component below reads it at
    // construction.
    component.reset();

    // What lies outside a field's range comes back at its nearest end.
    auto aRead = a;
    // 200 is cut to 127 and -4 raised to 0, while ccOff 99 lies in range and stays.
    aRead.cc = 127;
    aRead.ccOn = 0;
    auto cRead = c;
    // Channel 0 and velocity 0 both rise to their lowest value, 1.
    cRead.channel = 1;
    cRead.velocity = 1;
    cRead.mode = Cfg::Mode::trigger;

    auto& second = make();
    for (int bank = 0; bank < MidiSwitchComponent::numBanks; ++bank)
    {
        EXPECT_EQ (second.bankNames[bank], (bank == 0 ? juce::String::fromUTF8 ("イントロ") : bank == 5 ? "Solo" : ""));
        for (int pad = 0; pad < MidiSwitchComponent::numPads; ++pad)
        {
            // Every other pad must equal a default Cfg, so nothing spills into a neighbouring pad
            // or bank; b keeps its odd colour 0x80123456 unchanged.
            const Cfg expected = (bank == 0 && pad == 0) ? aRead : (bank == 3 && pad == 13) ? b
                               : (bank == 7 && pad == 6) ? cRead : Cfg();
            EXPECT_TRUE (second.cfgs[bank][pad] == expected) << bank << "/" << pad;
            EXPECT_FALSE (second.lit[bank][pad]) << "lamps are not kept";
        }
    }
    // The editor shows bank 0's name as soon as the component opens.
    EXPECT_EQ (second.bankNameEditor.getText(), juce::String::fromUTF8 ("イントロ"));
}

// Compares the whole file byte for byte: the XML header, CRLF line ends, no Bank element for
// unnamed banks, and one Sw element carrying every field, defaults included.
TEST_F (MidiSwitchTest, OnePadFileHasTheFrameworksForm)
{
    auto& mc = make();
    Cfg c;
    c.label = "Go";
    c.colour = 0xffe05050;
    mc.cfgs[2][5] = c;
    mc.saveSettings();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (settingsFile().loadFileAsData (bytes));
    // The colour is written as a signed int: 0xffe05050 is 4292890704, and 4292890704 minus 2^32
    // gives -2076592.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<MidiSwitch>\r\n"
        "  <Sw b=\"2\" i=\"5\" label=\"Go\" type=\"0\" ch=\"1\" cc=\"0\" on=\"127\" off=\"0\"\r\n"
        "      pc=\"0\" note=\"60\" vel=\"100\" mode=\"0\" group=\"\" colour=\"-2076592\"/>\r\n"
        "</MidiSwitch>\r\n";
    EXPECT_EQ (bytes.toString().toStdString(), expected);
}

// A new component must not create the file. Each edit made through the UI writes it at once, and
// destruction writes whatever was changed directly in the fields.
TEST_F (MidiSwitchTest, TheFileIsWrittenOnEveryChangeAndWhenTheComponentGoes)
{
    auto& mc = make();
    EXPECT_FALSE (settingsFile().exists()) << "opening writes nothing";

    // Typing each letter writes the file, so "A" and then "AB" are each found after their own
    // keystroke.
    typeBankName ("A");
    EXPECT_EQ (mc.bankNames[0], "A");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"A\""));
    typeBankName ("AB");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"AB\""));

    Cfg c;
    c.label = "X";
    // Applying the pad form's result is a write of its own, with no saveSettings call.
    mc.onPadSettingsResult (0, 3, c);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("label=\"X\""));

    // A change made behind its back is written when the component goes.
    mc.bankNames[4] = "late";
    component.reset();
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"late\""));

    // Emptying a pad leaves it out of the file.
    auto& again = make();
    // A default Cfg counts as an empty pad and gets no Sw element; the late bank name written
    // before still leaves Bank elements.
    again.onPadSettingsResult (0, 3, Cfg());
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("<Sw"));
}

// Each case writes a file by hand, opens a component and checks all 8 banks and 14 pads against
// the case. Case names give the rule being tested: missing b and i mean 0, out-of-range indices
// are skipped, tags ignore case, the last duplicate wins, numbers are clamped, and broken or empty
// files give defaults.
TEST_F (MidiSwitchTest, HandWrittenFiles)
{
    struct Expect
    {
        int bank, pad;
        Cfg cfg;
    };
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<Expect> pads;              // every other pad keeps the defaults
        std::vector<const char*> bankNames;    // all eight
    };

    // Builds the expected Cfg: the default, then the label, then whatever the edit lambda changes.
    auto cfg = [] (const char* label, auto edit)
    {
        Cfg c;
        c.label = juce::String::fromUTF8 (label);
        edit (c);
        return c;
    };
    auto none = [] (Cfg&) {};
    // One empty name for each of the eight banks.
    const std::vector<const char*> noNames (8, "");

    const Case cases[] = {
        { "an Sw element without b and i is pad 0 of bank 0; missing attributes are defaults",
          "<MidiSwitch><Sw label=\"A\"/></MidiSwitch>",
          { { 0, 0, cfg ("A", none) } }, noNames },
        { "b outside 0 to 7 and i outside 0 to 13 are skipped",
          "<MidiSwitch><Sw b=\"8\" i=\"0\" label=\"B8\"/><Sw b=\"-1\" label=\"Bm\"/><Sw b=\"1\" i=\"14\" label=\"I14\"/>"
          "<Bank b=\"8\" name=\"x\"/><Sw b=\"7\" i=\"13\" label=\"last\"/></MidiSwitch>",
          { { 7, 13, cfg ("last", none) } }, noNames },
        { "the top and bank tags ignore case; a bank without a name is empty; the last element wins",
          "<midiSWITCH><BANK b=\"2\" name=\"Two\"/><bank b=\"3\" name=\"Three\"/><Bank b=\"3\"/>"
          "<Sw b=\"1\" i=\"1\" label=\"old\"/><Sw b=\"1\" i=\"1\" label=\"new\" note=\"40\"/></midiSWITCH>",
          { { 1, 1, cfg ("new", [] (Cfg& c) { c.note = 40; }) } }, { "", "", "Two", "", "", "", "", "" } },
        { "pad tags ignore case; a foreign tag is no pad, whatever its attributes",
          "<MidiSwitch><Knob b=\"0\" i=\"0\" label=\"knob\"/><sw b=\"0\" i=\"2\" label=\"low\"/>"
          "<SW b=\"0\" i=\"3\" label=\"up\"/></MidiSwitch>",
          { { 0, 2, cfg ("low", none) }, { 0, 3, cfg ("up", none) } }, noNames },
        { "numbers are read with signs and junk after digits, each within its field's range",
          "<MidiSwitch><Sw b=\" 4\" i=\"+2x\" label=\"n\" type=\"7\" ch=\"99\" cc=\"-3\" on=\"1000\" off=\"abc\" pc=\"300\""
          " note=\"12.9\" vel=\"0\" mode=\"5\" group=\" G \" colour=\"4292890704\"/></MidiSwitch>",
          { { 4, 2, cfg ("n", [] (Cfg& c) { c.type = 2; c.channel = 16; c.cc = 0; c.ccOn = 127; c.ccOff = 0;
                                             // "12.9" reads as 12 because reading stops at the
                                             // dot; pc 300 is cut to 127, vel 0 rises to 1, and
                                             // mode 5 falls to 2.
                                             c.program = 127; c.note = 12; c.velocity = 1; c.mode = 2;
                                             // 4292890704 is 0xffe05050 written unsigned, so an
                                             // unsigned colour reads the same as the signed form
                                             // the component writes.
                                             c.group = " G "; c.colour = 0xffe05050; }) } }, noNames },
        { "a signed colour, an empty label read from a file",
          "<MidiSwitch><Sw b=\"0\" i=\"1\" colour=\"-1\" group=\"g\"/></MidiSwitch>",
          { { 0, 1, cfg ("", [] (Cfg& c) { c.colour = 0xffffffff; c.group = "g"; }) } }, noNames },
        { "a file that does not parse leaves the defaults", "<MidiSwitch><Sw label=\"A\">", {}, noNames },
        { "an empty file leaves the defaults", "", {}, noNames },
    };

    // Every case starts without a file. Destroying the component writes one, so it is deleted at
    // the end of each pass.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (c.text);
        auto& mc = make();
        for (int bank = 0; bank < MidiSwitchComponent::numBanks; ++bank)
        {
            EXPECT_EQ (mc.bankNames[bank], juce::String::fromUTF8 (c.bankNames[(size_t) bank])) << bank;
            for (int pad = 0; pad < MidiSwitchComponent::numPads; ++pad)
            {
                // When several entries name the same pad the last one is expected; an unnamed pad
                // expects the default.
                Cfg expected;
                for (auto& e : c.pads)
                    if (e.bank == bank && e.pad == pad)
                        expected = e.cfg;
                const auto& got = mc.cfgs[bank][pad];
                // On failure, the label, note and hex colour show which field differs without a
                // debugger.
                EXPECT_TRUE (got == expected) << bank << "/" << pad << " label " << got.label << " note " << got.note
                                              << " colour " << juce::String::toHexString ((int) got.colour);
            }
        }
        component.reset();
        settingsFile().deleteFile();
    }
}

// For each value, every numeric field of pad 1/3 gets the same text. Both the int limits and
// numbers past them must land on each field's nearest end.
TEST_F (MidiSwitchTest, ExtremeNumbersAreReadWithinRangeAndThePadsFormOpens)
{
    // Numbers at the ends of what an int holds, and beyond: the pad's form
    // computes with type and mode, which must not overflow there.
    struct Case { const char* value; int type, channel, data, velocity, mode; };
    const Case cases[] = {
        { "2147483647",  Cfg::Type::note,           16, 127, 127, Cfg::Mode::trigger },
        { "-2147483648", Cfg::Type::controlChange,  1,  0,   1,   Cfg::Mode::toggle },
        { "99999999999", Cfg::Type::note,           16, 127, 127, Cfg::Mode::trigger },
        { "-99999999999", Cfg::Type::controlChange, 1,  0,   1,   Cfg::Mode::toggle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const juce::String v (c.value);
        writeFile (("<MidiSwitch><Sw b=\"1\" i=\"3\" label=\"x\" type=\"" + v + "\" ch=\"" + v + "\" cc=\"" + v
                    + "\" on=\"" + v + "\" off=\"" + v + "\" pc=\"" + v + "\" note=\"" + v + "\" vel=\"" + v
                    + "\" mode=\"" + v + "\"/></MidiSwitch>").toRawUTF8());
        auto& mc = make();
        const auto& got = mc.cfgs[1][3];
        EXPECT_EQ (got.type, c.type);
        EXPECT_EQ (got.channel, c.channel);
        // cc, on, off, pc and note all share the range 0 to 127, so one expected value covers all
        // five.
        for (int field : { got.cc, got.ccOn, got.ccOff, got.program, got.note })
            EXPECT_EQ (field, c.data);
        EXPECT_EQ (got.velocity, c.velocity);
        EXPECT_EQ (got.mode, c.mode);

        // The form shows the pad as read, and OK gives it back unchanged.
        std::optional<Cfg> applied;
        // A form built straight from the pad that was read, with a callback that records what OK
        // hands back.
        MidiSwitchComponent::Settings form (got, [&] (Cfg result) { applied = result; });
        // ComboBox ids start at 1 because JUCE keeps 0 for no selection. A type or mode left
        // unclamped would pick no item here.
        EXPECT_EQ (form.typeBox.getSelectedId(), c.type + 1);
        EXPECT_EQ (form.modeBox.getSelectedId(), c.mode + 1);
        form.okButton.triggerClick();
        // Gives the message loop time to run before the result is checked.
        testsupport::pumpFor (20);
        ASSERT_TRUE (applied.has_value());
        EXPECT_TRUE (*applied == got);

        component.reset();
        settingsFile().deleteFile();
    }
}

// A folder at the file's path reads as no file, and a save that cannot replace it is ignored
// without a report.
TEST_F (MidiSwitchTest, AFolderInPlaceOfTheFileIsMissingAndAFailedWriteIsQuiet)
{
    ASSERT_TRUE (settingsFile().createDirectory());
    auto& mc = make();
    mc.bankNames[0] = "kept?";
    // The destruction at the next step tries the same write and must stay quiet too.
    mc.saveSettings();   // cannot replace a folder; nothing is reported
    EXPECT_TRUE (settingsFile().isDirectory());
    component.reset();
    // With the folder gone nothing was ever saved, so the next component opens with empty names.
    settingsFile().deleteRecursively();

    auto& again = make();
    EXPECT_EQ (again.bankNames[0], "");
}

// Neither component writes on opening. Each writes when destroyed, so the one destroyed last
// decides the file.
TEST_F (MidiSwitchTest, TwoComponentsTheLastToWriteWins)
{
    auto first = std::make_unique<MidiSwitchComponent> (*engine, keys, [] (const juce::MidiMessage&) {});
    auto second = std::make_unique<MidiSwitchComponent> (*engine, keys, [] (const juce::MidiMessage&) {});
    first->bankNames[0] = "first";
    second->bankNames[0] = "second";
    // The second is destroyed first, so the first overwrites it and "first" is read back.
    second.reset();
    first.reset();
    auto& mc = make();
    EXPECT_EQ (mc.bankNames[0], "first");
}

// A file cut off by a failing disk was read as missing, and the write when the
// window closed replaced it with the defaults: it is kept aside, byte for byte.
TEST_F (MidiSwitchTest, ADamagedFileIsKeptAsideBeforeTheDefaultsAreWritten)
{
    // The file breaks off inside an attribute, so it does not parse.
    writeFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MidiSwitch><Bank b=\"0\" name=\"Intro\"/><Pad b=\"0\" i=\"0\" lab");
    juce::MemoryBlock original;
    ASSERT_TRUE (settingsFile().loadFileAsData (original));

    // Only the file side matters here, so the returned component is unused; it loads the defaults.
    make();
    component.reset();   // writes its file

    const auto kept = settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                          "midiswitch.refused-*.xml");
    // The damaged bytes are copied aside exactly once before the defaults replace the file.
    ASSERT_EQ (kept.size(), 1);
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, original);
    EXPECT_TRUE (settingsFile().existsAsFile());
    // The notes about refused settings name the copy, so it can be found.
    EXPECT_TRUE (refusedfile::settingsNotes().joinIntoString ("\n").contains (kept[0].getFileName()));
}
