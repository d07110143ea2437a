// The pad settings form: what it shows, how it reads what was typed, and the
// dialog around it.
#include "tests/midiswitch/MidiSwitchTestSupport.h"

#include <map>
#include <optional>

using namespace midiswitchtest;

namespace
{
    // The form's Japanese texts are compared through UTF-8 literals decoded here.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The form of the topmost modal dialog, or null.
    MidiSwitchComponent::Settings* openForm()
    {
        // Null when nothing is modal, when the topmost modal component is not a DialogWindow, or
        // when its content is another component.
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (testsupport::topModalComponent()))
            return dynamic_cast<MidiSwitchComponent::Settings*> (dialog->getContentComponent());
        return nullptr;
    }

    // The labels of the pads in the file, joined by spaces.
    juce::String savedLabels()
    {
        juce::StringArray labels;
        // Empty when the file is absent or unparsable. Labels keep the order of the "Sw" elements,
        // which the dialog test expects to be bank by bank.
        if (auto xml = juce::parseXML (MidiSwitchComponent::getSettingsFile()))
            for (auto* e : xml->getChildWithTagNameIterator ("Sw"))
                labels.add (e->getStringAttribute ("label"));
        return labels.joinIntoString (" ");
    }
}

// How a number field is parsed on OK: leading blanks and a plus sign are skipped, then digits are
// read up to the first other character. Text without a leading digit gives 0.
TEST_F (MidiSwitchTest, FormReadsWhatWasTyped)
{
    struct Case
    {
        const char* what;
        const char* typed;   // into the editor named by `field`
        const char* field;
        int expected;
    };
    const Case cases[] = {
        { "leading blanks, digits up to the first other character", "  12abc", "cc", 12 },
        { "a plus sign", "+7", "cc", 7 },
        { "nothing is 0", "", "program", 0 },
        { "no digits is 0", "abc", "note", 0 },
        { "a sign alone is 0", "- 5", "ccOff", 0 },
        { "channel with trailing text", " 9ch", "channel", 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::optional<Cfg> applied;
        // The callback records the Cfg the form hands over on OK.
        MidiSwitchComponent::Settings form (Cfg(), [&] (Cfg cfg) { applied = cfg; });
        // Pairs each field name with its editor and the Cfg member it fills, so one table drives
        // every field.
        const std::map<std::string, std::pair<juce::TextEditor*, int Cfg::*>> fields = {
            { "cc", { &form.ccEditor, &Cfg::cc } },
            { "ccOff", { &form.ccOffEditor, &Cfg::ccOff } },
            { "program", { &form.programEditor, &Cfg::program } },
            { "note", { &form.noteEditor, &Cfg::note } },
            { "channel", { &form.channelEditor, &Cfg::channel } },
        };
        const auto& [editor, member] = fields.at (c.field);
        editor->setText (c.typed, false);
        // The click arrives through the message loop, hence the pump before the check.
        form.okButton.triggerClick();
        testsupport::pumpFor (20);
        // Stops this test if OK never delivered a result, since dereferencing below would fail.
        ASSERT_TRUE (applied.has_value());
        EXPECT_EQ ((*applied).*member, c.expected);
    }
}

// A number typed outside its field was stored as typed (up to int's end), shown
// on the pad and written to the file, and clamped only when sent or read back.
// OK keeps each field within the range the file reader uses.
TEST_F (MidiSwitchTest, FormKeepsEveryNumberWithinItsField)
{
    // One value typed into one field. stored is the value kept in the Cfg and in the file, and
    // padText is what the pad shows.
    struct Case
    {
        const char* field;   // the file's attribute of the field typed into
        const char* typed;
        int type;            // the pad's MIDI type, so that its text shows the field
        int stored;
        const char* padText; // the pad's second line
    };
    // Ranges used here: velocity 1-127, note, cc, on, off and program 0-127, channel 1-16. Numbers
    // too long for int land at the top of the range, and text without digits reads as 0 and is
    // then raised to the field's minimum (for example "loud" gives velocity 1). The off value
    // never shows on the pad.
    const Case cases[] = {
        { "vel",  "9223372036854775808", Cfg::Type::note,          127, "N60v127・ch1" },
        { "vel",  "128",                 Cfg::Type::note,          127, "N60v127・ch1" },
        { "vel",  "127",                 Cfg::Type::note,          127, "N60v127・ch1" },
        { "vel",  "1",                   Cfg::Type::note,          1,   "N60v1・ch1" },
        { "vel",  "0",                   Cfg::Type::note,          1,   "N60v1・ch1" },
        { "vel",  "-5",                  Cfg::Type::note,          1,   "N60v1・ch1" },
        { "vel",  "loud",                Cfg::Type::note,          1,   "N60v1・ch1" },
        { "note", "9223372036854775808", Cfg::Type::note,          127, "N127v100・ch1" },
        { "note", "-1",                  Cfg::Type::note,          0,   "N0v100・ch1" },
        { "cc",   "128",                 Cfg::Type::controlChange, 127, "CC127・127・ch1" },
        { "cc",   "-2147483649",         Cfg::Type::controlChange, 0,   "CC0・127・ch1" },
        { "on",   "300",                 Cfg::Type::controlChange, 127, "CC0・127・ch1" },
        { "on",   "-1",                  Cfg::Type::controlChange, 0,   "CC0・0・ch1" },
        { "off",  "99999999999",         Cfg::Type::controlChange, 127, "CC0・127・ch1" },
        { "off",  "-7",                  Cfg::Type::controlChange, 0,   "CC0・127・ch1" },
        { "pc",   "128",                 Cfg::Type::programChange, 127, "PC127・ch1" },
        { "pc",   "-128",                Cfg::Type::programChange, 0,   "PC0・ch1" },
        { "ch",   "17",                  Cfg::Type::programChange, 16,  "PC0・ch16" },
        { "ch",   "99999999999",         Cfg::Type::programChange, 16,  "PC0・ch16" },
        { "ch",   "0",                   Cfg::Type::programChange, 1,   "PC0・ch1" },
        { "ch",   "x",                   Cfg::Type::programChange, 1,   "PC0・ch1" },
    };

    // One component for all cases. Each case overwrites bank 2 pad 4, and the file is rewritten
    // each time.
    auto& mc = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field) + " typed as " + c.typed);
        Cfg start;
        start.label = "x";
        start.type = c.type;
        // The dialog's form, applied to pad 4 of bank 2 as the dialog does.
        bool applied = false;
        // Starts from a Cfg with a label, since pads with an empty label do nothing.
        MidiSwitchComponent::Settings form (start, [&] (Cfg cfg) { mc.onPadSettingsResult (2, 4, cfg); applied = true; });
        const std::map<std::string, std::pair<juce::TextEditor*, int Cfg::*>> fields = {
            { "ch",   { &form.channelEditor,  &Cfg::channel } },
            { "cc",   { &form.ccEditor,       &Cfg::cc } },
            { "on",   { &form.ccOnEditor,     &Cfg::ccOn } },
            { "off",  { &form.ccOffEditor,    &Cfg::ccOff } },
            { "pc",   { &form.programEditor,  &Cfg::program } },
            { "note", { &form.noteEditor,     &Cfg::note } },
            { "vel",  { &form.velocityEditor, &Cfg::velocity } },
        };
        const auto& [editor, member] = fields.at (c.field);
        editor->setText (c.typed, false);
        // A click is delivered as a message, like a real one.
        form.okButton.triggerClick();
        // Bounded wait for the click's message.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return applied; }));

        EXPECT_EQ (mc.cfgs[2][4].*member, c.stored);
        // The pad views show only the current bank, so bank 2 is brought up before reading pad 4's
        // text.
        mc.setBank (2);
        EXPECT_EQ (mc.pads[4]->subLabel, utf8 (c.padText));

        auto xml = juce::parseXML (MidiSwitchComponent::getSettingsFile());
        ASSERT_NE (xml, nullptr);
        // Bank 2 pad 4 is the only non-empty pad, so the first element with i = 4 is its entry.
        auto* pad = xml->getChildByAttribute ("i", "4");
        ASSERT_NE (pad, nullptr);
        // Each field is written as an attribute named as in the table, holding the value after
        // clamping.
        EXPECT_EQ (pad->getStringAttribute (c.field), juce::String (c.stored));
    }
}

// A full round trip: every Cfg field is shown in its control, the layout is fixed, and OK returns
// the Cfg with only the edited fields changed.
TEST_F (MidiSwitchTest, FormShowsAndReturnsEveryField)
{
    Cfg c;
    c.label = "Lead";
    c.type = Cfg::Type::note;
    c.channel = 10;
    c.cc = 11;
    c.ccOn = 120;
    c.ccOff = 3;
    c.program = 8;
    c.note = 62;
    c.velocity = 90;
    c.mode = Cfg::Mode::trigger;
    c.group = "drums";
    c.colour = 0xff3f7fe0;

    std::optional<Cfg> applied;
    MidiSwitchComponent::Settings form (c, [&] (Cfg cfg) { applied = cfg; });
    // The form's own size does not match the layout below: the buttons end at y 406.
    EXPECT_EQ (form.getWidth(), 320);
    EXPECT_EQ (form.getHeight(), 560);
    EXPECT_EQ (form.labelEditor.getText(), "Lead");
    EXPECT_EQ (form.typeBox.getText(), "Note");
    EXPECT_EQ (form.channelEditor.getText(), "10");
    EXPECT_EQ (form.modeBox.getText(), utf8 ("トリガー"));
    EXPECT_EQ (form.colourBox.getText(), utf8 ("青"));
    EXPECT_EQ (form.groupEditor.getText(), "drums");
    EXPECT_EQ (form.velocityEditor.getText(), "90");
    // Twelve captions, one per row.
    ASSERT_EQ (form.captions.size(), 12);
    EXPECT_EQ (form.captions[2]->getText(), utf8 ("チャンネル(1-16)"));
    EXPECT_EQ (form.captions[11]->getText(), utf8 ("ベロシティ"));

    // Rows every 30 px from y = 10, the buttons below them.
    EXPECT_EQ (form.captions[0]->getBounds(), juce::Rectangle<int> (10, 10, 130, 26));
    // Row 11 (velocity) sits at 10 + 11 × 30 = 340. The editors take x 140 to 310.
    EXPECT_EQ (form.velocityEditor.getBounds(), juce::Rectangle<int> (140, 340, 170, 26));
    // The buttons sit 10 px below the last row (340 + 26 + 10 = 376) and share the width up to x
    // 310.
    EXPECT_EQ (form.okButton.getBounds(), juce::Rectangle<int> (10, 376, 120, 30));
    EXPECT_EQ (form.clearButton.getBounds(), juce::Rectangle<int> (138, 376, 172, 30));

    // Label and group are trimmed on OK.
    form.labelEditor.setText ("  Lead 2 ", false);
    form.groupEditor.setText (" drums ", false);
    // Item ids used here: type 1 is control change, mode 2 is momentary, colour 1 is automatic
    // (0).
    form.typeBox.setSelectedId (1);
    form.modeBox.setSelectedId (2);
    form.colourBox.setSelectedId (1);
    form.okButton.triggerClick();
    testsupport::pumpFor (20);
    ASSERT_TRUE (applied.has_value());
    Cfg expected = c;
    expected.label = "Lead 2";
    expected.group = "drums";
    expected.type = Cfg::Type::controlChange;
    expected.mode = Cfg::Mode::momentary;
    expected.colour = 0;
    // Cfg's operator== compares the whole value, so every untouched field must have come back as
    // shown.
    EXPECT_TRUE (*applied == expected);
}

// How colours and unlisted choices are shown and returned on OK.
TEST_F (MidiSwitchTest, FormColoursAndUnknownChoices)
{
    struct Case
    {
        juce::uint32 colour;
        const char* shown;
        juce::uint32 afterOk;
    };
    // Colour 0 is shown as automatic and stays 0. Listed colours survive unchanged. Any other
    // value, including one that differs only in alpha, opens as red and comes back as opaque red.
    const Case cases[] = {
        { 0, "自動", 0 },
        { 0xffe05050, "赤", 0xffe05050 },
        { 0xffd0d0d0, "白", 0xffd0d0d0 },
        { 0xff123456, "赤", 0xffe05050 },   // a colour the form does not offer opens as red
        { 0x00e05050, "赤", 0xffe05050 },
    };
    for (const auto& c : cases)
    {
        Cfg cfg;
        cfg.colour = c.colour;
        std::optional<Cfg> applied;
        MidiSwitchComponent::Settings form (cfg, [&] (Cfg result) { applied = result; });
        // The colour is printed in hex when a row fails.
        EXPECT_EQ (form.colourBox.getText(), utf8 (c.shown)) << juce::String::toHexString ((int) c.colour);
        form.okButton.triggerClick();
        testsupport::pumpFor (20);
        ASSERT_TRUE (applied.has_value());
        EXPECT_EQ (applied->colour, c.afterOk) << juce::String::toHexString ((int) c.colour);
    }

    // A type or mode from a file that the form does not list becomes the first.
    Cfg odd;
    odd.type = 6;
    odd.mode = -2;
    std::optional<Cfg> applied;
    MidiSwitchComponent::Settings form (odd, [&] (Cfg result) { applied = result; });
    // An unlisted type leaves the box without a selection, so its text is empty.
    EXPECT_EQ (form.typeBox.getText(), "");
    form.okButton.triggerClick();
    testsupport::pumpFor (20);
    ASSERT_TRUE (applied.has_value());
    EXPECT_EQ (applied->type, Cfg::Type::controlChange);
    EXPECT_EQ (applied->mode, Cfg::Mode::toggle);
}

// Needs a display because the dialog is a real modal window.
TEST_F (MidiSwitchTest, RightClickOpensTheDialogAndItsResultReachesThePad)
{
    if (! testsupport::hasDisplay())
        SKIP_WITHOUT_SERVICE ("no X display");

    auto& mc = make();
    Cfg c;
    c.label = "Old";
    c.colour = 0xff999999;
    mc.cfgs[0][2] = c;
    // Pad 2 of bank 0 is given a lit lamp that must survive an edit of bank 1's pad 2.
    mc.setBank (0);
    mc.lit[0][2] = true;
    mc.setBank (1);   // the dialog belongs to the pad of the bank it was opened on

    mc.cfgs[1][2] = c;
    // The dialog opens asynchronously, hence the wait for its form.
    mc.onPadRightClicked (2);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openForm() != nullptr; }));
    auto* dialog = dynamic_cast<juce::DialogWindow*> (testsupport::topModalComponent());
    EXPECT_EQ (dialog->getName(), utf8 ("MIDIスイッチ設定"));
    auto* form = openForm();
    EXPECT_EQ (form->labelEditor.getText(), "Old");
    // 0xff999999 is not offered, so the form opens on red.
    EXPECT_EQ (form->colourBox.getText(), utf8 ("赤"));

    // The open dialog is saved as an image for inspection.
    const auto picture = dialog->createComponentSnapshot (dialog->getLocalBounds());
    testsupport::writeScreenshot (picture, "midiswitch-settings.png");

    form->labelEditor.setText (utf8 ("新しい"), false);
    form->noteEditor.setText ("61", false);
    form->okButton.triggerClick();
    // OK closes the dialog. Its result then reaches the pad of the bank the dialog was opened on.
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() == nullptr; }));
    EXPECT_EQ (mc.cfgs[1][2].label, utf8 ("新しい"));
    EXPECT_EQ (mc.cfgs[1][2].note, 61);
    // The colour shown as red is what OK returns.
    EXPECT_EQ (mc.cfgs[1][2].colour, 0xffe05050u);
    EXPECT_EQ (mc.cfgs[0][2].label, "Old");
    EXPECT_EQ (mc.pads[2]->label, utf8 ("新しい"));
    // Bank 0's pad comes before bank 1's in the file.
    EXPECT_EQ (savedLabels(), utf8 ("Old 新しい"));

    // "空にする" empties the pad, which then leaves the file.
    mc.onPadRightClicked (2);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openForm() != nullptr; }));
    // "空にする" empties the pad, which then leaves the file.
    openForm()->clearButton.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() == nullptr; }));
    // Clearing resets the pad to a default Cfg.
    EXPECT_TRUE (mc.cfgs[1][2] == Cfg());
    EXPECT_TRUE (mc.pads[2]->empty);
    EXPECT_EQ (savedLabels(), "Old");

    // Closing without OK changes nothing.
    mc.onPadRightClicked (1);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openForm() != nullptr; }));
    openForm()->labelEditor.setText ("unused", false);
    // Deleting the modal window dismisses it without OK, so no result arrives.
    delete testsupport::topModalComponent();
    testsupport::pumpFor (50);
    EXPECT_TRUE (mc.cfgs[1][1] == Cfg());
}

// A dialog still open when its component is destroyed must neither change the file nor reach the
// deleted component when OK is pressed.
TEST_F (MidiSwitchTest, ADialogOutlivingItsWindowDropsItsResult)
{
    if (! testsupport::hasDisplay())
        SKIP_WITHOUT_SERVICE ("no X display");

    auto& mc = make();
    mc.onPadRightClicked (0);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openForm() != nullptr; }));
    component.reset();
    // Taken after the component is gone, so any write caused by the orphaned result would change
    // this time.
    const auto written = MidiSwitchComponent::getSettingsFile().getLastModificationTime();

    openForm()->labelEditor.setText ("orphan", false);
    openForm()->okButton.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() == nullptr; }));
    // Nothing was ever saved, and the orphaned "orphan" label must not appear either.
    EXPECT_EQ (savedLabels(), "");
    EXPECT_EQ (MidiSwitchComponent::getSettingsFile().getLastModificationTime(), written);
}
