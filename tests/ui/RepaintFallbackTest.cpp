// A window on the desktop shows what changed in it, on whatever display: where
// the display gives no vertical blank (Wine's, some virtual and remote ones)
// the framework's Windows windows would keep their first picture.
#include "ui/RepaintFallback.h"

#include "tests/support/TestSupport.h"

namespace
{
    struct CountingWindow : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::darkgrey);
        }

        int paints = 0;
    };
}

TEST (RepaintFallback, EveryRepaintOfAWindowReachesItsPaint)
{
    RepaintFallback fallback;
    CountingWindow window;
    window.setBounds (100, 100, 240, 120);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window.paints > 0; }, 5000)) << "the window was never painted";

    // A progress bar's or a meter's change: several in a row, each shown.
    for (int change = 0; change < 3; ++change)
    {
        const int before = window.paints;
        window.repaint (10, 10, 50, 20);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return window.paints > before; }, 3000))
            << "change " << change << " was never painted";
    }
}
