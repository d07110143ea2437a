// The MIDI-learn list of the real "Test Gain" (six named parameters and the
// host's bypass): its groups,
// its selection across rebuilds, learning and clearing, and its end.
#include "tests/ui/PluginUiTestSupport.h"

#include "tests/support/MouseEvents.h"

using namespace pluginuitest;

namespace
{
    void sendController (AudioEngine& engine, int cc, int value)
    {
        engine.midiLearn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, cc, value));
        engine.midiLearn.timerCallback();
    }

    void selectParameter (MidiLearnComponent& list, int parameter)
    {
        list.parameterList.selectRow (list.rows.indexOf (parameter));
        ASSERT_EQ (list.getSelectedParameter(), parameter);
    }
}

class MidiLearnList : public PluginUiTest
{
protected:
    MidiLearnComponent& makeList()
    {
        auto& mc = makeWithPlugins();
        channel = &channelOfKind (MixerChannel::Kind::audioInput);
        plugin = addPlugin (*channel, "Test Gain");
        EXPECT_EQ (plugin->getParameters().size(), 7);
        node = channel->pluginNodes[0];
        list = std::make_unique<MidiLearnComponent> (mc.engine, plugin, node);
        return *list;
    }

    void TearDown() override
    {
        list.reset();
        PluginUiTest::TearDown();
    }

    MixerChannel* channel = nullptr;
    juce::AudioPluginInstance* plugin = nullptr;
    AudioEngine::NodeID node;
    std::unique_ptr<MidiLearnComponent> list;
};

TEST_F (MidiLearnList, ParametersAreGroupedByAssignment)
{
    auto& l = makeList();
    auto& learn = main->engine.midiLearn;
    EXPECT_EQ (l.getWidth(), 480);
    EXPECT_EQ (l.getHeight(), 440);
    EXPECT_EQ (l.titleLabel.getText(), utf8 ("MIDIラーン: Test Gain"));
    EXPECT_EQ (l.hintLabel.getText(), utf8 ("パラメータを選び「学習」→ MIDI のつまみを動かすと割り当てられます"));

    using Rows = juce::Array<int>;
    struct Step { const char* what; std::function<void()> change; Rows rows; };
    const Step steps[] = {
        { "none assigned", [] {}, Rows ({ -2, 0, 1, 2, 3, 4, 5, 6 }) },
        { "one assigned", [&] { learn.assignMapping (21, node, 2); }, Rows ({ -1, 2, -2, 0, 1, 3, 4, 5, 6 }) },
        { "two assigned", [&] { learn.assignMapping (22, node, 5); }, Rows ({ -1, 2, 5, -2, 0, 1, 3, 4, 6 }) },
        { "another plug-in's mapping", [&] { learn.assignMapping (23, AudioEngine::NodeID (node.uid + 1000), 0); },
          Rows ({ -1, 2, 5, -2, 0, 1, 3, 4, 6 }) },
        { "cleared", [&] { selectParameter (l, 2); l.onClearClicked(); selectParameter (l, 5); l.onClearClicked(); },
          Rows ({ -2, 0, 1, 2, 3, 4, 5, 6 }) },
    };
    for (const auto& step : steps)
    {
        step.change();
        EXPECT_EQ (l.rows, step.rows) << step.what;
        EXPECT_EQ (l.getNumRows(), step.rows.size()) << step.what;
    }

    // Clearing an unassigned parameter only refreshes.
    selectParameter (l, 0);
    l.onClearClicked();
    EXPECT_EQ (l.rows, Rows ({ -2, 0, 1, 2, 3, 4, 5, 6 }));

    // A header row, or none, makes the buttons and a double click do nothing.
    l.parameterList.selectRow (0);
    EXPECT_EQ (l.getSelectedParameter(), -1);
    l.onLearnClicked();
    l.listBoxItemDoubleClicked (0, testsupport::mouseEventAt (l, {}, testsupport::leftButton, 2));
    EXPECT_FALSE (learn.isLearning());
    l.parameterList.deselectAllRows();
    l.onLearnClicked();
    l.onClearClicked();
    EXPECT_FALSE (learn.isLearning());
}

TEST_F (MidiLearnList, TheSelectionStaysOnItsParameterAcrossALearn)
{
    auto& l = makeList();
    auto& learn = main->engine.midiLearn;
    learn.assignMapping (21, node, 0);

    selectParameter (l, 3);
    const int rowBefore = l.parameterList.getSelectedRow();
    l.learnSelected();
    EXPECT_TRUE (learn.isLearningTarget (node, 3));
    EXPECT_EQ (l.hintLabel.getText(), utf8 ("学習中… コントローラのつまみ/フェーダーを動かしてください"));

    sendController (main->engine, 40, 10);
    EXPECT_EQ (learn.getCcForParameter (node, 3), 40);
    EXPECT_EQ (l.rows, juce::Array<int> ({ -1, 0, 3, -2, 1, 2, 4, 5, 6 }));
    EXPECT_EQ (l.getSelectedParameter(), 3);
    EXPECT_NE (l.parameterList.getSelectedRow(), rowBefore) << "the parameter's row moved";
    EXPECT_EQ (l.hintLabel.getText(), utf8 ("パラメータを選び「学習」→ MIDI のつまみを動かすと割り当てられます"));

    // So clearing acts on the parameter just learned, not on the one now in its old row.
    l.onClearClicked();
    EXPECT_EQ (learn.getCcForParameter (node, 3), -1);
    EXPECT_EQ (learn.getCcForParameter (node, 0), 21);
    EXPECT_EQ (l.getSelectedParameter(), 3);

    // A double click on a parameter row learns it.
    const int row = l.rows.indexOf (4);
    l.parameterList.selectRow (row);
    l.listBoxItemDoubleClicked (row, testsupport::mouseEventAt (l, {}, testsupport::leftButton, 2));
    EXPECT_TRUE (learn.isLearningTarget (node, 4));
}

TEST_F (MidiLearnList, ClosingCancelsALearnAndALaterLearnCallsNothing)
{
    auto& l = makeList();
    auto& learn = main->engine.midiLearn;
    selectParameter (l, 1);
    l.learnSelected();
    ASSERT_TRUE (learn.isLearning());
    list.reset();
    EXPECT_FALSE (learn.isLearning());

    // A learn started elsewhere ends after the list closed: no callback is
    // left that could reach the list.
    learn.startLearning (node, 2);
    sendController (main->engine, 50, 1);
    EXPECT_EQ (learn.getCcForParameter (node, 2), 50);

    // A learn running while a list closes is cancelled, whoever started it.
    list = std::make_unique<MidiLearnComponent> (main->engine, plugin, node);
    learn.startLearning (node, 3);
    list.reset();
    EXPECT_FALSE (learn.isLearning());
    sendController (main->engine, 51, 1);
    EXPECT_EQ (learn.getCcForParameter (node, 3), -1);
}

TEST_F (MidiLearnList, TheDialogAndAScreenshotWithBothGroups)
{
    auto& l = makeList();
    auto& learn = main->engine.midiLearn;
    learn.assignMapping (21, node, 1);
    learn.assignMapping (74, node, 4);
    selectParameter (l, 2);
    l.learnSelected();
    l.resized();

    // Title, list and the two buttons, from the top; the hint at the bottom.
    EXPECT_EQ (l.titleLabel.getBounds(), juce::Rectangle<int> (10, 10, 460, 24));
    EXPECT_EQ (l.hintLabel.getBounds(), juce::Rectangle<int> (10, 408, 460, 22));
    EXPECT_EQ (l.learnButton.getBounds(), juce::Rectangle<int> (10, 372, 220, 30));
    EXPECT_EQ (l.clearButton.getBounds(), juce::Rectangle<int> (238, 372, 120, 30));
    EXPECT_EQ (l.parameterList.getBounds(), juce::Rectangle<int> (10, 40, 460, 324));

    const auto shot = snapshotOn (l, juce::Colour (0xff555555));
    testsupport::writeScreenshot (shot, "midi-learn-list.png");
    const int rowHeight = l.parameterList.getRowHeight();
    const auto listTop = l.parameterList.getPosition();
    // The assigned header's and the selected row's fills.
    EXPECT_EQ (shot.getPixelAt (listTop.x + 3, listTop.y + rowHeight / 2).getARGB(), 0xff2a2f3au);
    const int selectedRow = l.parameterList.getSelectedRow();
    EXPECT_EQ (shot.getPixelAt (listTop.x + 3, listTop.y + selectedRow * rowHeight + rowHeight / 2).getARGB(),
               0xff00008bu);
    list.reset();

    // The slot menu's way: a modal dialog that owns the list.
    MidiLearnComponent::launchDialog (main->engine, *plugin, node);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return learnDialogs().size() == 1; }));
    auto* dialog = learnDialogs()[0];
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dynamic_cast<MidiLearnComponent*> (dialog->getContentComponent())->plugin, plugin);
    juce::Component::SafePointer<juce::Component> safeDialog (dialog);
    EXPECT_TRUE (dialog->escapeKeyPressed());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return safeDialog == nullptr; }));
}
