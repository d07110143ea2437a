// The plug-in chain panel with the real fixture plug-ins: its modes and size,
// the input list, the effect amounts, and every edit of the chain.
#include "tests/ui/PluginUiTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "ui/CallOut.h"
#include "tests/engine/FakeAudioDevice.h"

using namespace pluginuitest;

namespace
{
    // Each item is written as "text=id" so a whole combo box compares as one string. The ids
    // matter because pairs are numbered from 1000 up.
    juce::StringArray itemTexts (const juce::ComboBox& combo)
    {
        juce::StringArray texts;
        for (int i = 0; i < combo.getNumItems(); ++i)
            texts.add (combo.getItemText (i) + "=" + juce::String (combo.getItemId (i)));
        return texts;
    }

    // The items of the popup menu that is open, through their accessible titles.
    juce::StringArray openMenuItems()
    {
        juce::StringArray items;
        // The tree is walked depth first, so menu items nested at any depth are found.
        // std::function lets the lambda call itself.
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            if (auto* handler = c.getAccessibilityHandler())
                if (handler->getRole() == juce::AccessibilityRole::menuItem)
                    items.add (handler->getTitle());
            for (auto* child : c.getChildren())
                collect (*child);
        };
        // An open popup menu sits on the desktop as a component of its own, not under the panel,
        // so every desktop component is searched.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            collect (*desktop.getComponent (i));
        return items;
    }

    // Slots are listed by their own index and name, with "/off" appended while the slot is
    // bypassed, so a bypass shows up in the comparison.
    juce::StringArray slotTexts (const PluginChainComponent& panel)
    {
        juce::StringArray texts;
        for (auto* slot : panel.slots)
            texts.add (juce::String (slot->index) + ":" + slot->pluginName + (slot->bypassed ? "/off" : ""));
        return texts;
    }
}

namespace
{
    // The chain's rows in layout order: "index:name" for a slot, "!name" for
    // an unavailable entry. The rows do not overlap and stay above the insert
    // button.
    juce::StringArray chainTexts (const PluginChainComponent& panel)
    {
        juce::StringArray texts;
        // top holds the previous row's bottom. Each row must start at or below it, which checks
        // order and overlap in one pass.
        int top = 0;
        for (auto* row : panel.chainRows)
        {
            EXPECT_GE (row->getY(), top) << "rows overlap";
            top = row->getBottom();
            // A row of any other type adds no text, so it shows up as a missing element when the
            // lists are compared.
            if (auto* slot = dynamic_cast<PluginSlot*> (row))
                texts.add (juce::String (slot->index) + ":" + slot->pluginName);
            else if (auto* entry = dynamic_cast<UnavailablePluginEntry*> (row))
                texts.add ("!" + entry->pluginName);
        }
        EXPECT_LE (top, panel.insertButton.getY()) << "rows under the insert button";
        EXPECT_LE (panel.insertButton.getBottom(), panel.getHeight());
        return texts;
    }

    // A Plugin element that names a plug-in this machine never scanned, with a
    // bypass flag and a MIDI-learn entry that must survive.
    juce::String lostPluginXml (const juce::String& name)
    {
        // The bypassed flag and the Cc child are what the session test later expects back
        // unchanged. The state attribute is passed through as text and never read here.
        return "<Plugin state=\"4.AAAAAB\" bypassed=\"1\"><PLUGIN name=\"" + name + "\" format=\"VST3\" file=\"/nowhere/"
             + name + ".vst3\" uniqueId=\"1\"/><Cc p=\"0\" cc=\"7\"/></Plugin>";
    }
}

// Panels in these tests are built on the main component from makeWithPlugins, with the fixture
// plug-ins known.
class PluginChain : public PluginUiTest
{
protected:
    // What the call-out box paints behind its content.
    juce::Colour settingsBackground()
    {
        // Taken from the look-and-feel so the screenshots show the colour the call-out really
        // paints.
        return lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    }
};

TEST (PluginChainInputs, TheListHoldsEveryInputThenEveryCompletePair)
{
    struct Case { int inputs; const char* items; };
    // Single inputs come first with ids 1..n, then one item per complete pair from id 1000 up.
    // With three inputs only 1+2 is complete, and one input gives no pair at all.
    const Case cases[] = {
        { 1, "In 1=1" },
        { 3, "In 1=1|In 2=2|In 3=3|In 1+2=1000" },
        { 4, "In 1=1|In 2=2|In 3=3|In 4=4|In 1+2=1000|In 3+4=1001" },
    };
    for (const auto& c : cases)
    {
        juce::ComboBox combo;
        PluginChainComponent::fillInputList (combo, c.inputs);
        EXPECT_EQ (itemTexts (combo).joinIntoString ("|"), c.items) << c.inputs;
    }
}

TEST_F (PluginChain, ModesTitlesRowsAndHeights)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    input.name = "Vo";
    // The instrument channel's case has a null title, so its title must be its own name with the
    // mode's suffix.
    auto* instrument = mc.engine.addMidiInstrumentChannel();
    ASSERT_NE (instrument, nullptr);
    auto& member = channelOfKind (MixerChannel::Kind::member);
    auto& monitor = channelOfKind (MixerChannel::Kind::monitor);
    // With the name cleared, the monitor's titles are the bare suffixes with no name in front.
    monitor.name = {};
    for (int i = 0; i < 3; ++i)
        addPlugin (member, "Test Gain");

    struct Case { MixerChannel* channel; bool vstOnly; const char* title; bool inputRow; int height; };
    // Heights are sums of the panel's parts. 96 is three 32 px slot rows for the member's three
    // Test Gain plug-ins, and 186 appears only in settings mode. 32 is subtracted wherever there
    // is no input row; for example the input in settings mode is 110+32+186 = 328.
    const Case cases[] = {
        { &input,     false, "Vo  の設定", true,  110 + 32 + 186 },
        { &input,     true,  "Vo  の VST", false, 110 + 32 - 32 },
        { instrument, false, nullptr,      false, 110 + 32 + 186 - 32 },
        { &member,    false, nullptr,      false, 110 + 96 + 186 - 32 },
        { &member,    true,  nullptr,      false, 110 + 96 - 32 },
        { &monitor,   false, "設定",       false, 110 + 32 + 186 - 32 },
        { &monitor,   true,  "VST",        false, 110 + 32 - 32 },
    };
    for (const auto& c : cases)
    {
        // A fresh panel per case, so size, title and children reflect only that channel and mode.
        PluginChainComponent panel (mc, mc.engine, *c.channel, c.vstOnly);
        const auto what = c.channel->name + (c.vstOnly ? " vst" : " settings");
        if (c.title != nullptr)
            EXPECT_EQ (panel.titleLabel.getText(), utf8 (c.title)) << what;
        else
            EXPECT_EQ (panel.titleLabel.getText(), c.channel->name + utf8 (c.vstOnly ? "  の VST" : "  の設定")) << what;
        EXPECT_EQ (panel.hasInputRow, c.inputRow) << what;
        EXPECT_EQ (panel.inputCombo.getParentComponent() == &panel, c.inputRow) << what;
        EXPECT_EQ (panel.getWidth(), 320) << what;
        EXPECT_EQ (panel.getHeight(), c.height) << what;
        // In VST-only mode the effect controls are still children but hidden. The mode changes
        // their visibility, not the child list.
        EXPECT_EQ (panel.gateSlider.getParentComponent(), &panel) << "a child in every mode";
        EXPECT_EQ (panel.gateSlider.isVisible(), ! c.vstOnly) << what;
        EXPECT_EQ (panel.compLabel.isVisible(), ! c.vstOnly) << what;
        EXPECT_EQ (panel.slots.size(), c.channel->pluginNodes.size()) << what;

        // The insert button is the bottom row; the slots start below the
        // last row above them, one every 32 px.
        EXPECT_EQ (panel.insertButton.getBounds(), juce::Rectangle<int> (8, c.height - 36, 304, 28)) << what;
        // Slots start at y 38 in VST-only mode, otherwise at 252, or at 220 without an input row.
        // For example, slot 2 of the member in settings mode sits at 220 + 2·32 = 284.
        for (int i = 0; i < panel.slots.size(); ++i)
            EXPECT_EQ (panel.slots[i]->getBounds(),
                       juce::Rectangle<int> (8, (c.vstOnly ? 38 : 252 - (c.inputRow ? 0 : 32)) + 32 * i, 304, 28))
                << what;
    }
}

TEST_F (PluginChain, AStereoChannelOnInputsThreeAndFourShowsInThreePlusFour)
{
    auto& mc = makeWithPlugins();
    // Four device inputs make the pair 3+4 possible. inputCh counts from 0, so 2 with mono off
    // means the pair of inputs 3 and 4.
    ASSERT_NE (openFakeDevice (mc.engine.deviceManager, "Fake 4x2"), nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.engine.getNumInputChannels() == 4; }));
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    input.inputCh = 2;
    input.mono = false;

    PluginChainComponent panel (mc, mc.engine, input, false);
    // Four single inputs plus the pairs 1+2 and 3+4 give six items.
    EXPECT_EQ (panel.inputCombo.getNumItems(), 6);
    EXPECT_EQ (panel.inputCombo.getText(), "In 3+4");

    // Choosing a mono input, then a pair, rewires and does not save.
    struct Case { int id; int inputCh; bool mono; };
    // Id 3 is mono input 3 (inputCh 2), 1000 is the pair 1+2 (inputCh 0), 4 is mono input 4 and
    // 1001 is the pair 3+4. A pair stores its first input as inputCh.
    const Case cases[] = { { 3, 2, true }, { 1000, 0, false }, { 4, 3, true }, { 1001, 2, false } };
    for (const auto& c : cases)
    {
        // The timer is stopped before each choice, so if it ran afterwards a save would have been
        // scheduled. The publish count must rise while the timer stays stopped.
        mc.engine.stopTimer();
        const int publishes = mc.engine.getGraphPublishCount();
        panel.inputCombo.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (input.inputCh, c.inputCh) << c.id;
        EXPECT_EQ (input.mono, c.mono) << c.id;
        EXPECT_GT (mc.engine.getGraphPublishCount(), publishes) << c.id;
        EXPECT_FALSE (mc.engine.isTimerRunning()) << c.id;
    }

    // A channel on a pair that the device no longer has shows no selection.
    input.inputCh = 6;
    PluginChainComponent stale (mc, mc.engine, input, false);
    EXPECT_EQ (stale.inputCombo.getSelectedId(), 0);
}

TEST_F (PluginChain, TheEffectSlidersStoreTheStripAmountsAndRestartTheSaveTimer)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto* strip = input.strip;
    ASSERT_NE (strip, nullptr);
    // Strip amounts are fractions, and the sliders show them times 100, so 0.25 shows as 25.
    strip->reverbSize.store (0.25f);
    strip->compAmount.store (0.5f);

    PluginChainComponent panel (mc, mc.engine, input, false);
    EXPECT_EQ (panel.reverbSizeSlider.getValue(), 25.0);
    EXPECT_EQ (panel.compSlider.getValue(), 50.0);
    EXPECT_EQ (panel.gateSlider.getValue(), 0.0);
    EXPECT_TRUE (panel.gateSlider.isTextBoxEditable() == false);
    EXPECT_EQ (panel.gateSlider.getInterval(), 1.0);
    EXPECT_EQ (panel.gateSlider.getMaximum(), 100.0);

    struct Case { juce::Slider* slider; std::atomic<float>* amount; double value; float expected; };
    // Each slider stores its value divided by 100 into the strip's atomic (30 gives 0.30), and
    // every change must restart the stopped save timer.
    const Case cases[] = {
        { &panel.gateSlider,         &strip->gateAmount,   30.0, 0.30f },
        { &panel.reverbAmountSlider, &strip->reverbAmount, 100.0, 1.0f },
        { &panel.reverbSizeSlider,   &strip->reverbSize,   0.0,  0.0f },
        { &panel.vocalSlider,        &strip->vocalAmount,  55.0, 0.55f },
        { &panel.compSlider,         &strip->compAmount,   7.0,  0.07f },
    };
    for (const auto& c : cases)
    {
        mc.engine.stopTimer();
        c.slider->setValue (c.value, juce::sendNotificationSync);
        EXPECT_NEAR (c.amount->load(), c.expected, 1.0e-6f) << c.value;
        EXPECT_TRUE (mc.engine.isTimerRunning()) << c.value;
    }
}

TEST_F (PluginChain, InsertingFromTheKnownListAppendsAndAFailedInsertChangesNothing)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    addPlugin (input, "Test Synth");
    PluginChainComponent panel (mc, mc.engine, input, true);
    // The chain starts with one slot, so an inserted type must be appended at index 1.
    EXPECT_EQ (slotTexts (panel), juce::StringArray ("0:Test Synth"));

    // The menu offers every known type, the bridges too, in the list's
    // order; dismissing it does nothing.
    juce::StringArray known;
    for (const auto& t : mc.engine.knownPlugins.getTypes())
        known.add (t.name);
    panel.onInsertClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! openMenuItems().isEmpty(); }));
    EXPECT_EQ (openMenuItems(), known);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testsupport::pumpFor (50);
    EXPECT_EQ (input.pluginNodes.size(), 1);
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);

    // Menu ids are the list index plus one, so 0 stands for no choice and gainId is the Test Gain
    // position plus one.
    const auto types = mc.engine.knownPlugins.getTypes();
    ASSERT_EQ (types.size(), 4);
    int gainId = 0;
    for (int i = 0; i < types.size(); ++i)
        if (types[i].name == "Test Gain")
            gainId = i + 1;
    ASSERT_GT (gainId, 0);

    // Id 0, the result of a dismissed menu, must insert nothing.
    panel.onPluginChosen (0, types);
    EXPECT_EQ (input.pluginNodes.size(), 1);
    panel.onPluginChosen (gainId, types);
    EXPECT_EQ (slotTexts (panel), juce::StringArray ("0:Test Synth", "1:Test Gain"));
    // With two slots in VST-only mode the height is 110 + 2·32 - 32 = 142.
    EXPECT_EQ (panel.getHeight(), 110 + 64 - 32);

    // A type whose file has gone: the loader's error, the chain unchanged.
    auto missing = types;
    // The copied type points at a file that does not exist, so loading fails. The engine's own
    // error is taken first so the alert text can be compared exactly.
    missing.getReference (gainId - 1).fileOrIdentifier = testsupport::profileRoot().getChildFile ("gone.vst3").getFullPathName();
    juce::String expectedError;
    EXPECT_EQ (mc.engine.createPluginInstance (missing[gainId - 1], expectedError), nullptr);
    ASSERT_TRUE (expectedError.isNotEmpty());
    const auto nodesBefore = input.pluginNodes;
    panel.onPluginChosen (gainId, missing);
    // The failure is reported in an alert that appears later, so the message loop runs until the
    // alert is on top.
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()) != nullptr; }));
    EXPECT_EQ (topAlertText(), utf8 ("ロード失敗. ") + expectedError);
    EXPECT_EQ (input.pluginNodes, nodesBefore);
    EXPECT_EQ (panel.slots.size(), 2);
    closeModalComponents();

    // Without any known type: the info box and nothing else.
    mc.engine.knownPlugins.clear();
    panel.onInsertClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()) != nullptr; }));
    EXPECT_EQ (topAlertText(), utf8 ("VST3 が未スキャン. 上部の「再スキャン」か「VSTフォルダ設定」で追加してください。"));
    EXPECT_EQ (input.pluginNodes, nodesBefore);
}

// A plug-in that crashed a scan is on the blacklist while the list may still
// hold its type: the user can neither pick it nor get it inserted.
TEST_F (PluginChain, ABlacklistedPlugInIsNeitherOfferedNorInserted)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    PluginChainComponent panel (mc, mc.engine, input, true);
    const auto gain = type ("Test Gain");
    const auto synth = type ("Test Synth");

    // Only the file goes on the blacklist, while the known list still holds the type, so the panel
    // itself must filter it out.
    mc.engine.knownPlugins.addToBlacklist (gain.fileOrIdentifier);
    ASSERT_EQ (mc.engine.knownPlugins.getNumTypes(), 4) << "the list still holds the type";

    panel.onInsertClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! openMenuItems().isEmpty(); }));
    const auto offered = openMenuItems();
    EXPECT_FALSE (offered.contains ("Test Gain")) << offered.joinIntoString (", ");
    EXPECT_TRUE (offered.contains ("Test Synth")) << offered.joinIntoString (", ");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testsupport::pumpFor (50);

    // A choice made from a menu opened before the file went on the list.
    const auto before = input.pluginNodes;
    // Id 1 of a one-entry list picks the blacklisted type directly, as a result from a stale menu
    // would.
    panel.onPluginChosen (1, { gain });
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()) != nullptr; }));
    EXPECT_TRUE (topAlertText().startsWith (utf8 ("ロード失敗. "))) << topAlertText();
    closeModalComponents();
    EXPECT_EQ (input.pluginNodes, before);

    juce::String error;
    // The channel refuses the type too, so the blacklist does not depend on the panel alone.
    EXPECT_FALSE (input.addPlugin (gain, error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (input.pluginNodes, before);

    // Off the list, the same type loads.
    mc.engine.knownPlugins.clearBlacklistedFiles();
    EXPECT_TRUE (input.addPlugin (gain, error)) << error;
    EXPECT_TRUE (input.addPlugin (synth, error)) << error;
}

TEST_F (PluginChain, BypassTakesTheNodeOutOfTheChainAndASecondClickRestoresIt)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    addPlugin (input, "Test Gain");
    addPlugin (input, "Test Gain");
    // The second of two Gain nodes is bypassed, so the first must then connect straight to the
    // strip node.
    const auto node = input.pluginNodes[1];
    PluginChainComponent panel (mc, mc.engine, input, true);
    ASSERT_TRUE (isConnected (mc.engine.graph, node));
    auto* slot = panel.slots[1];
    // The SafePointer shows whether the slot was deleted. Bypass must update this slot in place
    // rather than rebuild every slot.
    juce::Component::SafePointer<PluginSlot> safeSlot (slot);

    mc.engine.stopTimer();
    slot->powerButton.triggerClick();
    // The bypass takes effect later, so the loop is pumped until the channel reports it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return input.isPluginBypassed (1); }));
    EXPECT_TRUE (slot->bypassed);
    EXPECT_FALSE (slot->powerButton.getToggleState());
    EXPECT_FALSE (isConnected (mc.engine.graph, node));
    EXPECT_TRUE (connects (mc.engine.graph, input.pluginNodes[0], input.stripNode));
    EXPECT_TRUE (mc.engine.isTimerRunning());
    EXPECT_EQ (safeSlot.getComponent(), slot) << "only the clicked slot changes";
    EXPECT_EQ (slotTexts (panel), juce::StringArray ("0:Test Gain", "1:Test Gain/off"));

    slot->powerButton.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! input.isPluginBypassed (1); }));
    EXPECT_FALSE (slot->bypassed);
    EXPECT_TRUE (connects (mc.engine.graph, node, input.stripNode));
}

TEST_F (PluginChain, ADropReordersTheChainAndTheSlotsAreRebuiltAfterIt)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    addPlugin (input, "Test Gain");
    addPlugin (input, "Test Gain");
    const auto first = input.pluginNodes[0], second = input.pluginNodes[1];
    PluginChainComponent panel (mc, mc.engine, input, true);
    ASSERT_TRUE (connects (mc.engine.graph, first, second));

    // The SafePointer tracks the target across the rebuild. The drag description marks a slot
    // drag, and its source is the second slot.
    juce::Component::SafePointer<PluginSlot> target (panel.slots[0]);
    const juce::DragAndDropTarget::SourceDetails details (juce::var (PluginSlot::dragDescription), panel.slots[1], {});
    ASSERT_TRUE (target->isInterestedInDragSource (details));
    // Dropping slot 1 on slot 0 moves it in front: the node order becomes second, first and the
    // graph link turns round.
    target->itemDropped (details);

    EXPECT_EQ (input.pluginNodes, juce::Array<AudioEngine::NodeID> ({ second, first }));
    EXPECT_TRUE (connects (mc.engine.graph, second, first));
    EXPECT_FALSE (connects (mc.engine.graph, first, second));
    EXPECT_NE (target, nullptr) << "the dropped-on slot outlives its drop";

    // The slots are rebuilt from a posted call, so the old target is deleted only once the message
    // loop runs.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return target == nullptr; }));
    EXPECT_EQ (slotTexts (panel), juce::StringArray ("0:Test Gain", "1:Test Gain"));
    EXPECT_EQ (panel.slots[0]->index, 0);

    // A slot of another panel of the same channel is not taken.
    PluginChainComponent other (mc, mc.engine, input, false);
    // The source belongs to another panel of the same channel, so the drop is refused even though
    // its description matches.
    const juce::DragAndDropTarget::SourceDetails foreign (juce::var (PluginSlot::dragDescription), other.slots[0], {});
    EXPECT_FALSE (panel.slots[1]->isInterestedInDragSource (foreign));
}

TEST_F (PluginChain, RemovingAPluginTakesItsMidiLearnMappingsWithIt)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    addPlugin (input, "Test Gain");
    addPlugin (input, "Test Synth");
    const auto gain = input.pluginNodes[0], synth = input.pluginNodes[1];
    // CC 21 drives synth parameter 2 and CC 22 drives gain parameter 0. Removing the synth must
    // drop only its own mapping.
    ASSERT_TRUE (mc.engine.midiLearn.assignMapping (21, synth, 2));
    ASSERT_TRUE (mc.engine.midiLearn.assignMapping (22, gain, 0));
    PluginChainComponent panel (mc, mc.engine, input, true);

    mc.engine.stopTimer();
    // Slot 1 is the synth. Its removal deletes the graph node, the mapping and the slot, and
    // restarts the save timer.
    panel.onSlotMenuResult (1, PluginSlot::remove);
    EXPECT_EQ (input.pluginNodes, juce::Array<AudioEngine::NodeID> ({ gain }));
    EXPECT_EQ (mc.engine.graph.getNodeForId (synth), nullptr);
    EXPECT_EQ (mc.engine.midiLearn.getCcForParameter (synth, 2), -1);
    EXPECT_EQ (mc.engine.midiLearn.getCcForParameter (gain, 0), 22);
    EXPECT_EQ (slotTexts (panel), juce::StringArray ("0:Test Gain"));
    EXPECT_TRUE (mc.engine.isTimerRunning());

    // The slot menu's items, in their order.
    panel.onSlotClicked (0);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! openMenuItems().isEmpty(); }));
    EXPECT_EQ (openMenuItems(), juce::StringArray (utf8 ("エディタを開く"), utf8 ("MIDIラーン…"), utf8 ("削除")));
    closeModalComponents();
    EXPECT_EQ (input.pluginNodes.size(), 1);

    // The other items: the editor window, the learn list; dismissed: nothing.
    panel.onSlotMenuResult (0, 0);
    EXPECT_TRUE (mc.pluginWindows.isEmpty());
    panel.onSlotMenuResult (0, PluginSlot::openEditor);
    ASSERT_EQ (mc.pluginWindows.size(), 1);
    EXPECT_EQ (mc.pluginWindows[0]->plugin, input.getPluginInstance (0));
    panel.onSlotMenuResult (0, PluginSlot::midiLearn);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return learnDialogs().size() == 1; }));
    auto* dialog = learnDialogs()[0];
    EXPECT_EQ (dialog->getName(), utf8 ("MIDIラーン"));
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_TRUE (dialog->isResizable());
    EXPECT_EQ (dialog->getBackgroundColour().getARGB(), 0xff555555u);
    // The learn dialog is bound to the gain node, the one plug-in left at slot 0.
    EXPECT_EQ (dynamic_cast<MidiLearnComponent*> (dialog->getContentComponent())->nodeId, gain);
}

TEST_F (PluginChain, NothingActsOnceTheChannelOrThePanelIsGone)
{
    auto& mc = makeWithPlugins();
    auto* channel = mc.engine.addAudioInputChannel();
    ASSERT_NE (channel, nullptr);
    addPlugin (*channel, "Test Gain");
    addPlugin (*channel, "Test Gain");
    // The kept element's address identifies the entry across calls. It is taken here because the
    // later handlers receive it after the channel is gone.
    channel->keepUnavailablePlugin (*juce::parseXML (lostPluginXml ("Lost")), "Lost", "not scanned");
    const void* lostIdentity = channel->unavailablePlugins[0].element.get();
    const auto types = mc.engine.knownPlugins.getTypes();
    auto panel = std::make_unique<PluginChainComponent> (mc, mc.engine, *channel, false);

    // The panel stays open while the channel goes, its entry's menu open: the
    // entry and the menu's result touch nothing of the channel.
    {
        // This channel's entry menu is open when the channel is removed. The panel must then
        // paint, take the late result and rebuild, all without the channel.
        auto* other = mc.engine.addAudioInputChannel();
        ASSERT_NE (other, nullptr);
        other->keepUnavailablePlugin (*juce::parseXML (lostPluginXml ("Lost")), "Lost", "not scanned");
        PluginChainComponent open (mc, mc.engine, *other, true);
        ASSERT_EQ (open.unavailableEntries.size(), 1);
        const auto* identity = open.unavailableEntries[0]->kept;
        open.unavailableEntries[0]->onClick();
        ASSERT_TRUE (testsupport::pumpUntil ([] { return ! openMenuItems().isEmpty(); }));
        mc.engine.removeChannel (mc.engine.channels.indexOf (other));
        snapshotOn (open, juce::Colours::black);
        open.onUnavailableMenuResult (identity, PluginSlot::remove);
        closeModalComponents();
        open.rebuildSlots();
        EXPECT_TRUE (open.unavailableEntries.isEmpty());
    }

    // A drop posts its rebuild; the panel goes before it runs.
    panel->onSlotMoved (0, 1);
    panel.reset();
    testsupport::pumpFor (50);

    panel = std::make_unique<PluginChainComponent> (mc, mc.engine, *channel, false);
    // This time the channel goes first, so the posted rebuild empties the slots and entries.
    panel->onSlotMoved (1, 0);
    mc.engine.removeChannel (mc.engine.channels.indexOf (channel));
    testsupport::pumpFor (50);   // the posted rebuild finds no channel
    EXPECT_TRUE (panel->slots.isEmpty());
    EXPECT_TRUE (panel->unavailableEntries.isEmpty());

    // Every handler below runs with the channel gone. Afterwards the node count, save timer,
    // plug-in windows and learn dialogs must all be unchanged.
    const int nodes = mc.engine.graph.getNumNodes();
    mc.engine.stopTimer();
    for (int result : { 1, 2, 3 })
        panel->onSlotMenuResult (0, result);
    panel->onUnavailableMenuResult (lostIdentity, PluginSlot::remove);
    panel->onUnavailableClicked (lostIdentity);
    panel->onPluginChosen (1, types);
    panel->onSlotEnabledChanged (0, false);
    panel->gateSlider.setValue (40.0, juce::sendNotificationSync);
    panel->inputCombo.setSelectedId (2, juce::sendNotificationSync);
    panel->onSlotClicked (0);
    panel->onInsertClicked();   // the known list is still there: its menu may open
    closeModalComponents();
    EXPECT_EQ (mc.engine.graph.getNumNodes(), nodes);
    EXPECT_FALSE (mc.engine.isTimerRunning());
    EXPECT_TRUE (mc.pluginWindows.isEmpty());
    EXPECT_TRUE (learnDialogs().isEmpty());
}

TEST_F (PluginChain, ScreenshotsOfBothModes)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    input.name = utf8 ("ボーカル");
    addPlugin (input, "Test Gain");
    addPlugin (input, "Test Synth");
    addPlugin (input, "Test Gain");
    // Bypassing the middle plug-in puts a "/off" row into the screenshots.
    input.setPluginBypassed (1, true);

    const auto background = settingsBackground();
    PluginChainComponent settings (mc, mc.engine, input, false);
    auto shot = snapshotOn (settings, background);
    testsupport::writeScreenshot (shot, "chain-settings.png");
    // Pixel (20, 12) lies on the title row. Its colour shows the title background is painted over
    // the settings background.
    EXPECT_EQ (shot.getPixelAt (20, 12).getARGB(), 0xff483d8bu) << "the title's background";

    PluginChainComponent vstOnly (mc, mc.engine, input, true);
    shot = snapshotOn (vstOnly, background);
    testsupport::writeScreenshot (shot, "chain-vst-only.png");
    EXPECT_EQ (slotTexts (vstOnly), juce::StringArray ("0:Test Gain", "1:Test Synth/off", "2:Test Gain"));

    // The slot row alone, twice enlarged: grip, "（OFF）" and the toggles.
    testsupport::writeScreenshot (snapshotOn (*vstOnly.slots[1], background, 2.0f), "chain-slot-bypassed-x2.png");

    // The call-out itself, pointing at the middle of the main window.
    mc.showChannelCallout (input);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::CallOutBox*> (testsupport::topModalComponent()) != nullptr; }));
    auto* box = dynamic_cast<juce::CallOutBox*> (testsupport::topModalComponent());
    // callout::contentOf gets at the panel inside the box, to check its mode and channel.
    auto* content = dynamic_cast<PluginChainComponent*> (callout::contentOf (*box));
    ASSERT_NE (content, nullptr);
    EXPECT_FALSE (content->vstOnly);
    EXPECT_EQ (content->channel.get(), &input);
    testsupport::pumpFor (100);
    testsupport::writeScreenshot (box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f), "chain-callout.png");

    // The stage's request opens the same call-out.
    closeModalComponents();
    // The stage's request must open a call-out too.
    mc.onStageChannelSettingsRequested (input);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::CallOutBox*> (testsupport::topModalComponent()) != nullptr; }));
}

// A plug-in that the session names but that this machine cannot load stands
// in its place in the chain, with its reason, and only the user removes it:
// then the next "session.xml" drops it and keeps the others as they were.
TEST_F (PluginChain, APlugInThatCannotLoadHereStandsInItsPlaceUntilTheUserRemovesIt)
{
    auto& mc = makeWithPlugins();
    // Each Gain element wraps the known type's own description so that it loads. The lost ones
    // name types never scanned.
    const auto gainXml = "<Plugin bypassed=\"0\">"
                       + type ("Test Gain").createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                       + "</Plugin>";
    // Loadable and lost plug-ins alternate, so the panel must interleave slots and entries in the
    // session's order.
    ASSERT_TRUE (getSessionFile().replaceWithText (
        "<MVVSTHostSession><Channels><Channel kind=\"1\" name=\"Vocal\"><Plugins>" + gainXml
        + lostPluginXml ("Lost Reverb") + gainXml + lostPluginXml ("Lost Delay")
        + "</Plugins></Channel></Channels></MVVSTHostSession>"));
    // The start-up path: the file read at construction, applied after the scan.
    mc.engine.loadSessionFile();
    mc.onPluginScanFinished();
    auto& vocal = channelOfKind (MixerChannel::Kind::audioInput);
    ASSERT_EQ (vocal.name, "Vocal");
    ASSERT_EQ (vocal.unavailablePlugins.size(), 2u);

    // Both modes show the same interleaved order. Slot indexes count only loaded plug-ins, so the
    // second Gain is 1 although it is the third row.
    for (bool vstOnly : { true, false })
    {
        PluginChainComponent panel (mc, mc.engine, vocal, vstOnly);
        EXPECT_EQ (chainTexts (panel), juce::StringArray ("0:Test Gain", "!Lost Reverb", "1:Test Gain", "!Lost Delay"))
            << vstOnly;
    }

    PluginChainComponent panel (mc, mc.engine, vocal, false);
    ASSERT_EQ (panel.unavailableEntries.size(), 2);
    auto* entry = panel.unavailableEntries[0];
    EXPECT_EQ (entry->reason, vocal.unavailablePlugins[0].reason);
    EXPECT_TRUE (entry->reason.contains (utf8 ("スキャンされていない"))) << entry->reason;
    EXPECT_EQ (entry->getNumChildComponents(), 0) << "no power toggle: it cannot be bypassed";
    EXPECT_TRUE (entry->getTooltip().contains (utf8 ("使用不可")) && entry->getTooltip().contains (entry->reason));
    // The reason shows whole, wrapped at character boundaries within the entry.
    const auto lines = entry->getReasonLines (entry->getWidth());
    // Joining the wrapped lines must give back the reason exactly, so no character is dropped or
    // added.
    EXPECT_EQ (lines.joinIntoString (""), entry->reason);
    EXPECT_EQ (entry->getHeight(), entry->getHeightForWidth (entry->getWidth()));
    // The entry is at least its chip plus one reason line height per wrapped line.
    EXPECT_GE (entry->getHeight(), UnavailablePluginEntry::chipHeight + lines.size() * UnavailablePluginEntry::reasonLineHeight);

    const auto background = settingsBackground();
    testsupport::writeScreenshot (snapshotOn (panel, background), "chain-unavailable.png");
    testsupport::writeScreenshot (snapshotOn (*entry, background, 2.0f), "chain-unavailable-entry-x2.png");

    // Its menu offers only the removal: no editor, no MIDI learn.
    entry->onClick();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return ! openMenuItems().isEmpty(); }));
    EXPECT_EQ (openMenuItems(), juce::StringArray (utf8 ("削除")));
    closeModalComponents();
    EXPECT_EQ (vocal.unavailablePlugins.size(), 2u);
    EXPECT_TRUE (mc.pluginWindows.isEmpty());

    // Removed: it goes for good, the others keep their places and contents.
    const auto* lostReverb = entry->kept;
    mc.engine.stopTimer();
    // Result 0 is a dismissed menu and removes nothing. The kept pointer, not a row number, names
    // the entry meant.
    panel.onUnavailableMenuResult (lostReverb, 0);
    EXPECT_EQ (vocal.unavailablePlugins.size(), 2u);
    panel.onUnavailableMenuResult (lostReverb, PluginSlot::remove);
    EXPECT_EQ (chainTexts (panel), juce::StringArray ("0:Test Gain", "1:Test Gain", "!Lost Delay"));
    EXPECT_TRUE (mc.engine.isTimerRunning());
    // A second result for the same pointer finds no entry and leaves "Lost Delay" alone.
    panel.onUnavailableMenuResult (lostReverb, PluginSlot::remove);   // a second, late result
    EXPECT_EQ (vocal.unavailablePlugins.size(), 1u);

    // Saving must write the loaded plug-ins and the remaining kept entry in chain order.
    ASSERT_TRUE (mc.engine.saveSession());
    auto saved = juce::parseXML (getSessionFile());
    ASSERT_NE (saved, nullptr);
    auto* plugins = saved->getChildByName ("Channels")->getChildByName ("Channel")->getChildByName ("Plugins");
    juce::StringArray names;
    for (auto* p : plugins->getChildIterator())
        names.add (p->getChildByName ("PLUGIN")->getStringAttribute ("name"));
    EXPECT_EQ (names, juce::StringArray ("Test Gain", "Test Gain", "Lost Delay"));
    // The kept element must come back equivalent to the XML it was read from, with its attributes
    // in the same order.
    EXPECT_TRUE (plugins->getChildElement (2)->isEquivalentTo (juce::parseXML (lostPluginXml ("Lost Delay")).get(), false))
        << "state, bypass flag and mapping kept as read";

    // The main component's notice names only what is still kept.
    mc.changeListenerCallback (&mc.engine);
    EXPECT_TRUE (mc.engineNotice.getText().contains ("Lost Delay"));
    EXPECT_FALSE (mc.engineNotice.getText().contains ("Lost Reverb"));
}

// At the plug-in limit of a channel (plug-ins kept but not loaded count, as
// the session file holds them) the insert button says so instead of offering
// the menu, and a choice made before the chain filled is refused with the limit.
TEST_F (PluginChain, AtThePluginLimitTheInsertMenuAnswersWithTheLimit)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    addPlugin (input, "Test Gain");
    // One loaded plug-in plus 63 kept entries make 64, the per-channel limit, because kept entries
    // count toward it.
    for (int i = 0; i < 63; ++i)
    {
        juce::XmlElement kept ("Plugin");
        kept.setAttribute ("bypassed", 0);
        input.keepUnavailablePlugin (kept, "Gone " + juce::String (i), "not scanned");
    }
    PluginChainComponent panel (mc, mc.engine, input, true);
    const auto nodesBefore = input.pluginNodes;

    panel.onInsertClicked();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()) != nullptr; }));
    EXPECT_EQ (topAlertText(), utf8 ("プラグインを挿入. 1 チャンネルのプラグインは最大 64 までです。"));
    closeModalComponents();

    const auto types = mc.engine.knownPlugins.getTypes();
    int gainId = 0;
    for (int i = 0; i < types.size(); ++i)
        if (types[i].name == "Test Gain")
            gainId = i + 1;
    ASSERT_GT (gainId, 0);
    // A choice made from a menu opened earlier is refused with the same limit, not a loader error.
    panel.onPluginChosen (gainId, types);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()) != nullptr; }));
    EXPECT_EQ (topAlertText(), utf8 ("ロード失敗. 1 チャンネルのプラグインは最大 64 までです。"));
    EXPECT_EQ (input.pluginNodes, nodesBefore);
    closeModalComponents();
}
