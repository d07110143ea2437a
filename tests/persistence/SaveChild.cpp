// Saves a band and the session over and over in a process of its own, in the
// profile that MORVADE_PROFILE_DIR names, until it is killed. Argument: the
// band file. It writes one byte to its output once both files were written
// whole, so that the test kills it only while it saves.
#include "engine/AudioEngine.h"

#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine;

    // Enough channels that one save takes a while.
    for (int i = 0; i < 120; ++i)
        if (auto* channel = engine.addAudioInputChannel())
            channel->name = "channel " + juce::String (i) + " " + juce::String::repeatedString ("x", 200);
    engine.stopTimer();

    const juce::File band (juce::String::fromUTF8 (argv[1]));
    if (! engine.saveBandFile (band) || ! engine.saveSession())
        return 3;
    if (::write (1, "R", 1) != 1)
        return 4;

    for (;;)
    {
        engine.saveBandFile (band);
        engine.saveSession();
    }
}
