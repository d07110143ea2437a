#pragma once

#include "engine/AudioEngine.h"
#include "platform/KeyboardState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A pad controller for performing, the content of the "MIDIスイッチ" tool
// window: 8 banks of 14 pads played with the letter keys R T Y U I / F G H J /
// C V B N M (laid out like the keys), banks switched with the digits 1 to 8,
// pads also played by mouse. A pad with a label sends a controller change, a
// program change or a note as a toggle, a momentary or a trigger switch;
// toggle pads sharing a group name in a bank light one at a time. The messages
// enter the engine as a MIDI device's do: the processor player, then the
// MIDI-learn map. A right click opens a pad's settings form. The pads and the
// bank names are kept in "midiswitch.xml", written at every change and when
// the component goes; which pads are lit is not kept.
//
// The keys are read from the system's keyboard state every 50 ms while this
// component (not its bank-name editor) has the keyboard focus, so a held key
// is one press and one release, never a repeat.
//
// Message thread only.
class MidiSwitchComponent : public juce::Component,
                            public juce::Timer
{
public:
    // One pad's configuration. The form and the file reader keep every number
    // within its field's range (withinRanges); sending clamps again, for
    // values set in code.
    struct Cfg
    {
        // The values of `type` and `mode` (plain ints: a file may hold others).
        struct Type { enum : int { controlChange = 0, programChange = 1, note = 2 }; };
        struct Mode { enum : int { toggle = 0, momentary = 1, trigger = 2 }; };

        juce::String label;        // empty: the pad does nothing
        int type = Type::controlChange;
        int channel = 1;           // 1 to 16
        int cc = 0;
        int ccOn = 127;
        int ccOff = 0;
        int program = 0;
        int note = 60;
        int velocity = 100;        // of the note-on
        int mode = Mode::toggle;   // any value but momentary and trigger acts as toggle
        juce::String group;        // exclusive group within the bank; empty: none
        juce::uint32 colour = 0;   // ARGB; 0: the automatic colour of the pad's index

        // The range of each number: what MIDI can carry (a note-on needs a
        // velocity of at least 1), and the form and the pad's text compute
        // with nothing larger.
        struct Range
        {
            int lo, hi;
            int clamp (int value) const { return juce::jlimit (lo, hi, value); }
        };
        static constexpr Range typeRange { Type::controlChange, Type::note };
        static constexpr Range channelRange { 1, 16 };
        static constexpr Range dataRange { 0, 127 };   // cc, ccOn, ccOff, program, note
        static constexpr Range velocityRange { 1, 127 };
        static constexpr Range modeRange { Mode::toggle, Mode::trigger };

        // A copy with every number clamped to its range; the texts and the
        // colour stay as they are.
        Cfg withinRanges() const;

        bool operator== (const Cfg&) const = default;
    };

    class Pad;
    class Settings;

    static constexpr int numBanks = 8;
    static constexpr int numPads = 14;
    // Pad i is played by character i; bank j by the digit j + 1.
    static constexpr const char* padKeys = "RTYUIFGHJCVBNM";

    // Receives every message the pads make, already time-stamped.
    using MidiSink = std::function<void (const juce::MidiMessage&)>;

    // Reads the system's keyboard and sends to the engine.
    explicit MidiSwitchComponent (AudioEngine& engine);
    // Reads `keyboard` (which must outlive the component) and sends to `sink`
    // (the engine when empty).
    MidiSwitchComponent (AudioEngine& engine, platform::KeyboardState& keyboard, MidiSink sink);
    // Writes the file, then sends what would otherwise keep sounding (see
    // releaseEverything).
    ~MidiSwitchComponent() override;

    //==============================================================================
    AudioEngine& engine;
    int currentBank = 0;
    Cfg cfgs[numBanks][numPads];
    bool lit[numBanks][numPads] = {};
    juce::String bankNames[numBanks];
    bool padKeyDown[numPads] = {};      // as seen by the last poll
    bool digitKeyDown[numBanks] = {};
    juce::OwnedArray<juce::TextButton> bankButtons;
    juce::OwnedArray<Pad> pads;
    juce::TextEditor bankNameEditor;
    juce::TextButton alwaysOnTopButton { juce::String::fromUTF8 ("常時最前面") };
    juce::Label helpLabel;

    //==============================================================================
    void setBank (int bank);
    // Shows the current bank on the 14 pads.
    void refreshPads();
    // A press (down) or release of pad `pad`, from its key or the mouse.
    void padChanged (int pad, bool down);
    // Un-lights the other pads of the pad's group in the current bank.
    void clearGroup (int pad);
    void sendPad (const Cfg& cfg, bool on);
    void sendNote (const Cfg& cfg, bool on);
    void sendToEngine (const juce::MidiMessage& message);
    // Reads the keyboard and acts on the keys that changed since the last poll.
    void pollKeys();

    static juce::File getSettingsFile();
    void saveSettings();
    void loadSettings();

    // The callbacks of the children.
    void onBankClicked (int bank);
    void onPadPressed (int pad, bool down);
    void onPadRightClicked (int pad);
    void onPadSettingsResult (int bank, int pad, const Cfg& cfg);
    void onBankNameChanged();
    void onAlwaysOnTopClicked();

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void timerCallback() override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    //==============================================================================
    // The value of a number typed or read from the file: leading white space
    // skipped, an optional sign, then the digits up to the first other
    // character; 0 when there are none. Values beyond the type's range stop at
    // its end instead of wrapping.
    static juce::int64 decimalValue64 (const juce::String& text);
    static int decimalValue (const juce::String& text);

    // The colour of pad `index` when its configuration names none.
    static juce::Colour automaticColour (int index);

    // The colours the settings form offers: combo id = index + 1; the first,
    // "自動", is 0 (automatic).
    struct NamedColour
    {
        const char* name;
        juce::uint32 value;
    };
    static const NamedColour formColours[10];

private:
    // Sends the off messages of everything that still sounds or is held: the
    // trigger note-offs not yet due, pads held down (their release), and lit
    // toggle note pads. Used when the component goes.
    void releaseEverything();
    // Releases the pads whose keys the last poll saw held, as if the keys
    // went up: used while the keys are not read.
    void releaseHeldPadKeys();
    // Notes which of the component and its name editor has the focus, and
    // releases the held pads once the keys are no longer read.
    void focusChanged();
    void sendPendingNoteOff (int id);

    platform::KeyboardState& keyboard;
    MidiSink midiSink;

    // Which of the component and its name editor held the focus last.
    bool editorHadFocus = false;

    // For each pad held down (by key or mouse), the bank its press went to, so
    // that its release reaches that pad even after a bank switch; -1 when up.
    int pressedBank[numPads];

    // The note-offs of trigger pads, each due 60 ms after its note-on.
    struct PendingNoteOff
    {
        int id;
        Cfg cfg;
    };
    std::vector<PendingNoteOff> pendingNoteOffs;
    int nextPendingId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSwitchComponent)
};

// One pad: its key letter, lamp, label, what it sends and its mode. A left
// (or any non-right) press and release are onPress (true/false); a right press
// opens the settings through onRightClick and its release does nothing.
class MidiSwitchComponent::Pad : public juce::Component
{
public:
    Pad() = default;

    std::function<void (bool down)> onPress;
    std::function<void()> onRightClick;
    juce::String keyLetter, label, subLabel, modeLetter;
    juce::Colour colour { 0xff3a3f48 };
    bool lit = false;
    bool empty = true;
    bool rightClickPending = false;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pad)
};

// The settings form of one pad, the content of the "MIDIスイッチ設定" dialog.
// OK hands the edited copy to onApply, "空にする" hands the defaults; both
// then close the dialog. Closing it otherwise changes nothing.
class MidiSwitchComponent::Settings : public juce::Component
{
public:
    Settings (const Cfg& cfgToEdit, std::function<void (Cfg)> onApplyCallback);
    ~Settings() override;

    Cfg cfg;
    std::function<void (Cfg)> onApply;
    juce::OwnedArray<juce::Label> captions;
    juce::TextEditor labelEditor, channelEditor, groupEditor, ccEditor, ccOnEditor, ccOffEditor,
                     programEditor, noteEditor, velocityEditor;
    juce::ComboBox typeBox, modeBox, colourBox;
    juce::TextButton okButton { "OK" };
    juce::TextButton clearButton { juce::String::fromUTF8 ("空にする") };

    void onOkClicked();
    void onClearClicked();
    // Closes the dialog window that holds the form, after the current event.
    void closeDialog();

    void resized() override;

private:
    // The rows top to bottom: caption and control.
    juce::Array<juce::Component*> rowControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Settings)
};
