// Every operation that destroys plug-in instances closes the windows that
// show them first: the editor windows and the MIDI-learn lists. Each case
// runs with both open and painting; AddressSanitizer reports any window that
// reaches its plug-in after it went.
#include "tests/ui/PluginUiTestSupport.h"
#include "ui/CallOut.h"

using namespace pluginuitest;

namespace
{
    struct Operation
    {
        const char* name;
        // Runs the operation on the channel that holds the plug-ins.
        std::function<void (MainComponent&, MixerChannel&, PluginChainComponent&)> run;
        bool onMember;
    };

    const Operation operations[] = {
        { "ChainSlotRemove", [] (MainComponent&, MixerChannel&, PluginChainComponent& panel)
          {
              panel.onSlotMenuResult (1, PluginSlot::remove);
              panel.onSlotMenuResult (0, PluginSlot::remove);
          }, false },
        { "ChannelRemovePlugin", [] (MainComponent&, MixerChannel& c, PluginChainComponent&)
          {
              // The session rows' "削除" goes this way.
              c.removePlugin (1);
              c.removePlugin (0);
          }, false },
        { "RemoveChannel", [] (MainComponent& mc, MixerChannel& c, PluginChainComponent&)
          { mc.engine.removeChannel (mc.engine.channels.indexOf (&c)); }, false },
        { "ResetMembers", [] (MainComponent& mc, MixerChannel&, PluginChainComponent&)
          { mc.engine.resetMembers(); }, true },
        { "LoadBandFile", [] (MainComponent& mc, MixerChannel&, PluginChainComponent&)
          {
              const auto band = testsupport::profileRoot().getChildFile ("empty.band");
              juce::String status;
              EXPECT_TRUE (mc.engine.loadBandFile (band, status)) << status;
          }, false },
        { "ResetAllSettings", [] (MainComponent& mc, MixerChannel&, PluginChainComponent&)
          { mc.engine.resetAllSettings(); }, false },
        { "RebuildAfterScan", [] (MainComponent& mc, MixerChannel&, PluginChainComponent&)
          {
              juce::String status;
              EXPECT_TRUE (mc.engine.configureMultiout (status)) << status;
          }, false },
    };
}

class PluginWindowLifetime : public PluginUiTest,
                             public ::testing::WithParamInterface<Operation>
{
};

TEST_P (PluginWindowLifetime, WindowsCloseBeforeTheirPluginGoes)
{
    const auto& operation = GetParam();
    auto& mc = makeWithPlugins();

    // A band saved before the plug-ins are added names none of them.
    ASSERT_TRUE (mc.engine.saveBandFile (testsupport::profileRoot().getChildFile ("empty.band")));

    auto& channel = channelOfKind (operation.onMember ? MixerChannel::Kind::member : MixerChannel::Kind::audioInput);
    auto* gain = addPlugin (channel, "Test Gain");
    auto* synth = addPlugin (channel, "Test Synth");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (synth, nullptr);
    const auto synthNode = channel.pluginNodes[1];

    // The chain panel in its call-out, both editor windows and a learn list
    // with a learn running.
    juce::Component::SafePointer<PluginChainComponent> safePanel;
    const auto openChainPanel = [&]
    {
        mc.showChannelCallout (channel);
        if (testsupport::pumpUntil ([] { return dynamic_cast<juce::CallOutBox*> (testsupport::topModalComponent()) != nullptr; }))
            safePanel = dynamic_cast<PluginChainComponent*> (callout::contentOf (*dynamic_cast<juce::CallOutBox*> (testsupport::topModalComponent())));
    };
    openChainPanel();
    ASSERT_NE (safePanel, nullptr);

    mc.openPluginWindow (channel, 0);
    mc.openPluginWindow (channel, 1);
    ASSERT_EQ (mc.pluginWindows.size(), 2);
    MidiLearnComponent::launchDialog (mc.engine, *synth, synthNode);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return learnDialogs().size() == 1; }));
    auto* learnList = dynamic_cast<MidiLearnComponent*> (learnDialogs()[0]->getContentComponent());
    learnList->parameterList.selectRow (2);
    learnList->learnSelected();
    ASSERT_TRUE (mc.engine.midiLearn.isLearning());
    juce::Component::SafePointer<juce::Component> safeDialog (learnDialogs()[0]);
    juce::Component::SafePointer<juce::Component> safeEditor (dynamic_cast<PluginEditorWithLearnBar*> (
        mc.pluginWindows[1]->getContentComponent())->editor.get());
    testsupport::pumpFor (300);   // everything painted, the bars' timers ticking

    // On Windows the framework closes a call-out as soon as a window that it
    // blocks loses the keyboard focus, as the main window does to a new editor
    // window: the user then opens the chain panel again.
    if (safePanel == nullptr)
        openChainPanel();
    ASSERT_NE (safePanel, nullptr);

    // Parameter changes keep the generic editor and the bar busy.
    synth->getParameters()[0]->setValueNotifyingHost (0.7f);

    operation.run (mc, channel, *safePanel);

    // The windows went with the operation, before the plug-ins did.
    EXPECT_TRUE (mc.pluginWindows.isEmpty()) << operation.name;
    EXPECT_EQ (safeEditor, nullptr);
    ASSERT_NE (safeDialog, nullptr) << "the dialog is deleted by its modal manager";
    EXPECT_FALSE (safeDialog->isVisible());
    EXPECT_FALSE (safeDialog->isCurrentlyModal());
    EXPECT_EQ (learnList->plugin, nullptr);
    EXPECT_FALSE (mc.engine.midiLearn.isLearning());

    // The rest of the user interface goes on: repaints, timers, the dialog's deletion.
    testsupport::pumpUntil ([&] { return safeDialog == nullptr; }, 2000);
    EXPECT_EQ (safeDialog, nullptr);
    testsupport::pumpFor (300);
    if (safePanel != nullptr)
    {
        safePanel->repaint();
        safePanel->rebuildSlots();
        testsupport::pumpFor (100);
    }
}

INSTANTIATE_TEST_SUITE_P (EachDestroyingOperation, PluginWindowLifetime, ::testing::ValuesIn (operations),
                          [] (const ::testing::TestParamInfo<Operation>& param) { return std::string (param.param.name); });
