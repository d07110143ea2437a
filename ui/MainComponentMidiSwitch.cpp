#include "ui/MainComponent.h"

#include "midiswitch/MidiSwitchComponent.h"

// Each click opens a window of its own with a component of its own; every such
// component writes "midiswitch.xml" when it changes or goes, the last one wins.
void MainComponent::onMidiSwitchClicked()
{
    showFloatingWindow (new MidiSwitchComponent (engine), juce::String::fromUTF8 ("MIDIスイッチ（右クリックで設定）"));
}
