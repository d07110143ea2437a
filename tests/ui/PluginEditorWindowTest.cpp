// Plug-in editor windows with their learn bar, on the real fixture plug-ins:
// "Test Gain" brings an editor of its own (200 x 100) and six named
// parameters, "Test Synth" has no editor.
#include "tests/ui/PluginUiTestSupport.h"
#if JUCE_LINUX
 #include "tests/support/Xdotool.h"
#endif

using namespace pluginuitest;

namespace
{
    // Activation takes well under a second even under heavy load; a window
    // that has not been activated after this long never will be.
    constexpr int neverActivatedMs = 60000;

    PluginEditorWithLearnBar* barOf (MainComponent::PluginWindow* window)
    {
        return window != nullptr ? dynamic_cast<PluginEditorWithLearnBar*> (window->getContentComponent()) : nullptr;
    }

    // A controller message as a device delivers it, then the learn timer's tick.
    void sendController (AudioEngine& engine, int cc, int value)
    {
        engine.midiLearn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, cc, value));
        engine.midiLearn.timerCallback();
    }
}

class PluginEditorWindow : public PluginUiTest
{
};

TEST_F (PluginEditorWindow, APluginsOwnEditorGetsOneWindowWithTheBarAbove)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto* gain = addPlugin (input, "Test Gain");
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (gain->hasEditor());

    mc.openPluginWindow (input, 0);
    ASSERT_EQ (mc.pluginWindows.size(), 1);
    auto* window = mc.pluginWindows[0];
    auto* bar = barOf (window);
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (window->plugin, gain);
    EXPECT_EQ (window->channel, &input);
    EXPECT_EQ (window->getName(), "Test Gain");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    ASSERT_NE (window->getPeer(), nullptr);
    const int style = window->getPeer()->getStyleFlags();
    EXPECT_EQ (style & juce::ComponentPeer::windowHasCloseButton, juce::ComponentPeer::windowHasCloseButton);
    EXPECT_EQ (style & (juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasMaximiseButton
                        | juce::ComponentPeer::windowIsResizable), 0);
    // The window manager frames it with a title bar.
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        const auto frame = window->getPeer()->getFrameSizeIfPresent();
        return frame && (*frame).getTop() > 0;
    }));
    // Centred on the screen.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_NEAR (window->getBounds().getCentreX(), screen.getCentreX(), 2);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (bar->editor.get()), nullptr);
    EXPECT_EQ (gain->getActiveEditor(), bar->editor.get());

    // A 200 x 100 editor under a bar at least 380 wide and 44 high.
    EXPECT_EQ (bar->getWidth(), 380);
    EXPECT_EQ (bar->getHeight(), 144);
    // The bar offers the editor the whole width; this plug-in keeps its own.
    EXPECT_EQ (bar->editor->getPosition(), juce::Point<int> (0, 44));
    EXPECT_EQ (bar->editor->getHeight(), 100);

    // The embedded editor needs the message loop; then a second request,
    // also while minimised, brings the one window back to the front.
    testsupport::pumpFor (300);
    window->setMinimised (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window->isMinimised(); }));
    mc.openPluginWindow (input, 0);
    EXPECT_EQ (mc.pluginWindows.size(), 1);
    EXPECT_EQ (mc.pluginWindows[0], window);
    // What the user sees first: the window manager has restored the window and
    // names it active. The program's own flag follows from the focus event and
    // the framework's focus timer. On a loaded machine each of these takes its
    // time; they end as soon as the event arrives, and only a window that is
    // never activated runs into the bound.
#if JUCE_LINUX
    const auto editorWindow = (juce::int64) (juce::pointer_sized_int) window->getPeer()->getNativeHandle();
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        return ! window->isMinimised() && testsupport::activeWindow() == editorWindow;
    }, neverActivatedMs));
#endif
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return window->isActiveWindow(); }, neverActivatedMs));

    // Slots without a plug-in open nothing.
    for (int slot : { -1, 1, 7 })
        mc.openPluginWindow (input, slot);
    EXPECT_EQ (mc.pluginWindows.size(), 1);

    // Closing restarts the save timer and deletes the editor with the window.
    mc.engine.stopTimer();
    window->closeButtonPressed();
    EXPECT_TRUE (mc.pluginWindows.isEmpty());
    EXPECT_EQ (gain->getActiveEditor(), nullptr);
    EXPECT_TRUE (mc.engine.isTimerRunning());
    testsupport::pumpFor (100);
}

TEST_F (PluginEditorWindow, APluginWithoutAnEditorGetsTheGenericOneWithTheSameBar)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto* gain = addPlugin (input, "Test Gain");
    auto* synth = addPlugin (input, "Test Synth");
    ASSERT_FALSE (synth->hasEditor());

    mc.openPluginWindow (input, 1);
    ASSERT_EQ (mc.pluginWindows.size(), 1);
    auto* bar = barOf (mc.pluginWindows[0]);
    ASSERT_NE (bar, nullptr);
    auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (bar->editor.get());
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (bar->plugin, synth);
    EXPECT_EQ (bar->nodeId, input.pluginNodes[1]);
    EXPECT_EQ (bar->getWidth(), juce::jmax (380, generic->getWidth()));
    EXPECT_EQ (bar->getHeight(), generic->getHeight() + 44);
    EXPECT_EQ (mc.pluginWindows[0]->getContentComponent()->getBounds().getHeight(), bar->getHeight());

    // The bar does not follow its editor.
    const auto size = bar->getBounds();
    generic->setSize (generic->getWidth() + 100, generic->getHeight() + 50);
    EXPECT_EQ (bar->getBounds(), size);

    // An editor that takes the size it is given is stretched to the bar's width.
    struct NarrowEditor : public juce::AudioProcessorEditor
    {
        explicit NarrowEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (200, 100); }
    };
    {
        PluginEditorWithLearnBar narrow (mc.engine, *synth, bar->nodeId, new NarrowEditor (*synth));
        EXPECT_EQ (narrow.getBounds(), juce::Rectangle<int> (0, 0, 380, 144));
        EXPECT_EQ (narrow.editor->getBounds(), juce::Rectangle<int> (0, 44, 380, 100));
        EXPECT_EQ (narrow.learnButton.getBounds(), juce::Rectangle<int> (174, 6, 200, 32));
        EXPECT_EQ (narrow.infoLabel.getBounds(), juce::Rectangle<int> (6, 6, 160, 32));
    }

    testsupport::pumpFor (200);
    auto shot = snapshotOn (*bar, juce::Colour (0xff555555));
    testsupport::writeScreenshot (shot, "editor-generic-with-bar.png");
    EXPECT_EQ (shot.getPixelAt (2, 2).getARGB(), 0xff20232au);

    // The same content for a plug-in with named parameters, one of them touched.
    PluginEditorWithLearnBar named (mc.engine, *gain, input.pluginNodes[0], new juce::GenericAudioProcessorEditor (*gain));
    named.lastTouchedParameter = 4;
    named.updateLearnBar();
    testsupport::pumpFor (100);
    shot = snapshotOn (named, juce::Colour (0xff555555));
    testsupport::writeScreenshot (shot, "editor-window-with-bar.png");
}

TEST_F (PluginEditorWindow, TheLearnBarFollowsTheLastTouchedParameterAndLearnsIt)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto* gain = addPlugin (input, "Test Gain");
    const auto node = input.pluginNodes[0];
    auto& learn = mc.engine.midiLearn;
    ASSERT_TRUE (learn.assignMapping (21, node, 1));

    mc.openPluginWindow (input, 0);
    auto* bar = barOf (mc.pluginWindows[0]);
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->infoLabel.getText(), utf8 ("プラグインのつまみを動かすと、ここに表示してMIDIラーンできます"));
    EXPECT_FALSE (bar->learnButton.isEnabled());
    bar->onLearnClicked();
    EXPECT_FALSE (learn.isLearning()) << "nothing to learn yet";

    // A change from the plug-in side names the parameter; a mapped one shows its controller.
    gain->getParameters()[0]->setValueNotifyingHost (0.2f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return bar->infoLabel.getText() == utf8 ("最後に操作: Gain"); }));
    EXPECT_TRUE (bar->learnButton.isEnabled());
    gain->getParameters()[1]->beginChangeGesture();
    gain->getParameters()[1]->endChangeGesture();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return bar->infoLabel.getText() == utf8 ("最後に操作: Invert (CC 21)"); }));

    // A mapped controller moving its parameter makes that the last touched one.
    bar->lastTouchedParameter = 0;
    sendController (mc.engine, 21, 127);
    EXPECT_EQ (bar->lastTouchedParameter.load(), 1);
    EXPECT_EQ (gain->getParameters()[1]->getValue(), 1.0f);

    // Learning: the prompt until a controller arrives, then its number.
    gain->getParameters()[4]->setValueNotifyingHost (0.9f);
    bar->updateLearnBar();
    bar->onLearnClicked();
    EXPECT_TRUE (learn.isLearningTarget (node, 4));
    EXPECT_EQ (bar->infoLabel.getText(), utf8 ("「Width」← MIDIコントローラのCCを動かしてください"));
    testsupport::pumpFor (300);
    EXPECT_EQ (bar->infoLabel.getText(), utf8 ("「Width」← MIDIコントローラのCCを動かしてください"));
    sendController (mc.engine, 30, 64);
    EXPECT_FALSE (learn.isLearning());
    EXPECT_EQ (learn.getCcForParameter (node, 4), 30);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return bar->infoLabel.getText() == utf8 ("最後に操作: Width (CC 30)"); }));
    EXPECT_FALSE (bar->learnRequested);

    // The bar alone: the plug-in's own editor is a window of the plug-in.
    testsupport::writeScreenshot (bar->createComponentSnapshot ({ 0, 0, bar->getWidth(), 44 }, true, 2.0f),
                                  "editor-learn-bar-x2.png");

    // Closing the window while a learn runs (started anywhere) cancels it.
    learn.startLearning (node, 2);
    mc.pluginWindows[0]->closeButtonPressed();
    EXPECT_FALSE (learn.isLearning());
}

TEST_F (PluginEditorWindow, TheParameterCallbackRunsFromOtherThreadsWhileWindowsComeAndGo)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    auto* gain = addPlugin (input, "Test Gain");
    auto* parameter = gain->getParameters()[3];

    // Parameter changes arrive from a thread of their own, as from the audio
    // thread or the plug-in's automation, while the bar is made and destroyed.
    std::atomic<bool> stop { false };
    std::thread automation ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
            parameter->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    });
    for (int round = 0; round < 20; ++round)
    {
        mc.openPluginWindow (input, 0);
        testsupport::pumpFor (20);
        ASSERT_EQ (mc.pluginWindows.size(), 1);
        EXPECT_EQ (barOf (mc.pluginWindows[0])->lastTouchedParameter.load() == 3
                       || barOf (mc.pluginWindows[0])->lastTouchedParameter.load() == -1, true);
        mc.pluginWindows[0]->closeButtonPressed();
    }
    stop = true;
    automation.join();
}
