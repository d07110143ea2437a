#pragma once

#include "ui/MorvadeLookAndFeel.h"

// The program's look-and-feel as the default while it lives, as the
// application object sets it: its fonts draw the Japanese texts.
namespace testsupport
{
    class ProgramLookAndFeel
    {
    public:
        ProgramLookAndFeel()    { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
        ~ProgramLookAndFeel()   { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    private:
        MorvadeLookAndFeel lookAndFeel;
    };
}
