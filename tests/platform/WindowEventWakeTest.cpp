// The X event wake on a virtual X server of its own (no window manager): the
// exposures that a closing window leaves reach the window below it while the
// program keeps making requests that wait for the server's answer.
#include "platform/WindowEventWake.h"
#include "tests/platform/FrameworkXQueue.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace
{
    class CountingWindow : public juce::Component
    {
    public:
        CountingWindow (juce::Rectangle<int> area, juce::Colour c) : colour (c)
        {
            setBounds (area);
            setOpaque (true);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (colour);
            ++paints;
        }

        juce::Colour colour;
        int paints = 0;
    };
}

TEST (WindowEventWake, ExposuresTakenOffTheConnectionByOtherRequestsReachTheWindowBelow)
{
    if (! hasDisplay())
        SKIP_WITHOUT_SERVICE ("needs an X display");

    platform::WindowEventWake wake;
    CountingWindow below ({ 100, 100, 400, 300 }, juce::Colours::darkblue);
    ASSERT_TRUE (pumpUntil ([&] { return below.paints > 0; }, 10000));
    {
        CountingWindow above ({ 200, 150, 200, 150 }, juce::Colours::orange);
        ASSERT_TRUE (pumpUntil ([&] { return above.paints > 0; }, 10000));
        pumpFor (100);
        below.paints = 0;
        // Closing it waits for the server, which sends the exposures of the
        // window below ahead of its answer: they are read into the client
        // library's queue, and the connection's socket stays quiet.
    }

    // One pass of the message loop at a time, and between two passes a
    // request that waits for an answer, as a timer's or a screen grab's does:
    // it takes off the connection whatever the server sent meanwhile. The
    // window below must come to paint its exposed part all the same.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (below.paints == 0 && juce::Time::getMillisecondCounterHiRes() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        frameworkx::roundTrip();
    }
    EXPECT_GT (below.paints, 0) << "the exposed part of the window below was never painted; "
                                << frameworkx::eventsWaitingUnhandled() << " events wait unhandled";
}
