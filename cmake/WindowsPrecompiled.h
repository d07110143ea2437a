// The framework's headers, parsed once for the whole Windows build: they are
// most of each translation unit's compile time there.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>
