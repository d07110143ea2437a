#pragma once

#include "dsp/Biquad.h"
#include "dsp/NeutralProcessor.h"
#include "dsp/SendChorus.h"
#include "dsp/SendReverb.h"
#include "dsp/SwitchFade.h"

#include "io/BlockGate.h"
#include "io/DiskThreadPool.h"
#include "io/TakeRecorder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

// The processor at the end of every channel's chain (and the master strip).
// Per block, in place: hands the input to `recorder`, replaces it by the playing take
// (shifted by the playback delay), runs the built-in effects (gate, vocal enhancer with
// de-esser, compressor, reverb send) unless muted, applies gain and constant-power pan
// as per-block linear ramps, and publishes the peaks for the meters.
//
// Threads: the parameter fields are atomics written by the message thread and read
// once per block by the audio thread. The take player is loaded, started, moved and
// stopped on the message thread under this strip's own lock; the audio thread never
// waits for it (it try-locks and plays silence for this strip's take alone in a block
// that meets the lock, keeping the take's clock). A streamed take is read ahead into a
// lock-free ring by the shared "ch playback" threads. Starting and moving take a
// BlockGate ticket: the take holds (silent, its clock stopped) until the ticket opens,
// so the strips of one take start and move on the same audio block.
class ChannelStripProcessor : public NeutralProcessor
{
public:
    ChannelStripProcessor();
    ~ChannelStripProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double rate, int largestBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    // Take player (message thread).

    // Takes over `take` (already at the device rate) by swapping it in; `take` is left
    // with the previous buffer. Playback is stopped; position 0.
    void loadTakeIntoMemory (juce::AudioBuffer<float>& take);

    // Opens `file` through `formatManager` for streamed playback, played at the device
    // rate whatever the file's rate is. Playback is stopped; position 0; the first part
    // of the file is read before this returns. False when the file cannot be read.
    bool loadTakeForStreaming (const juce::File& file);

    // Starts the loaded take from position 0 on the block where `ticket` of `gate`
    // opens (at once without a gate). False when nothing playable is loaded.
    bool startTakePlayback (const BlockGate* gate = nullptr, BlockGate::Ticket ticket = 0);

    // Ends playback and frees the take. Never waits for the audio thread, and for the
    // read-ahead thread at most for one chunk read.
    void stopTakePlayback();

    // Moves the playing take to `seconds` (clamped at 0; a memory take also at its end),
    // on the block where `ticket` of `gate` opens (at once without a gate). A streamed
    // take plays silence until the read-ahead thread has read the new place.
    void setTakePosition (double seconds, const BlockGate* gate = nullptr, BlockGate::Ticket ticket = 0);

    // Position of the next sample to play (before the delay shift), in seconds.
    double getTakePosition() const;
    // Length of the loaded take in seconds (0 when none).
    double getTakeLength() const;
    // The playing take has passed its end.
    bool isTakeFinished() const;

    // Memory take only: next sample to play and the take's length, in device samples.
    juce::int64 getPlayPosition() const noexcept { return playPosition.load(); }
    int getTakeLengthSamples() const noexcept { return takeLength.load(); }

    //==============================================================================
    // Parameters: written directly by the user interface, read once per block.
    std::atomic<float> gain { 1.0f };    // linear; 0 at or below -60 dB
    std::atomic<float> pan { 0.0f };     // -1 left .. +1 right
    std::atomic<bool> mute { false };    // effective mute: silence, no effects

    // Peaks of the last block after gain and pan (peakR == peakL for one channel).
    std::atomic<float> peakL { 0.0f };
    std::atomic<float> peakR { 0.0f };

    // Records the strip's input (after the channel's plug-ins, before anything here).
    TakeRecorder recorder;

    // Fades a channel out of and into a band switch, after gain and pan (channel
    // strips only; the master is never faded).
    SwitchFade switchFade;

    std::atomic<float> reverbAmount { 0.0f };   // 0..1
    std::atomic<float> reverbSize { 0.4f };     // 0..1
    std::atomic<float> gateAmount { 0.0f };     // 0..1
    std::atomic<float> vocalAmount { 0.0f };    // 0..1
    std::atomic<float> compAmount { 0.0f };     // 0..1

    // Rate given to prepareToPlay (48000 before); read by the message thread too.
    std::atomic<double> sampleRate { 48000.0 };

    // Opens take files; the framework's basic formats.
    juce::AudioFormatManager formatManager;

    std::atomic<bool> takeInMemory { true };    // memory take, else streamed take
    std::atomic<bool> playing { false };        // a take plays on this strip
    std::atomic<bool> playbackMuted { false };  // the playing take is silenced (keeps time)
    std::atomic<double> playbackDelayMs { 0.0 };// +delays / -advances the take, in ms

    // An effect whose amount is at or below this is off and costs nothing.
    static constexpr float effectOffThreshold = 0.001f;

private:
    class StreamedTake;
    std::unique_ptr<StreamedTake> detachStreamedTake();

    float coefficient (double seconds) const noexcept;
    double designFrequency (double hz) const noexcept;

    void playTake (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    // Message thread, under `playbackLock`: the take waits for the ticket.
    void holdUntil (const BlockGate* gate, BlockGate::Ticket ticket) noexcept;
    void applyStreamDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void runGate (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float amount);
    void runVocal (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float amount);
    void runCompressor (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float amount);
    void runReverbSend (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                        float amount, float size);
    void runReverbChunk (juce::AudioBuffer<float>& buffer, int numChannels, int start, int numSamples,
                         float amount, bool blockIsClear);

    // Gain and pan glide from one block's values to the next; the first block
    // starts on the strip's own values (audio thread only). A strip that glided
    // in from unity would play a muted or panned channel for its first block,
    // which at a band switch is heard under the incoming line-up's fade.
    float rampGainL = 1.0f;
    float rampGainR = 1.0f;
    bool gainRampStarted = false;

    // Reverb send. Its fixed buffers are sized by prepareToPlay; longer blocks are
    // processed in chunks of at most `sendChunkSize`.
    SendReverb reverb;
    juce::AudioBuffer<float> reverbScratch;
    int sendChunkSize = 0;
    juce::AudioBuffer<float> preDelayRing;
    int preDelayRingSize = 0;
    int preDelayWritePos = 0;
    int preDelaySamples = 0;
    Biquad sendHighPassL, sendHighPassR;
    SendChorus chorus;
    float duckEnvelope = 0.0f;

    // Noise gate.
    Biquad gateSideChainL, gateSideChainR;
    float gateEnvelope = 0.0f;
    float gateGain = 1.0f;
    float gateDetectorCoeff = 0.0f, gateOpenCoeff = 0.0f, gateCloseCoeff = 0.0f;
    int gateHoldCounter = 0;
    int gateHoldSamples = 0;

    // Vocal enhancer and de-esser.
    Biquad vocalHighPassL, vocalHighPassR, vocalLowMidL, vocalLowMidR,
           vocalPresenceL, vocalPresenceR, vocalAirL, vocalAirR;
    float lastVocalAmount = -1.0f;
    Biquad deEssBandPassL, deEssBandPassR;
    float deEssEnvelope = 0.0f;
    float deEssAttackCoeff = 0.0f, deEssReleaseCoeff = 0.0f;

    // Compressor (its coefficients also drive the reverb ducking).
    float compEnvelope = 0.0f;
    float compAttackCoeff = 0.0f, compReleaseCoeff = 0.0f;
    Biquad compSideChainL, compSideChainR;

    // Take player. `playbackLock` guards the take buffers against the audio thread,
    // which only ever try-locks it. Message thread holders keep it for pointer swaps.
    juce::CriticalSection playbackLock;
    // Under `playbackLock`: the take is silent, its clock stopped, until this ticket opens.
    const BlockGate* holdGate = nullptr;
    BlockGate::Ticket holdTicket = 0;
    // Frames of blocks that met the lock; the take's clock catches up by them.
    std::atomic<juce::int64> missedFrames { 0 };
    juce::AudioBuffer<float> takeBuffer;
    std::atomic<juce::int64> playPosition { 0 };
    std::atomic<int> takeLength { 0 };
    std::unique_ptr<StreamedTake> streamedTake;

    // The shared "ch playback" threads: read streamed takes ahead of the audio thread.
    std::shared_ptr<DiskThreadPool> readAheadThreads;

    // Delay line that shifts a streamed take by a positive playback delay.
    juce::AudioBuffer<float> delayRing;
    int delayRingSize = 0;
    int delayWritePos = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripProcessor)
};
