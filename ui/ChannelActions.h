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

    // The channel's send switch: its strip feeds the send plug-in instead of
    // the master. Rewires the channel's output and restarts the save timer.
    void setSend (AudioEngine& engine, MixerChannel& channel, bool sendToSyncroom);

    // The channel's own mute, with its effective mute recomputed (no
    // connection changes). Restarts the save timer.
    void setMuted (AudioEngine& engine, MixerChannel& channel, bool muted);

    // Ids of the device-input choices: input n alone is n, the pair starting
    // at input 2p + 1 is stereoIdBase + p.
    constexpr int stereoIdBase = 1000;

    // The channel's input from a choice id, then the graph's connections
    // rebuilt. An id of 0 or less changes no field. The session file takes the
    // new input at its next save: the save timer is not restarted.
    void setInputFromChoice (AudioEngine& engine, MixerChannel& channel, int choiceId);

    // The choice id of the channel's current input.
    int inputChoiceId (const MixerChannel& channel);
}
