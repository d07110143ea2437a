// Mixes take files into a folder, for the tests that need the mixdown on a
// file system of its own (a small one that the test mounts for this process).
// Arguments: <take folder> <take file>...; every file at unity gain and centre
// pan. Prints "ok" when the mix was written, else the mixdown's error text
// (UTF-8), on one line.
#include "io/TakeMixdown.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc < 2)
        return 2;

    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    std::vector<mixdown::Track> tracks;
    for (int i = 2; i < argc; ++i)
        tracks.push_back ({ juce::File (juce::String::fromUTF8 (argv[i])) });

    juce::String error;
    const auto out = mixdown::mixTake (folder, tracks, 1.0f, error);
    std::printf ("%s\n", out.existsAsFile() ? "ok" : error.toRawUTF8());
    return 0;
}
