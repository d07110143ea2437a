/*
 * Turns presses of on-screen pads, or of computer keys held down, into MIDI messages for the pads
 * of the current bank, and hands each message to a sink that by default feeds both the engine's
 * player and its MIDI learn. Key state is read by polling the platform keyboard on a 50 ms timer
 * and on key state changes; only changes of state reach padChanged, which also records the bank
 * each press went to so that its release goes to the same pad. Every pad keeps a lit state per
 * bank. Toggle and trigger pads can share a group in which only one stays lit, and timers end
 * trigger notes and lamps. Focus handling keeps keys from playing pads while the bank name is
 * being typed. The destructor saves the settings and then releases every note and held pad.
 */
#include "midiswitch/MidiSwitchComponent.h"

#include "ui/UiMidi.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Colours for pads whose configured colour is 0; automaticColour picks one by pad index,
    // wrapping every ten pads.
    constexpr juce::uint32 automaticColours[10] = {
        0xffe05050, 0xffe08a3a, 0xffd9c84a, 0xff8ad94a, 0xff39d353,
        0xff39c0d3, 0xff3f7fe0, 0xff9a5fe0, 0xffe05fae, 0xff8a8f98,
    };

    // Delay after a trigger note pad's note-on before its note-off is sent.
    constexpr int triggerNoteOffMs = 60;
    // How long a trigger pad without a group stays lit.
    constexpr int triggerLampMs = 200;

    // Any mode other than momentary and trigger counts as a toggle here, including values outside
    // the named ones.
    bool isToggle (const MidiSwitchComponent::Cfg& c)
    {
        return c.mode != MidiSwitchComponent::Cfg::Mode::momentary && c.mode != MidiSwitchComponent::Cfg::Mode::trigger;
    }

    // A lit toggle note pad holds its note until it goes dark.
    bool holdsNote (const MidiSwitchComponent::Cfg& c, bool isLit)
    {
        return isLit && c.label.isNotEmpty() && isToggle (c) && c.type == MidiSwitchComponent::Cfg::Type::note;
    }

    // Clamps to the 7-bit MIDI data range: 200 becomes 127 and -5 becomes 0.
    juce::uint8 dataByte (int value) { return (juce::uint8) juce::jlimit (0, 127, value); }
}

// A colour of 0 in the first entry means no fixed colour; refreshPads then uses automaticColour.
const MidiSwitchComponent::NamedColour MidiSwitchComponent::formColours[10] = {
    { "自動", 0 },
    { "赤", 0xffe05050 },
    { "橙", 0xffe08a3a },
    { "黄", 0xffd9c84a },
    { "緑", 0xff39d353 },
    { "シアン", 0xff39c0d3 },
    { "青", 0xff3f7fe0 },
    { "紫", 0xff9a5fe0 },
    { "桃", 0xffe05fae },
    { "白", 0xffd0d0d0 },
};

// An empty sink makes the other constructor install the default sink that feeds the engine.
MidiSwitchComponent::MidiSwitchComponent (AudioEngine& engineToUse)
    : MidiSwitchComponent (engineToUse, platform::KeyboardState::getNative(), {})
{
}

MidiSwitchComponent::MidiSwitchComponent (AudioEngine& engineToUse, platform::KeyboardState& keyboardToRead,
                                          MidiSink sink)
    : engine (engineToUse),
      keyboard (keyboardToRead),
      midiSink (std::move (sink))
{
    // -1 marks a pad with no press waiting for its release.
    std::fill (std::begin (pressedBank), std::end (pressedBank), -1);
    // Each message goes to the player first and then to MIDI learn.
    if (! midiSink)
        midiSink = [this] (const juce::MidiMessage& message)
        {
            engine.player.handleIncomingMidiMessage (nullptr, message);
            engine.midiLearn.handleIncomingMidiMessage (nullptr, message);
        };

    setWantsKeyboardFocus (true);

    for (int j = 0; j < numBanks; ++j)
    {
        const juce::String digit (j + 1);
        auto* button = new juce::TextButton (digit);
        button->setName (digit);
        button->setWantsKeyboardFocus (false);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f5fae));
        // The bank index is captured by value, so each button selects its own bank.
        button->onClick = [this, j] { onBankClicked (j); };
        addAndMakeVisible (button);
        bankButtons.add (button);
    }

    bankNameEditor.setTextToShowWhenEmpty (utf8 ("バンク名"), juce::Colour (0xff808080));
    bankNameEditor.onTextChange = [this] { onBankNameChanged(); };
    addAndMakeVisible (bankNameEditor);

    alwaysOnTopButton.setClickingTogglesState (true);
    alwaysOnTopButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f5fae));
    alwaysOnTopButton.setWantsKeyboardFocus (false);
    alwaysOnTopButton.onClick = [this] { onAlwaysOnTopClicked(); };
    addAndMakeVisible (alwaysOnTopButton);

    for (int i = 0; i < numPads; ++i)
    {
        auto* pad = new Pad();
        // The letter of the key that plays this pad, shown on the pad.
        pad->keyLetter = juce::String::charToString ((juce::juce_wchar) padKeys[i]);
        pad->onPress = [this, i] (bool down) { onPadPressed (i, down); };
        pad->onRightClick = [this, i] { onPadRightClicked (i); };
        addAndMakeVisible (pad);
        pads.add (pad);
    }

    helpLabel.setText (utf8 ("R T Y U I  /  F G H J  /  C V B N M     バンク切替: 数字 1〜8"),
                       juce::dontSendNotification);
    helpLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    helpLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (helpLabel);

    // Settings are loaded before setBank(0), so that the name editor and the pads show the loaded
    // bank names and configurations.
    loadSettings();
    setBank (0);
    setSize (740, 440);
    // The 50 ms timer polls the keys and hands the window's focus on (see timerCallback).
    startTimer (50);
}

MidiSwitchComponent::~MidiSwitchComponent()
{
    // The timer stops first, so that no key poll can send anything while the component is being
    // torn down.
    stopTimer();
    saveSettings();
    // Last, so that the off messages carry the time they are really sent: the
    // player places each message by its time stamp.
    releaseEverything();
}

//==============================================================================
void MidiSwitchComponent::setBank (int bank)
{
    // Out-of-range banks are clamped: setBank(99) selects the last bank and setBank(-1) the first.
    currentBank = juce::jlimit (0, numBanks - 1, bank);
    for (int j = 0; j < bankButtons.size(); ++j)
        bankButtons[j]->setToggleState (j == currentBank, juce::dontSendNotification);
    bankNameEditor.setText (bankNames[currentBank], juce::dontSendNotification);
    refreshPads();
}

// Copies the current bank's configurations and lit states into the pads for display only; it sends
// nothing.
void MidiSwitchComponent::refreshPads()
{
    for (int i = 0; i < pads.size(); ++i)
    {
        const auto& c = cfgs[currentBank][i];
        auto& pad = *pads[i];
        const bool empty = c.label.isEmpty();

        pad.label = c.label;
        pad.empty = empty;
        pad.lit = lit[currentBank][i];
        // A colour of 0 means automatic, chosen by the pad's position.
        pad.colour = c.colour != 0 ? juce::Colour (c.colour) : automaticColour (i);

        // The channel is shown as stored, without the 1 to 16 clamp that sending applies.
        const auto channel = utf8 ("・ch") + juce::String (c.channel);
        if (empty)
            pad.subLabel = {};
        else if (c.type == Cfg::Type::controlChange)
            pad.subLabel = "CC" + juce::String (c.cc) + utf8 ("・") + juce::String (c.ccOn) + channel;
        else if (c.type == Cfg::Type::programChange)
            pad.subLabel = "PC" + juce::String (c.program) + channel;
        else if (c.type == Cfg::Type::note)
            pad.subLabel = "N" + juce::String (c.note) + "v" + juce::String (c.velocity) + channel;
        else
            pad.subLabel = {};

        // A mode other than toggle and momentary is shown as "Tr".
        if (empty)
            pad.modeLetter = {};
        else
            pad.modeLetter = c.mode == Cfg::Mode::toggle ? "T" : c.mode == Cfg::Mode::momentary ? "M" : "Tr";

        pad.repaint();
    }
}

//==============================================================================
void MidiSwitchComponent::padChanged (int padIndex, bool down)
{
    // An out-of-range pad index is ignored before any state is touched.
    if (! juce::isPositiveAndBelow (padIndex, numPads))
        return;

    // A release belongs to the pad its press went to, even when the bank was
    // switched while the pad was held.
    const int bank = (! down && pressedBank[padIndex] >= 0) ? pressedBank[padIndex] : currentBank;
    // Updated before the empty-pad check below, so the press bookkeeping stays consistent even for
    // unconfigured pads.
    pressedBank[padIndex] = down ? currentBank : -1;

    // A copy, so later changes to the configuration cannot affect what this press sends.
    const auto c = cfgs[bank][padIndex];
    bool& isLit = lit[bank][padIndex];
    // A pad without a label is unconfigured and sends nothing.
    if (c.label.isEmpty())
        return;

    // Momentary: the lamp follows the key, and the release sends the off form (ccOff for a
    // controller, a note-off for a note, nothing for a program change).
    if (c.mode == Cfg::Mode::momentary)
    {
        isLit = down;
        if (down)
            clearGroup (padIndex);
        sendPad (c, down);
    }
    else if (! down)
    {
        // Toggle and trigger pads react to the press only.
        return;
    }
    else if (c.mode == Cfg::Mode::trigger)
    {
        // Lit at once: without a group for 200 ms, with one until another pad
        // of the group is pressed.
        clearGroup (padIndex);
        isLit = true;
        sendPad (c, true);

        juce::Component::SafePointer<MidiSwitchComponent> safeThis (this);
        if (c.type == Cfg::Type::note)
        {
            // The id lets the delayed callback find its entry; if releaseEverything has already
            // sent the off, the lookup fails and nothing is sent twice.
            const int id = nextPendingId++;
            pendingNoteOffs.push_back ({ id, c });
            juce::Timer::callAfterDelay (triggerNoteOffMs, [safeThis, id]
            {
                if (safeThis != nullptr)
                    safeThis->sendPendingNoteOff (id);
            });
        }
        if (c.group.isEmpty())
        {
            // Captures the bank of the press, so the lamp goes dark in that bank even if the user
            // switches banks within 200 ms; pads are redrawn only if that bank is shown.
            juce::Timer::callAfterDelay (triggerLampMs, [safeThis, bank, padIndex]
            {
                if (safeThis == nullptr)
                    return;
                safeThis->lit[bank][padIndex] = false;
                if (bank == safeThis->currentBank)
                    safeThis->refreshPads();
            });
        }
    }
    else if (c.group.isNotEmpty())
    {
        // A grouped toggle acts like a radio button: pressing a lit pad keeps it lit and sends its
        // on message again.
        isLit = true;
        clearGroup (padIndex);
        sendPad (c, true);
    }
    else
    {
        // An ungrouped toggle flips, and sends on or off to match.
        isLit = ! isLit;
        sendPad (c, isLit);
    }

    refreshPads();
}

// Darkens the other pads of the same group in the current bank; a press always lands in the
// current bank, so that is the bank of the pad pressed.
void MidiSwitchComponent::clearGroup (int padIndex)
{
    const auto& group = cfgs[currentBank][padIndex].group;
    if (group.isEmpty())
        return;

    for (int j = 0; j < numPads; ++j)
    {
        const auto& other = cfgs[currentBank][j];
        if (j == padIndex || other.group != group)
            continue;
        // Going dark ends a toggle note pad's note; other pads keep what they
        // sent (a controller stays where it was set).
        if (holdsNote (other, lit[currentBank][j]))
            sendNote (other, false);
        lit[currentBank][j] = false;
    }
}

void MidiSwitchComponent::sendPad (const Cfg& c, bool on)
{
    // Channels outside 1 to 16 are clamped: 0 sends on channel 1 and 20 on channel 16.
    const int channel = juce::jlimit (1, 16, c.channel);
    if (c.type == Cfg::Type::controlChange)
        sendToEngine (juce::MidiMessage::controllerEvent (channel, dataByte (c.cc), dataByte (on ? c.ccOn : c.ccOff)));
    else if (c.type == Cfg::Type::programChange)
    {
        // A program change has no off form, so a release sends nothing.
        if (on)
            sendToEngine (juce::MidiMessage::programChange (channel, dataByte (c.program)));
    }
    else if (c.type == Cfg::Type::note)
        sendNote (c, on);
}

void MidiSwitchComponent::sendNote (const Cfg& c, bool on)
{
    const int channel = juce::jlimit (1, 16, c.channel);
    // Velocity is clamped to at least 1, because a note-on with velocity 0 would be read as a
    // note-off.
    if (on)
        sendToEngine (juce::MidiMessage::noteOn (channel, dataByte (c.note),
                                                 (juce::uint8) juce::jlimit (1, 127, c.velocity)));
    else
        sendToEngine (juce::MidiMessage::noteOff (channel, dataByte (c.note), (juce::uint8) 0));
}

void MidiSwitchComponent::sendToEngine (const juce::MidiMessage& message)
{
    midiSink (uimidi::stamped (message));
}

// Removes the entry before sending, so each pending off is sent at most once; an unknown id does
// nothing.
void MidiSwitchComponent::sendPendingNoteOff (int id)
{
    const auto due = std::find_if (pendingNoteOffs.begin(), pendingNoteOffs.end(),
                                   [id] (const PendingNoteOff& p) { return p.id == id; });
    if (due == pendingNoteOffs.end())
        return;
    const auto cfg = due->cfg;
    pendingNoteOffs.erase (due);
    sendNote (cfg, false);
}

void MidiSwitchComponent::releaseEverything()
{
    // Ends every trigger note still waiting for its timer now, instead of at the timer.
    while (! pendingNoteOffs.empty())
        sendPendingNoteOff (pendingNoteOffs.front().id);

    // The held keys are released here too: a focus change while the children
    // go must not send their releases a second time.
    for (auto& down : padKeyDown)
        down = false;

    // Momentary pads still held get their release in the bank they were pressed in.
    for (int i = 0; i < numPads; ++i)
        if (pressedBank[i] >= 0)
        {
            const auto& c = cfgs[pressedBank[i]][i];
            if (c.label.isNotEmpty() && c.mode == Cfg::Mode::momentary)
                sendPad (c, false);
            pressedBank[i] = -1;
        }

    // Lit toggle note pads in every bank, not only the current one, get their note-off; their lit
    // flags are left unchanged.
    for (int b = 0; b < numBanks; ++b)
        for (int i = 0; i < numPads; ++i)
            if (holdsNote (cfgs[b][i], lit[b][i]))
                sendNote (cfgs[b][i], false);
}

//==============================================================================
void MidiSwitchComponent::pollKeys()
{
    // Text typed into the bank name must neither play pads nor switch banks
    // (a digit would move the editor to another bank and overwrite its name).
    if (bankNameEditor.hasKeyboardFocus (true))
    {
        releaseHeldPadKeys();
        return;
    }

    // One snapshot of the keyboard, so all pads and digits in this poll see the same state.
    const auto keys = keyboard.readKeys();
    for (int i = 0; i < numPads; ++i)
    {
        const bool down = keys.isDown (keyboard.keyCodeFor ((juce::juce_wchar) padKeys[i]));
        // padKeyDown holds the last state seen, so only a change reaches padChanged and a held key
        // does not repeat.
        if (down != padKeyDown[i])
        {
            padKeyDown[i] = down;
            padChanged (i, down);
        }
    }

    for (int j = 0; j < numBanks; ++j)
    {
        const bool down = keys.isDown (keyboard.keyCodeFor ((juce::juce_wchar) ('1' + j)));
        // A bank switches on the press of its digit only; '1' selects bank 0.
        if (down && ! digitKeyDown[j])
            setBank (j);
        digitKeyDown[j] = down;
    }
}

void MidiSwitchComponent::releaseHeldPadKeys()
{
    for (int i = 0; i < numPads; ++i)
        if (padKeyDown[i])
        {
            padKeyDown[i] = false;
            padChanged (i, false);
        }
}

// Returns false, so the key event is not consumed here.
bool MidiSwitchComponent::keyStateChanged (bool)
{
    pollKeys();
    return false;
}

// Shared by focus gain, focus loss and focus changes among the children.
void MidiSwitchComponent::focusChanged()
{
    // Noted when the focus moves rather than at the next timer tick: a tick
    // can come late on a busy machine, and a focus the editor held only
    // between two ticks would otherwise be forgotten (the window's focus
    // would then go to the pads) and a held pad would stay on after typing
    // began.
    if (bankNameEditor.hasKeyboardFocus (false))
        editorHadFocus = true;
    else if (hasKeyboardFocus (false))
        editorHadFocus = false;

    // The window itself holding the focus is only on its way to the pads (see
    // timerCallback): the keys are still being typed into this window.
    if (bankNameEditor.hasKeyboardFocus (true) || ! getTopLevelComponent()->hasKeyboardFocus (true))
        releaseHeldPadKeys();
}

void MidiSwitchComponent::focusGained (FocusChangeType)
{
    focusChanged();
}

void MidiSwitchComponent::focusLost (FocusChangeType)
{
    focusChanged();
}

void MidiSwitchComponent::focusOfChildComponentChanged (FocusChangeType)
{
    focusChanged();
}

void MidiSwitchComponent::timerCallback()
{
    // When the window manager activates the window, the framework may give
    // the focus to the window itself rather than to anything in it; it is
    // handed on to whichever of the pads and the name editor had it last, so
    // that the keys play in an active window and a name being typed stays in
    // its editor.
    auto* top = getTopLevelComponent();
    // Skipped when this component is itself the top level, because then grabbing the focus below
    // would change nothing.
    if (top != this && top->hasKeyboardFocus (false))
    {
        if (editorHadFocus)
            bankNameEditor.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }

    // Keys are read only while the window is the one being typed into; a pad
    // whose key was held when the focus left is released, so that nothing
    // stays on while the keys cannot be seen.
    if (hasKeyboardFocus (true))
        pollKeys();
    else
        releaseHeldPadKeys();
}

//==============================================================================
void MidiSwitchComponent::visibilityChanged()
{
    // Taking the focus on showing lets the keys play the pads at once.
    if (isShowing())
        grabKeyboardFocus();
}

void MidiSwitchComponent::parentHierarchyChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}

void MidiSwitchComponent::onBankClicked (int bank)
{
    setBank (bank);
    if (isShowing())
        grabKeyboardFocus();
}

void MidiSwitchComponent::onPadPressed (int padIndex, bool down)
{
    padChanged (padIndex, down);
    if (isShowing())
        grabKeyboardFocus();
}

void MidiSwitchComponent::onBankNameChanged()
{
    // Every edit is stored under the current bank and saved straight away.
    bankNames[currentBank] = bankNameEditor.getText();
    saveSettings();
}

void MidiSwitchComponent::onAlwaysOnTopClicked()
{
    // Only a separate top-level window is pinned; when this component is the top level, the toggle
    // changes nothing.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        top->setAlwaysOnTop (alwaysOnTopButton.getToggleState());
    if (isShowing())
        grabKeyboardFocus();
}

void MidiSwitchComponent::onPadRightClicked (int padIndex)
{
    // The bank is fixed when the form opens, so the result goes to that bank even if the user has
    // switched banks by the time it arrives.
    const int bank = currentBank;
    juce::Component::SafePointer<MidiSwitchComponent> safeThis (this);
    // The form starts from a copy of the pad's configuration; the SafePointer drops the result if
    // this component has been deleted.
    auto* form = new Settings (cfgs[bank][padIndex], [safeThis, bank, padIndex] (Cfg cfg)
    {
        if (safeThis != nullptr)
            safeThis->onPadSettingsResult (bank, padIndex, cfg);
    });

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = utf8 ("MIDIスイッチ設定");
    options.dialogBackgroundColour = juce::Colour (0xff555555);
    // The dialog owns the form and deletes it when it closes.
    options.content.setOwned (form);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void MidiSwitchComponent::onPadSettingsResult (int bank, int padIndex, const Cfg& cfg)
{
    // Checks the indices again because the result arrives asynchronously.
    if (! juce::isPositiveAndBelow (bank, numBanks) || ! juce::isPositiveAndBelow (padIndex, numPads))
        return;
    // The pad goes dark with its new settings; a note it held ends first.
    if (holdsNote (cfgs[bank][padIndex], lit[bank][padIndex]))
        sendNote (cfgs[bank][padIndex], false);
    cfgs[bank][padIndex] = cfg;
    lit[bank][padIndex] = false;
    refreshPads();
    saveSettings();
}

//==============================================================================
void MidiSwitchComponent::resized()
{
    // Example at 740 x 440: W = 720, H = 420, the top row height r = 28, H = 392; y1 = 48, then H
    // = 382, hl = 20, H = 362; pads are 137 x 113, with rows at 48, 169 and 290 and the help label
    // at 410.
    const int W = juce::jmax (0, getWidth() - 20);
    int H = juce::jmax (0, getHeight() - 20);
    const int r = juce::jmin (H, 28);
    H -= r;

    int x = 10;
    // Width left between x and the right margin, never negative, so a narrow window shrinks the
    // controls instead of overlapping them.
    auto rest = [&] { return juce::jmax (0, 10 + W - x); };
    for (auto* button : bankButtons)
    {
        const int w = juce::jmin (rest(), 30);
        button->setBounds (x, 10, w, r);
        x += w;
        x += juce::jmin (rest(), 2);
    }
    x += juce::jmin (rest(), 8);

    // The always-on-top button sits at the right; the name editor fills the space between the bank
    // buttons and it, less an 8-pixel gap, up to 220 pixels.
    const int topWidth = juce::jmin (rest(), 110);
    alwaysOnTopButton.setBounds (10 + W - topWidth, 10, topWidth, r);
    const int restBeforeTop = rest() - topWidth;
    bankNameEditor.setBounds (x, 10, juce::jmin (restBeforeTop - juce::jmin (restBeforeTop, 8), 220), r);

    const int y1 = 10 + r + juce::jmin (H, 10);
    H -= juce::jmin (H, 10);
    const int hl = juce::jmin (H, 20);
    H -= hl;

    const int pw = (W - 32) / 5;
    const int ph = (H - juce::jmin (H, 6) - 16) / 3;
    const int step = pw + 8;
    for (int i = 0; i < pads.size(); ++i)
    {
        int px, py;
        // The middle row is shifted by half a step, so its pads sit between those of the rows
        // above and below.
        if (i < 5)
            px = 10 + i * step, py = y1;
        else if (i < 9)
            px = 10 + step / 2 + (i - 5) * step, py = y1 + ph + 8;
        else
            px = 10 + (i - 9) * step, py = y1 + 2 * ph + 16;
        pads[i]->setBounds (px, py, juce::jmax (0, pw), juce::jmax (0, ph));
    }

    helpLabel.setBounds (10, y1 + H, W, hl);
}

//==============================================================================
MidiSwitchComponent::Cfg MidiSwitchComponent::Cfg::withinRanges() const
{
    // Each field is clamped into its range; label, group and colour are copied unchanged.
    auto c = *this;
    c.type = typeRange.clamp (type);
    c.channel = channelRange.clamp (channel);
    c.cc = dataRange.clamp (cc);
    c.ccOn = dataRange.clamp (ccOn);
    c.ccOff = dataRange.clamp (ccOff);
    c.program = dataRange.clamp (program);
    c.note = dataRange.clamp (note);
    c.velocity = velocityRange.clamp (velocity);
    c.mode = modeRange.clamp (mode);
    return c;
}

// Reads an optional sign and the leading digits after whitespace and stops at the first non-digit:
// "  -42abc" gives -42, and "" or "abc" gives 0.
juce::int64 MidiSwitchComponent::decimalValue64 (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
    {
        const int digit = (int) (c - '0');
        // Saturates rather than overflowing: once value reaches the int64 maximum it stays there
        // for each further digit.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

// "3000000000" becomes 2147483647, and the negative of a saturated value becomes the int minimum.
int MidiSwitchComponent::decimalValue (const juce::String& text)
{
    const auto value = decimalValue64 (text);
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), value);
}

juce::Colour MidiSwitchComponent::automaticColour (int index)
{
    // The double modulo keeps negative indices in range: -1 gives ((-1 % 10) + 10) % 10 = 9.
    return juce::Colour (automaticColours[((index % 10) + 10) % 10]);
}
