// What the pads send and light for presses and releases, the trigger timers
// through the message loop, and the off messages nothing may swallow.
#include "tests/midiswitch/MidiSwitchTestSupport.h"
#include "tests/support/MouseEvents.h"

using namespace midiswitchtest;

namespace
{
    // One event fed to padChanged and what must follow it. midi is compared with takeSent, so
    // several messages appear joined by " | ", and "" means the step sent nothing.
    struct Step
    {
        int pad;
        bool down;
        const char* midi;    // the messages this step sends
        const char* lamps;   // the lamps of the case's pads afterwards
    };

    // A table row. Each case runs on a freshly made component. Its pads fill bank 0 from index 0,
    // and its steps run in order, so later steps see the lamps earlier ones left.
    struct Case
    {
        const char* what;
        std::vector<Cfg> pads;   // pads 0, 1, ... of bank 0
        std::vector<Step> steps;
    };

    // Names for Step::down, so each step row reads as press or release.
    constexpr bool press = true, release = false;

    // Control-change pad labelled "C" plus the number. Channel is 1-based: in the first case
    // channel 2 gives status B1, on 100 gives 64 and off 5 gives 05.
    Cfg controller (int cc, int mode, const char* group = "", int on = 127, int off = 0, int channel = 1)
    {
        Cfg c;
        c.label = "C" + juce::String (cc);
        c.type = Cfg::Type::controlChange;
        c.cc = cc;
        c.ccOn = on;
        c.ccOff = off;
        c.channel = channel;
        c.mode = mode;
        c.group = group;
        return c;
    }

    // Program-change pad labelled "P" plus the number. Channel keeps Cfg's default, which the
    // cases expect to send on status C0.
    Cfg program (int number, int mode, const char* group = "")
    {
        Cfg c;
        c.label = "P" + juce::String (number);
        c.type = Cfg::Type::programChange;
        c.program = number;
        c.mode = mode;
        c.group = group;
        return c;
    }

    // Note pad labelled "N" plus the number. The default velocity 100 shows as 64 in the note-on
    // bytes, for example "90 3C 64" for note 60.
    Cfg note (int number, int mode, const char* group = "", int velocity = 100, int channel = 1)
    {
        Cfg c;
        c.label = "N" + juce::String (number);
        c.type = Cfg::Type::note;
        c.note = number;
        c.velocity = velocity;
        c.channel = channel;
        c.mode = mode;
        c.group = group;
        return c;
    }

    // Clears the label. The cases expect such a pad to neither send nor light.
    Cfg unlabelled (Cfg c)
    {
        c.label = {};
        return c;
    }

    // Sets the raw type number, so a case can use a value outside Cfg::Type (5 in the table).
    Cfg withType (Cfg c, int type)
    {
        c.type = type;
        return c;
    }
}

// Runs every case in the table below, checking the bytes sent, the lamps of bank 0 and the pad
// views after each step.
TEST_F (MidiSwitchTest, PadLogicTable)
{
    // Local copies of the three modes, so the table rows stay short.
    const int toggle = Cfg::Mode::toggle, momentary = Cfg::Mode::momentary, trigger = Cfg::Mode::trigger;
    // Groups are plain strings. Toggle pads of one group act like radio buttons, while trigger and
    // momentary pads darken the rest of their group. Out-of-range numbers are clamped only when a
    // message is built.
    const Case cases[] = {
        { "momentary controller: on at the press, off at the release",
          { controller (7, momentary, "", 100, 5, 2) },
          { { 0, press, "B1 07 64", "1" }, { 0, release, "B1 07 05", "0" } } },
        { "toggle controller without a group alternates; releases do nothing",
          { controller (10, toggle) },
          { { 0, press, "B0 0A 7F", "1" }, { 0, release, "", "1" },
            { 0, press, "B0 0A 00", "0" }, { 0, release, "", "0" }, { 0, press, "B0 0A 7F", "1" } } },
        { "toggle program change sends on every second press, when it lights",
          { program (5, toggle) },
          { { 0, press, "C0 05", "1" }, { 0, release, "", "1" }, { 0, press, "", "0" }, { 0, press, "C0 05", "1" } } },
        { "momentary program change never sends on a release",
          { program (3, momentary) },
          { { 0, press, "C0 03", "1" }, { 0, release, "", "0" } } },
        { "three toggle pads of a group light like radio buttons; only the pressed pad sends",
          { controller (20, toggle, "g"), controller (21, toggle, "g"), controller (22, toggle, "g") },
          { { 0, press, "B0 14 7F", "100" }, { 1, press, "B0 15 7F", "010" }, { 1, release, "", "010" },
            { 2, press, "B0 16 7F", "001" }, { 2, press, "B0 16 7F", "001" }, { 0, press, "B0 14 7F", "100" } } },
        { "groups are compared exactly: another case is another group",
          { controller (20, toggle, "g"), controller (21, toggle, "G") },
          { { 0, press, "B0 14 7F", "10" }, { 1, press, "B0 15 7F", "11" } } },
        { "a momentary pad darkens its group while held",
          { controller (30, toggle, "g"), controller (31, momentary, "g") },
          { { 0, press, "B0 1E 7F", "10" }, { 1, press, "B0 1F 7F", "01" }, { 1, release, "B0 1F 00", "00" } } },
        { "a trigger controller sends its on value once and lights while it has a group",
          { controller (40, trigger, "g"), controller (41, toggle, "g") },
          { { 1, press, "B0 29 7F", "01" }, { 0, press, "B0 28 7F", "10" }, { 0, release, "", "10" } } },
        { "a trigger without a group lights at once (and goes dark by its timer)",
          { controller (42, trigger) },
          { { 0, press, "B0 2A 7F", "1" }, { 0, release, "", "1" } } },
        { "an empty label does nothing",
          { unlabelled (controller (50, momentary)), unlabelled (note (60, toggle)) },
          { { 0, press, "", "00" }, { 0, release, "", "00" }, { 1, press, "", "00" } } },
        { "toggle note without a group: note-on, then note-off with velocity 0",
          { note (60, toggle) },
          { { 0, press, "90 3C 64", "1" }, { 0, release, "", "1" }, { 0, press, "80 3C 00", "0" } } },
        { "a toggle note pad of a group ends the note of the pad it darkens",
          { note (60, toggle, "g"), note (62, toggle, "g"), controller (1, toggle, "g") },
          { { 0, press, "90 3C 64", "100" }, { 1, press, "80 3C 00 | 90 3E 64", "010" },
            { 2, press, "80 3E 00 | B0 01 7F", "001" }, { 0, press, "90 3C 64", "100" } } },
        { "clamps: channel 0 to 1, controller 200 and value 300 to 127, value -5 to 0",
          { controller (200, momentary, "", 300, -5, 0) },
          { { 0, press, "B0 7F 7F", "1" }, { 0, release, "B0 7F 00", "0" } } },
        { "clamps: channel 17 to 16, note 200 to 127, velocity 0 to 1",
          { note (200, momentary, "", 0, 17) },
          { { 0, press, "9F 7F 01", "1" }, { 0, release, "8F 7F 00", "0" } } },
        { "velocity 500 to 127; an unknown mode acts as toggle",
          { note (64, 7, "", 500) },
          { { 0, press, "90 40 7F", "1" }, { 0, press, "80 40 00", "0" } } },
        { "an unknown type lights but sends nothing",
          { withType (controller (9, toggle), 5) },
          { { 0, press, "", "1" }, { 0, press, "", "0" } } },
    };

    // make() replaces the component for each case, so no lamp, held pad or trigger timer of one
    // case reaches the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& mc = make();
        // Only bank 0 is filled. The other pads keep their default Cfg.
        for (size_t i = 0; i < c.pads.size(); ++i)
            mc.cfgs[0][i] = c.pads[i];
        // Pad views show cfgs only after a refresh, and the check below compares each view's lit
        // with lit[0].
        mc.refreshPads();

        for (const auto& step : c.steps)
        {
            // The stamps are compared in seconds, so the millisecond counter is scaled by 0.001 on
            // both sides of the call.
            const double before = juce::Time::getMillisecondCounterHiRes() * 0.001;
            // Sends synchronously through the component's sink lambda, which appends to sent.
            mc.padChanged (step.pad, step.down);
            const double after = juce::Time::getMillisecondCounterHiRes() * 0.001;

            for (auto& m : sent)
            {
                // The player places a message by its time stamp; 0 would be long past.
                EXPECT_GE (m.getTimeStamp(), before);
                EXPECT_LE (m.getTimeStamp(), after);
            }
            // takeSent also empties sent, so the next step sees only its own messages.
            EXPECT_EQ (takeSent(), step.midi) << "pad " << step.pad << (step.down ? " down" : " up");
            // lamps reads the component's lit table, not the views. The loop below keeps the two
            // in step.
            EXPECT_EQ (lamps (0, (int) c.pads.size()), step.lamps) << "pad " << step.pad << (step.down ? " down" : " up");
            // Every pad view of the case must mirror the bank-0 lamp table.
            for (size_t i = 0; i < c.pads.size(); ++i)
                EXPECT_EQ (mc.pads[(int) i]->lit, mc.lit[0][i]) << "pad view " << i;
        }
        // Destroying the component can send off messages for held or lit note pads, so sent is
        // cleared afterwards rather than checked.
        component.reset();
        sent.clear();
    }
}

// Checks what each pad view shows for its Cfg, how bank switching swaps views while keeping lamps
// per bank, and the clamp on the bank index.
TEST_F (MidiSwitchTest, PadsShowTheirBankAndSettings)
{
    auto& mc = make();
    // Channel 3 appears as "ch3" in the pad's second line.
    mc.cfgs[0][0] = controller (7, Cfg::Mode::toggle, "", 100, 0, 3);
    mc.cfgs[0][1] = program (12, Cfg::Mode::momentary);
    mc.cfgs[0][2] = note (61, Cfg::Mode::trigger, "", 90);
    // An explicit colour overrides the colour a pad would get from its position.
    mc.cfgs[0][2].colour = 0xff112233;
    mc.cfgs[1][0] = note (48, Cfg::Mode::toggle);
    mc.refreshPads();

    // The second line shows type, number, on value or velocity and channel. T, M and Tr are
    // toggle, momentary and trigger. A pad without a colour gets one that depends on its index, as
    // pads 3 and 12 show.
    struct Expected { int pad; const char* label; const char* sub; const char* mode; juce::uint32 colour; bool empty; };
    const Expected shown[] = {
        { 0, "C7", "CC7・100・ch3", "T", 0xffe05050, false },
        { 1, "P12", "PC12・ch1", "M", 0xffe08a3a, false },
        { 2, "N61", "N61v90・ch1", "Tr", 0xff112233, false },
        { 3, "", "", "", 0xff8ad94a, true },
        { 12, "", "", "", 0xffd9c84a, true },
    };
    // Empty pads 3 and 12 still carry their position colour and their key letter.
    for (auto& e : shown)
    {
        const auto& pad = *mc.pads[e.pad];
        EXPECT_EQ (pad.label, juce::String::fromUTF8 (e.label)) << e.pad;
        EXPECT_EQ (pad.subLabel, juce::String::fromUTF8 (e.sub)) << e.pad;
        EXPECT_EQ (pad.modeLetter, juce::String (e.mode)) << e.pad;
        EXPECT_EQ (pad.colour, juce::Colour (e.colour)) << e.pad;
        EXPECT_EQ (pad.empty, e.empty) << e.pad;
        // Each view's key letter comes from the padKeys table at the same index.
        EXPECT_EQ (pad.keyLetter, juce::String::charToString ((juce::juce_wchar) MidiSwitchComponent::padKeys[e.pad]));
    }

    // Lights toggle pad 0 of bank 0 before leaving that bank.
    mc.padChanged (0, true);
    mc.setBank (1);
    // setBank refreshes the views from the new bank's cfgs and lamps.
    EXPECT_EQ (mc.pads[0]->label, "N48");
    EXPECT_FALSE (mc.pads[0]->lit);
    EXPECT_TRUE (mc.bankButtons[1]->getToggleState());
    EXPECT_FALSE (mc.bankButtons[0]->getToggleState());
    mc.setBank (0);
    // Bank 0's lamp survives the trip to bank 1 and back.
    EXPECT_TRUE (mc.pads[0]->lit) << "a bank keeps its lamps";
    // A bank past the end is clamped to the last one, 7.
    mc.setBank (12);
    EXPECT_EQ (mc.currentBank, 7);
}

// Mouse handling on one pad view: the left button presses and releases the pad, the right button
// only calls onRightClick.
TEST_F (MidiSwitchTest, MouseButtonsPressReleaseAndOpenSettings)
{
    auto& mc = make();
    mc.cfgs[0][4] = controller (70, Cfg::Mode::momentary);
    mc.refreshPads();
    auto& pad = *mc.pads[4];
    int rightClicks = 0;
    // Replaces the view's callback, so the right click is counted here instead of opening the
    // dialog.
    pad.onRightClick = [&] { ++rightClicks; };

    // A point inside the pad with the given button modifiers.
    auto event = [&] (juce::ModifierKeys mods) { return testsupport::mouseEventAt (pad, { 5.0f, 5.0f }, mods); };
    const auto left = testsupport::leftButton;
    const auto right = testsupport::rightButton;

    pad.mouseDown (event (left));
    EXPECT_EQ (takeSent(), "B0 46 7F");
    // No modifiers on the up event, as when the button is let go.
    pad.mouseUp (event ({}));
    EXPECT_EQ (takeSent(), "B0 46 00");

    pad.mouseDown (event (right));
    pad.mouseUp (event ({}));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (takeSent(), "") << "a right click plays nothing";
    // A right click sets a pending flag on the way down. The matching mouseUp must clear it.
    EXPECT_FALSE (pad.rightClickPending);
}

// Trigger timers only run while the message loop is pumped. A note trigger sends its note-off 60
// ms after the press, and a lamp goes dark 200 ms after it unless the pad has a group.
TEST_F (MidiSwitchTest, TriggerTimersRunThroughTheMessageLoop)
{
    auto& mc = make();
    mc.cfgs[0][0] = note (60, Cfg::Mode::trigger);
    mc.cfgs[0][1] = note (62, Cfg::Mode::trigger, "g");
    mc.cfgs[0][2] = controller (5, Cfg::Mode::trigger);
    mc.refreshPads();

    // Trigger pad without a group: lit at the press, dark later by its timer.
    mc.padChanged (0, true);
    mc.padChanged (0, false);
    EXPECT_EQ (takeSent(), "90 3C 64") << "the note-on at once, the release sends nothing";
    EXPECT_EQ (lamps (0, 1), "1");
    // On a busy machine the message loop runs the two timers late: each is
    // waited for, and only a timer that never runs reaches the bound.
    testsupport::pumpUntil ([&] { return ! sent.empty(); });
    EXPECT_EQ (takeSent(), "80 3C 00") << "the note-off 60 ms later";
    testsupport::pumpUntil ([&] { return lamps (0, 1) == "0"; });
    EXPECT_EQ (lamps (0, 1), "0") << "dark 200 ms after the press";
    EXPECT_FALSE (mc.pads[0]->lit);

    // Pad 1 is a grouped note trigger and pad 2 an ungrouped controller trigger. Both are pressed
    // before any timer can run.
    mc.padChanged (1, true);
    mc.padChanged (2, true);
    EXPECT_EQ (takeSent(), "90 3E 64 | B0 05 7F") << "a controller trigger sends only its on value";
    // The lamp goes dark 200 ms after the press, after the note-off's 60 ms.
    testsupport::pumpUntil ([&] { return lamps (0, 3) == "010"; });
    // Extra time after pad 2 went dark, so pad 1's note-off has surely arrived and any later timer
    // would have shown in the lamps.
    testsupport::pumpFor (50);
    EXPECT_EQ (takeSent(), "80 3E 00");
    EXPECT_EQ (lamps (0, 3), "010") << "a trigger pad with a group stays lit";

    // A lamp timer of another bank leaves the shown bank alone.
    mc.cfgs[3][2] = controller (6, Cfg::Mode::toggle);
    // Restarts pad 2's lamp timer in bank 0. This press sends its on value again, which is not
    // checked.
    mc.padChanged (2, true);
    // cfgs[3][2] was written directly. Switching banks shows it on the pad views.
    mc.setBank (3);
    mc.padChanged (2, true);
    // Longer than the 200 ms lamp timer started in bank 0.
    testsupport::pumpFor (300);
    EXPECT_EQ (lamps (0, 3), "010");
    EXPECT_EQ (lamps (3, 3), "001");
    EXPECT_TRUE (mc.pads[2]->lit);
}

// Destroying the component sends the note-off of every trigger note still waiting for its timer,
// on the pad's own channel. Here "91 43 50" (channel 2, note 67, velocity 80) is ended by "81 43
// 00".
TEST_F (MidiSwitchTest, ClosingBeforeTheTriggerNoteOffStillEndsTheNote)
{
    auto& mc = make();
    mc.cfgs[0][0] = note (60, Cfg::Mode::trigger);
    mc.cfgs[0][3] = note (67, Cfg::Mode::trigger, "g", 80, 2);
    mc.refreshPads();
    mc.padChanged (0, true);
    mc.padChanged (3, true);
    // Note 67 is 43 and velocity 80 is 50 in the bytes.
    EXPECT_EQ (takeSent(), "90 3C 64 | 91 43 50");

    component.reset();   // before 60 ms
    EXPECT_EQ (takeSent(), "80 3C 00 | 81 43 00");
    testsupport::pumpFor (300);   // the timers find the component gone
    EXPECT_EQ (takeSent(), "");
}

// On close, held momentary pads send their off message and lit note pads their note-off, across
// all banks. The expected string orders them bank by bank, pad by pad. Lit controllers and program
// changes send nothing.
TEST_F (MidiSwitchTest, ClosingEndsHeldAndLitPadsWithoutTouchingTheRest)
{
    auto& mc = make();
    mc.cfgs[0][0] = note (60, Cfg::Mode::momentary);         // held: note-off
    mc.cfgs[0][1] = controller (7, Cfg::Mode::momentary);    // held: off value
    mc.cfgs[0][2] = note (62, Cfg::Mode::toggle);            // lit: note-off
    mc.cfgs[0][3] = controller (8, Cfg::Mode::toggle);       // lit controller: left where it is
    mc.cfgs[0][4] = note (64, Cfg::Mode::momentary);         // pressed and released: nothing more
    mc.cfgs[0][5] = note (65, Cfg::Mode::toggle);            // toggled on and off: nothing more
    mc.cfgs[2][7] = note (48, Cfg::Mode::toggle, "g");       // lit in another bank: note-off
    mc.cfgs[0][6] = program (9, Cfg::Mode::momentary);       // held program change: nothing to end
    mc.refreshPads();

    // Pads 0 to 3 and 6 stay pressed. Pad 4 is released just after.
    for (int pad : { 0, 1, 2, 3, 4, 6 })
        mc.padChanged (pad, true);
    mc.padChanged (4, false);
    mc.padChanged (5, true);
    mc.padChanged (5, true);
    // Pad 7 of bank 2 is lit while bank 2 is shown; the close must still reach it after the
    // component is gone.
    mc.setBank (2);
    mc.padChanged (7, true);
    mc.padChanged (7, false);
    // Drops what the presses sent, so only the close's messages are checked.
    takeSent();

    component.reset();
    EXPECT_EQ (takeSent(), "80 3C 00 | B0 07 00 | 80 3E 00 | 80 30 00");
}

// A release goes to the pad that was pressed, even if another bank is shown by then. Here the
// release ends bank 0's note 60 instead of sending bank 1's controller off value.
TEST_F (MidiSwitchTest, AReleaseAfterABankSwitchReachesThePressedPad)
{
    auto& mc = make();
    mc.cfgs[0][0] = note (60, Cfg::Mode::momentary);
    mc.cfgs[1][0] = controller (9, Cfg::Mode::momentary);
    mc.refreshPads();

    mc.padChanged (0, true);
    mc.setBank (1);
    mc.padChanged (0, false);
    EXPECT_EQ (takeSent(), "90 3C 64 | 80 3C 00");
    // Both banks end dark: the release reached bank 0, and bank 1's pad was never pressed.
    EXPECT_EQ (lamps (0, 1), "0");
    EXPECT_EQ (lamps (1, 1), "0");

    // Bank 1 is shown now, so a new press plays its own controller.
    mc.padChanged (0, true);
    mc.padChanged (0, false);
    EXPECT_EQ (takeSent(), "B0 09 7F | B0 09 00");
}

// onPadSettingsResult replaces a pad's Cfg. Per this test, a lit pad goes dark, and a lit note pad
// first sends the note-off of its old note. The result is also written to the settings file.
TEST_F (MidiSwitchTest, NewSettingsForALitNotePadEndItsNote)
{
    auto& mc = make();
    mc.cfgs[0][0] = note (60, Cfg::Mode::toggle);
    mc.cfgs[0][1] = controller (3, Cfg::Mode::toggle);
    mc.refreshPads();
    mc.padChanged (0, true);
    mc.padChanged (1, true);
    // Drops the note-on and controller message of the presses.
    takeSent();

    mc.onPadSettingsResult (0, 0, note (72, Cfg::Mode::toggle));
    mc.onPadSettingsResult (0, 1, controller (4, Cfg::Mode::toggle));
    // Only the note pad sends anything. The lit controller pad goes dark silently.
    EXPECT_EQ (takeSent(), "80 3C 00");
    EXPECT_EQ (lamps (0, 2), "00");
    EXPECT_EQ (mc.cfgs[0][0].note, 72);
    EXPECT_EQ (mc.pads[0]->label, "N72");
    EXPECT_TRUE (MidiSwitchComponent::getSettingsFile().existsAsFile());
}
