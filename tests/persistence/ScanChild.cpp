// Runs one whole plug-in scan in a process of its own, in the profile that
// MORVADE_PROFILE_DIR names, over the folders of its "vst_folders.txt" (no
// default folders). Argument "rescan-all" makes it a full rescan. The tests
// start it where the scan is expected to kill the process.
#include "persistence/PluginLibrary.h"

#include <cstring>

int main (int argc, char** argv)
{
    const bool rescanAll = argc > 1 && std::strcmp (argv[1], "rescan-all") == 0;

    juce::ScopedJuceInitialiser_GUI juce;
    PluginLibrary library { juce::FileSearchPath() };
    library.loadVstFolders();
    if (! library.startPluginScan (rescanAll))
        return 2;

    juce::String name;
    float progress = 0.0f;
    while (library.scanNextPlugin (name, progress))
    {
    }
    return library.finishPluginScan() ? 0 : 3;
}
