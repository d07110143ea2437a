#pragma once

#include "tests/ui/PluginUiTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "ui/ChannelStripComponent.h"
#include "ui/MasterBarComponent.h"
#include "ui/MixEntry.h"
#include "ui/RecordPanelComponent.h"

namespace mixpagetest
{
    using pluginuitest::utf8;

    // A main component on the mix page whose start-up scan built the SYNCROOM
    // channels from the fixture plug-ins (an audio input, the send, the
    // monitor, members and the linked room).
    class MixPageTest : public pluginuitest::PluginUiTest
    {
    protected:
        MainComponent& makeMixPage()
        {
            auto& mc = makeWithPlugins();
            mc.showPage (MainComponent::mix);
            mc.setSize (1820, 900);
            deliverChangeMessage();
            return mc;
        }

        void deliverChangeMessage() { main->engine.dispatchPendingMessages(); }

        ChannelStripComponent* stripOf (const MixerChannel* channel)
        {
            for (auto* strip : main->strips)
                if (strip->channel.get() == channel)
                    return strip;
            return nullptr;
        }

        ChannelStripComponent& strip (MixerChannel& channel)
        {
            auto* s = stripOf (&channel);
            if (s == nullptr)
                throw std::runtime_error ("no strip for the channel");
            return *s;
        }

        juce::Array<MixerChannel*> channelsOfKind (MixerChannel::Kind kind)
        {
            juce::Array<MixerChannel*> found;
            for (auto* c : main->engine.channels)
                if (c->kind == (int) kind)
                    found.add (c);
            return found;
        }

        // Every strip's channel is one of the engine's channels.
        void expectStripsOnLiveChannels()
        {
            for (auto* s : main->strips)
            {
                ASSERT_NE (s->channel.get(), nullptr);
                EXPECT_TRUE (main->engine.channels.contains (s->channel.get()));
            }
        }

        static juce::Image snapshot (juce::Component& component)
        {
            return pluginuitest::snapshotOn (component, juce::Colour (0xff1f2229));
        }
    };

    // Sets a toggle button's state as a click does, running its click handler.
    inline void click (juce::Button& button)
    {
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
    }

    // Types text into a label as the user does when the editor closes.
    inline void enter (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::sendNotificationSync);
    }
}
