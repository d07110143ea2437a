/*
 * Applies one channel's switch and input edits to the channel's fields, then asks the engine to
 * rewire, recompute or save, as each edit needs.
 */
#include "ui/ChannelActions.h"

#include "dsp/ChannelStripProcessor.h"

namespace channelactions
{
    void setArmed (AudioEngine& engine, MixerChannel& channel, bool armed)
    {
        channel.arm = armed;
        // The strip's playback mute is written only while playing; otherwise only the arm flag is
        // stored.
        if (engine.playing && channel.strip != nullptr)
            channel.strip->playbackMuted.store (! armed);
        engine.scheduleSave();
    }

    void setSend (AudioEngine& engine, MixerChannel& channel, bool sendToSyncroom)
    {
        channel.send = sendToSyncroom;
        engine.reconnectChannelOutput (&channel);
        engine.scheduleSave();
    }

    void setMuted (AudioEngine& engine, MixerChannel& channel, bool muted)
    {
        channel.mute = muted;
        channel.updateMuteState();
        engine.scheduleSave();
    }

    void setInputFromChoice (AudioEngine& engine, MixerChannel& channel, int choiceId)
    {
        if (choiceId >= stereoIdBase)
        {
            // A stereo id names its pair by index: id 1001 gives inputCh 2, the pair's first input
            // counted from zero.
            channel.inputCh = (choiceId - stereoIdBase) * 2;
            channel.mono = false;
        }
        else if (choiceId > 0)
        {
            channel.inputCh = choiceId - 1;
            channel.mono = true;
        }
        engine.rebuildConnections();
    }

    int inputChoiceId (const MixerChannel& channel)
    {
        // The reverse mapping: a mono inputCh of 3 gives id 4, and a stereo inputCh of 2 gives id
        // 1001.
        return channel.mono ? channel.inputCh + 1 : channel.inputCh / 2 + stereoIdBase;
    }
}
