#pragma once

#include "tests/ui/PluginUiTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "ui/SessionPanelComponent.h"
#include "ui/SessionRow.h"

namespace sessionpaneltest
{
    using pluginuitest::utf8;

    // A main component whose start-up scan built the SYNCROOM channels from
    // the fixture plug-ins: one audio input ("入力 1") and its session row.
    class SessionPanelTest : public pluginuitest::PluginUiTest
    {
    protected:
        SessionPanelComponent& panel() { return *main->sessionPanel; }

        // Lets the engine's change message arrive, so the rows are rebuilt.
        void deliverChangeMessage()
        {
            main->engine.dispatchPendingMessages();
        }

        SessionRow* rowOf (const MixerChannel* channel)
        {
            for (auto* row : panel().rows)
                if (row->channel == channel)
                    return row;
            return nullptr;
        }

        SessionRow* expandedRow()
        {
            SessionRow* found = nullptr;
            for (auto* row : panel().rows)
                if (row->expanded)
                {
                    EXPECT_EQ (found, nullptr) << "two rows expanded";
                    found = row;
                }
            return found;
        }

        // A plain left click released where it was pressed (or after a drag).
        static juce::MouseEvent release (juce::Component& target, juce::ModifierKeys mods, bool dragged)
        {
            const auto now = juce::Time::getCurrentTime();
            const juce::Point<float> pressedAt (10.0f, 10.0f);
            const auto at = dragged ? pressedAt.translated (20.0f, 0.0f) : pressedAt;
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &target, &target, now, pressedAt, now, 1, dragged);
        }

        // Every session row's channel is one of the engine's channels.
        void expectRowsOnLiveChannels()
        {
            for (auto* row : panel().rows)
            {
                ASSERT_NE (row->channel.get(), nullptr);
                EXPECT_TRUE (main->engine.channels.contains (row->channel.get()));
            }
        }
    };

    // A picture of the component as its window draws it.
    inline juce::Image snapshot (juce::Component& component)
    {
        return pluginuitest::snapshotOn (component, juce::Colour (0xff555555));
    }
}
