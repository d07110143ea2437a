#pragma once

#include "ui/MainComponent.h"
#include "ui/MorvadeLookAndFeel.h"
#include "tests/support/TestSupport.h"

namespace maincomponenttest
{
    // A main component (with its engine) in a fresh profile, drawn with the
    // program's look-and-feel so that Japanese text renders.
    class MainComponentTest : public testsupport::ProfileTest
    {
    protected:
        void SetUp() override
        {
            if (! testsupport::hasDisplay())
                SKIP_WITHOUT_SERVICE ("no X display");
            ProfileTest::SetUp();
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        }

        void TearDown() override
        {
            main.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        MainComponent& make()
        {
            main = std::make_unique<MainComponent>();
            return *main;
        }

        MorvadeLookAndFeel lookAndFeel;
        std::unique_ptr<MainComponent> main;
    };
}
