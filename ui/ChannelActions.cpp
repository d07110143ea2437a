#include "ui/ChannelActions.h"

#include "dsp/ChannelStripProcessor.h"

namespace channelactions
{
    void setArmed (AudioEngine& engine, MixerChannel& channel, bool armed)
    {
        channel.arm = armed;
        if (engine.playing && channel.strip != nullptr)
            channel.strip->playbackMuted.store (! armed);
        engine.scheduleSave();
    }
}
