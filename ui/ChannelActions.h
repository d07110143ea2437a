#pragma once

#include "engine/AudioEngine.h"

// Edits of one channel that several views offer and that must behave the
// same wherever the user makes them. Message thread only.
namespace channelactions
{
    // The channel's REC switch: it is recorded, played back and mixed down
    // when armed. While takes play, the channel's take falls silent at once
    // when disarmed and is heard again when armed (a channel without a strip
    // only changes its flag). Restarts the engine's save timer.
    void setArmed (AudioEngine& engine, MixerChannel& channel, bool armed);
}
