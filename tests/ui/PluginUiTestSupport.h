#pragma once

#include "tests/ui/MainComponentTestSupport.h"

#include "ui/PluginWindow.h"
#include "ui/plugins/MidiLearnComponent.h"
#include "ui/plugins/PluginChainComponent.h"
#include "ui/plugins/PluginEditorWithLearnBar.h"

#include <cstdlib>

namespace pluginuitest
{
    inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // A main component whose start-up scan found the fixture plug-ins and
    // built the SYNCROOM channels (two members from four output pairs).
    class PluginUiTest : public maincomponenttest::MainComponentTest
    {
    protected:
        void SetUp() override
        {
            MainComponentTest::SetUp();
            if (IsSkipped())
                return;
            ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", "4", 1);
        }

        void TearDown() override
        {
            closeModalComponents();
            MainComponentTest::TearDown();
            ::unsetenv ("MORVADE_TEST_MULTIOUT_BUSES");
        }

        MainComponent& makeWithPlugins()
        {
            auto& mc = make();
            mc.engine.vstFolders.clear();
            mc.engine.vstFolders.add (maincomponenttest::pluginFolder ({ "Test Bridge Send", "Test Bridge Multiout",
                                                                         "Test Gain", "Test Synth" })
                                          .getFullPathName());
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return mc.scanOverlay == nullptr && mc.engine.areChannelsBuilt(); },
                                                 60000));
            // The panels show the built channels once the engine's change
            // message arrives, which the wait above may end just before.
            mc.engine.dispatchPendingMessages();
            mc.setSize (260, 700);
            mc.setVisible (true);
            mc.addToDesktop (0);
            return mc;
        }

        juce::PluginDescription type (const juce::String& name)
        {
            for (const auto& t : main->engine.knownPlugins.getTypes())
                if (t.name == name)
                    return t;
            ADD_FAILURE() << "not scanned: " << name;
            return {};
        }

        MixerChannel& channelOfKind (MixerChannel::Kind kind)
        {
            for (auto* c : main->engine.channels)
                if (c->kind == (int) kind)
                    return *c;
            throw std::runtime_error ("no channel of that kind");
        }

        juce::AudioPluginInstance* addPlugin (MixerChannel& channel, const juce::String& name)
        {
            juce::String error;
            EXPECT_TRUE (channel.addPlugin (type (name), error)) << error;
            return channel.getPluginInstance (channel.pluginNodes.size() - 1);
        }

        static void closeModalComponents()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            testsupport::pumpFor (50);
        }

        // The open MIDI-learn dialogs (modal or closing) on the desktop.
        static juce::Array<juce::DialogWindow*> learnDialogs()
        {
            juce::Array<juce::DialogWindow*> found;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                    if (dynamic_cast<MidiLearnComponent*> (dialog->getContentComponent()) != nullptr)
                        found.add (dialog);
            return found;
        }
    };

    // A picture of `component` over the background that its window paints
    // (the panels leave their own background to the call-out box or dialog).
    inline juce::Image snapshotOn (juce::Component& component, juce::Colour background, float scale = 1.0f)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                           juce::roundToInt ((float) component.getHeight() * scale), true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    // The topmost alert box's title and message (its accessible description
    // is "<title>. <message>").
    inline juce::String topAlertText()
    {
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent()))
            return alert->getDescription();
        return {};
    }

    // Is there a connection into or out of this node?
    inline bool isConnected (juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID node)
    {
        for (const auto& c : graph.getConnections())
            if (c.source.nodeID == node || c.destination.nodeID == node)
                return true;
        return false;
    }

    inline bool connects (juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID from,
                          juce::AudioProcessorGraph::NodeID to)
    {
        for (const auto& c : graph.getConnections())
            if (c.source.nodeID == from && c.destination.nodeID == to)
                return true;
        return false;
    }
}
