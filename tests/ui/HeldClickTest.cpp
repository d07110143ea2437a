// Clicks held longer than a moment, through real input on an X server of its
// own: a musician who presses deliberately, or a busy machine that delivers
// the release late, still gets the click; a release away from the press is a
// drag and does nothing.
#include "tests/ui/SessionPanelTestSupport.h"

#include "tests/support/Xdotool.h"

using namespace sessionpaneltest;
using testsupport::xdotool;

namespace
{
    class HeldClicks : public SessionPanelTest
    {
    protected:
        // Presses at the component's centre, holds, moves by `by` and releases.
        static void pressAndRelease (juce::Component& target, int holdMs, juce::Point<int> by)
        {
            const auto at = target.getScreenBounds().getCentre();
            ASSERT_TRUE (xdotool ("mousemove " + juce::String (at.x) + " " + juce::String (at.y)));
            testsupport::pumpFor (100);
            ASSERT_TRUE (xdotool ("mousedown 1"));
            testsupport::pumpFor (holdMs);
            if (by != juce::Point<int>())
            {
                const auto to = at + by;
                ASSERT_TRUE (xdotool ("mousemove " + juce::String (to.x) + " " + juce::String (to.y)));
                testsupport::pumpFor (100);
            }
            ASSERT_TRUE (xdotool ("mouseup 1"));
        }
    };
}

TEST_F (HeldClicks, ARowOrAPlugInSlotAnswersAPressHeldLongerThanAMomentButNotADrag)
{
    auto& mc = makeWithPlugins();
    auto& input = channelOfKind (MixerChannel::Kind::audioInput);
    ASSERT_NE (addPlugin (input, "Test Gain"), nullptr);
    auto* second = mc.engine.addAudioInputChannel();
    ASSERT_NE (second, nullptr);
    deliverChangeMessage();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mc.isShowing() && rowOf (second) != nullptr; }));

    struct Case { const char* what; int holdMs; juce::Point<int> by; bool isClick; };
    const Case cases[] = {
        { "a quick click",               30, {},        true  },
        { "a press held for 0.6 s",     600, {},        true  },
        { "a press held for 2 s",      2000, {},        true  },
        { "a drag of 30 pixels",        600, { 30, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A collapsed row is selected (expanded) by a click.
        auto* inputRow = rowOf (&input);
        ASSERT_NE (inputRow, nullptr);
        inputRow->onClick();
        deliverChangeMessage();
        testsupport::pumpFor (200);
        auto* row = rowOf (second);
        ASSERT_NE (row, nullptr);
        ASSERT_FALSE (row->expanded);
        pressAndRelease (*row, c.holdMs, c.by);
        EXPECT_EQ (testsupport::pumpUntil ([&] { return rowOf (second) != nullptr && rowOf (second)->expanded; },
                                           c.isClick ? 5000 : 500),
                   c.isClick) << "the collapsed row";

        // The plug-in's slot opens its editor on a click.
        inputRow = rowOf (&input);
        inputRow->onClick();
        deliverChangeMessage();
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            auto* r = rowOf (&input);
            return r != nullptr && r->expanded && r->pluginSlots.size() == 1 && r->pluginSlots[0]->isShowing();
        }));
        testsupport::pumpFor (200);
        mc.pluginWindows.clear();
        pressAndRelease (*rowOf (&input)->pluginSlots[0], c.holdMs, c.by);
        EXPECT_EQ (testsupport::pumpUntil ([&] { return mc.pluginWindows.size() == 1; }, c.isClick ? 5000 : 500),
                   c.isClick) << "the plug-in's slot";
        mc.pluginWindows.clear();
        testsupport::pumpFor (100);
    }
}
