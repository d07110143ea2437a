#include "dsp/ChannelStripProcessor.h"

#include "io/TakeLoading.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float butterworthQ = 0.70710678f;   // 1/sqrt(2)
    constexpr float twoThirds = 0.6666666f;

    // 20 log10(x), not below `floorDb`; `floorDb` for 0. Written with log2 and exp2,
    // which are several times cheaper than log10 and pow per sample.
    inline float levelDb (float x, float floorDb) noexcept
    {
        constexpr float dbPerOctave = 6.0205999f;   // 20 / log2(10)
        return x > 0.0f ? std::max (dbPerOctave * std::log2 (x), floorDb) : floorDb;
    }

    // 10^(db / 20)
    inline float dbToGain (float db) noexcept
    {
        constexpr float octavesPerDb = 0.16609640f;   // log2(10) / 20
        return std::exp2 (db * octavesPerDb);
    }

    // One-pole follower: env = (1 - c) v + c env.
    inline float follow (float env, float v, float c) noexcept
    {
        return (1.0f - c) * v + c * env;
    }
}

//==============================================================================
// A take streamed from disk. The read-ahead thread (or the message thread while it
// primes) is the only producer of `fifo`, always under `fillLock`; the audio thread is
// its only consumer, always under the strip's `playbackLock`. A reset of the FIFO
// happens on the message thread holding both locks, so neither side is inside it.
// Positions are in frames at the device rate.
class ChannelStripProcessor::StreamedTake : public juce::TimeSliceClient
{
public:
    static constexpr int ringFrames = 32768;   // read-ahead
    static constexpr int chunkFrames = 4096;   // frames read from disk at a time
    // A slice reads at most this many chunks, so that one shared thread serves every
    // strip's take in turn after a seek rather than one strip's whole ring first.
    static constexpr int chunksPerSlice = 2;

    StreamedTake (std::unique_ptr<juce::AudioFormatReader> readerToUse, double rate)
    {
        fileRate = readerToUse->sampleRate > 0.0 ? readerToUse->sampleRate : rate;
        fileLength = readerToUse->lengthInSamples;
        source = std::make_unique<juce::AudioFormatReaderSource> (readerToUse.release(), true);
        prepareForRate (rate);
    }

    ~StreamedTake() override
    {
        if (resampler != nullptr)
            resampler->releaseResources();
        source->releaseResources();
    }

    int useTimeSlice() override
    {
        const juce::ScopedLock sl (fillLock);
        fill (chunksPerSlice);
        if (producerPos >= lengthFrames.load())
            return 50;
        // Come back at once while the ring is less than half full.
        return fifo.getFreeSpace() > ringFrames / 2 ? 0 : 10;
    }

    // Producer side; the caller holds `fillLock`. Writes as much as fits, in at
    // most `maxChunks` reads.
    void fill (int maxChunks)
    {
        const auto length = lengthFrames.load();
        for (int chunks = 0; chunks < maxChunks && producerPos < length; ++chunks)
        {
            const int space = fifo.getFreeSpace();
            if (space <= 0)
                break;
            const int n = (int) std::min<juce::int64> ({ (juce::int64) space, (juce::int64) chunkFrames,
                                                         length - producerPos });
            juce::AudioSourceChannelInfo info (&chunk, 0, n);
            if (resampler != nullptr)
                resampler->getNextAudioBlock (info);
            else
                source->getNextAudioBlock (info);

            int start1, size1, start2, size2;
            fifo.prepareToWrite (n, start1, size1, start2, size2);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* src = chunk.getReadPointer (ch);
                if (size1 > 0)
                    juce::FloatVectorOperations::copy (ringData[ch] + start1, src, size1);
                if (size2 > 0)
                    juce::FloatVectorOperations::copy (ringData[ch] + start2, src + size1, size2);
            }
            fifo.finishedWrite (size1 + size2);
            producerPos += size1 + size2;
        }
    }

    // Message thread, holding `fillLock` and the strip's `playbackLock`.
    void moveTo (juce::int64 frame)
    {
        frame = juce::jlimit<juce::int64> (0, lengthFrames.load(), frame);
        fifo.reset();
        producerPos = frame;
        headPos = frame;
        playPos.store (frame);
        source->setNextReadPosition ((juce::int64) ((double) frame * fileRate / deviceRate.load()));
        if (resampler != nullptr)
            resampler->flushBuffers();
    }

    // Message thread, holding `fillLock` and the strip's `playbackLock` (or before the
    // take is handed over): the device now runs at `rate`. The take keeps its place
    // in the file, so pitch, speed and positions stay right.
    void changeDeviceRate (double rate)
    {
        const double seconds = (double) playPos.load() / deviceRate.load();
        prepareForRate (rate);
        moveTo ((juce::int64) std::llround (seconds * rate));
    }

    // Audio thread, under the strip's `playbackLock`: overwrites the block with frames
    // [playPos, playPos + n). Frames not read ahead yet play as silence; the position
    // advances by the whole block either way, and stale frames are skipped later.
    void read (juce::AudioBuffer<float>& out, int numChannels, int n) noexcept
    {
        const auto pos = playPos.load (std::memory_order_relaxed);
        int ready = fifo.getNumReady();

        if (headPos < pos && ready > 0)
        {
            const int skip = (int) std::min<juce::int64> (ready, pos - headPos);
            fifo.finishedRead (skip);
            headPos += skip;
            ready -= skip;
        }

        int offset = 0, count = 0;
        if (headPos >= pos && headPos < pos + n)
        {
            offset = (int) (headPos - pos);
            count = std::min (ready, n - offset);
        }

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        if (count > 0)
            fifo.prepareToRead (count, start1, size1, start2, size2);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* src = ringData[std::min (ch, 1)];
            float* dest = out.getWritePointer (ch);
            if (offset > 0)
                out.clear (ch, 0, offset);
            if (size1 > 0)
                juce::FloatVectorOperations::copy (dest + offset, src + start1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (dest + offset + size1, src + start2, size2);
            if (offset + count < n)
                out.clear (ch, offset + count, n - offset - count);
        }

        if (count > 0)
        {
            fifo.finishedRead (size1 + size2);
            headPos += size1 + size2;
        }
        playPos.store (pos + n, std::memory_order_relaxed);
    }

    // Audio thread, under the strip's `playbackLock`: the take's clock moves on by
    // frames that were played as silence without reaching it.
    void advance (juce::int64 frames) noexcept
    {
        playPos.store (playPos.load (std::memory_order_relaxed) + frames, std::memory_order_relaxed);
    }

    juce::CriticalSection fillLock;
    std::atomic<juce::int64> playPos { 0 };
    std::atomic<juce::int64> lengthFrames { 0 };
    std::atomic<double> deviceRate { 48000.0 };

private:
    // The caller holds `fillLock` and `playbackLock` (or owns the take alone).
    void prepareForRate (double rate)
    {
        deviceRate.store (rate);
        if (resampler != nullptr)
            resampler->releaseResources();
        resampler.reset();
        source->prepareToPlay (chunkFrames, rate);

        if (fileRate != rate)
        {
            resampler = std::make_unique<juce::ResamplingAudioSource> (source.get(), false, 2);
            resampler->setResamplingRatio (fileRate / rate);
            resampler->prepareToPlay (chunkFrames, rate);
        }

        lengthFrames.store ((juce::int64) ((double) fileLength * rate / fileRate));
    }

    double fileRate = 0.0;
    juce::int64 fileLength = 0;
    std::unique_ptr<juce::AudioFormatReaderSource> source;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AbstractFifo fifo { ringFrames + 1 };   // holds ringFrames
    // The ring's samples are reached only through these pointers: the buffer object's
    // own bookkeeping (its "cleared" flag) must not be shared between the two threads.
    juce::AudioBuffer<float> ring { 2, ringFrames + 1 };
    float* const ringData[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };
    juce::AudioBuffer<float> chunk { 2, chunkFrames };
    juce::int64 producerPos = 0;   // next frame the producer writes
    juce::int64 headPos = 0;       // frame of the first ready frame (audio thread)
};

//==============================================================================
ChannelStripProcessor::ChannelStripProcessor()
    : NeutralProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    formatManager.registerBasicFormats();
    readAheadThreads = DiskThreadPool::get ("ch playback");
}

ChannelStripProcessor::~ChannelStripProcessor()
{
    // Takes the streamed take off the shared read-ahead threads before it goes.
    stopTakePlayback();
}

const juce::String ChannelStripProcessor::getName() const
{
    return "ChannelStrip";
}

float ChannelStripProcessor::coefficient (double seconds) const noexcept
{
    return std::exp (-1.0f / ((float) sampleRate.load() * (float) seconds));
}

// Filter designs above Nyquist are unstable; low device rates (8, 11.025, 16 kHz) would
// otherwise put the enhancer's shelf and the de-esser's band there.
double ChannelStripProcessor::designFrequency (double hz) const noexcept
{
    return std::min (hz, 0.45 * sampleRate.load());
}

void ChannelStripProcessor::prepareToPlay (double rate, int largestBlock)
{
    const double previousRate = sampleRate.exchange (rate);
    if (rate != previousRate && rate > 0.0 && streamedTake != nullptr)
    {
        // The device restarted at another rate while a streamed take is loaded: it
        // carries on from the same place in the file at the new rate. No block runs
        // during a prepare, so the first part is read here.
        const juce::ScopedLock fl (streamedTake->fillLock);
        {
            const juce::ScopedLock sl (playbackLock);
            streamedTake->changeDeviceRate (rate);
        }
        streamedTake->fill (StreamedTake::chunksPerSlice);
    }

    reverb.setSampleRate (rate);
    reverb.reset();

    const int n = std::max (largestBlock, 16);
    sendChunkSize = n;
    reverbScratch.setSize (2, n);
    reverbScratch.clear();

    preDelaySamples = (int) (rate * 30.0 / 1000.0);
    preDelayRingSize = largestBlock + (int) (0.08 * rate) + 16;
    preDelayRing.setSize (2, preDelayRingSize);
    preDelayRing.clear();
    preDelayWritePos = 0;

    const auto sendHp = juce::IIRCoefficients::makeHighPass (rate, designFrequency (250.0), butterworthQ);
    for (auto* f : { &sendHighPassL, &sendHighPassR })
    {
        f->setCoefficients (sendHp);
        f->reset();
    }

    chorus.prepare (rate, n);
    chorus.setRate (0.7f);
    chorus.setDepth (0.09f);
    chorus.setCentreDelay (7.0f);
    chorus.setFeedback (0.0f);
    chorus.setMix (0.3f);
    chorus.reset();
    duckEnvelope = 0.0f;

    for (auto* f : { &vocalHighPassL, &vocalHighPassR, &vocalLowMidL, &vocalLowMidR,
                     &vocalPresenceL, &vocalPresenceR, &vocalAirL, &vocalAirR })
        f->reset();
    lastVocalAmount = -1.0f;

    const auto deEss = juce::IIRCoefficients::makeBandPass (rate, designFrequency (7000.0), 3.5);
    for (auto* f : { &deEssBandPassL, &deEssBandPassR })
    {
        f->setCoefficients (deEss);
        f->reset();
    }
    deEssAttackCoeff = coefficient (0.001);
    deEssReleaseCoeff = coefficient (0.050);
    deEssEnvelope = 0.0f;

    compAttackCoeff = coefficient (0.005);
    compReleaseCoeff = coefficient (0.180);
    compEnvelope = 0.0f;

    const auto sideHp = juce::IIRCoefficients::makeHighPass (rate, designFrequency (100.0), butterworthQ);
    for (auto* f : { &compSideChainL, &compSideChainR, &gateSideChainL, &gateSideChainR })
    {
        f->setCoefficients (sideHp);
        f->reset();
    }

    gateDetectorCoeff = coefficient (0.010);
    gateOpenCoeff = coefficient (0.001);
    gateCloseCoeff = coefficient (0.200);
    gateHoldSamples = (int) (rate * 0.05);
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateHoldCounter = 0;

    delayRingSize = largestBlock + (int) (2.0 * rate) + 16;
    delayRing.setSize (2, delayRingSize);
    delayRing.clear();
    delayWritePos = 0;
}

void ChannelStripProcessor::releaseResources()
{
}

//==============================================================================
void ChannelStripProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // The recorder takes the input as it reaches the strip; it records a one-channel
    // block on both sides and ignores a block without channels.
    recorder.writeBlock (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    if (playing.load())
        playTake (buffer, numChannels, numSamples);

    const bool canProcess = numChannels >= 1 && numSamples >= 1;

    if (! mute.load() && canProcess)
    {
        const float gate = gateAmount.load();
        const float vocal = vocalAmount.load();
        const float comp = compAmount.load();

        if (gate > effectOffThreshold)
            runGate (buffer, numChannels, numSamples, gate);
        if (vocal > effectOffThreshold)
            runVocal (buffer, numChannels, numSamples, vocal);
        if (comp > effectOffThreshold)
            runCompressor (buffer, numChannels, numSamples, comp);

        const float send = reverbAmount.load();
        if (send > effectOffThreshold)
            runReverbSend (buffer, numChannels, numSamples, send, reverbSize.load());
    }

    if (canProcess)
    {
        const float g = mute.load() ? 0.0f : gain.load();
        if (numChannels >= 2)
        {
            const float theta = (pan.load() + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
            const float endL = std::cos (theta) * g;
            const float endR = std::sin (theta) * g;
            if (! gainRampStarted)
            {
                rampGainL = endL;
                rampGainR = endR;
            }
            buffer.applyGainRamp (0, 0, numSamples, rampGainL, endL);
            buffer.applyGainRamp (1, 0, numSamples, rampGainR, endR);
            rampGainL = endL;
            rampGainR = endR;
        }
        else
        {
            if (! gainRampStarted)
                rampGainL = g;
            buffer.applyGainRamp (0, 0, numSamples, rampGainL, g);
            rampGainL = g;
        }
        gainRampStarted = true;
    }

    if (canProcess)
        switchFade.apply (buffer, numChannels, numSamples, sampleRate.load());

    float left = 0.0f, right = 0.0f;
    if (numChannels >= 1 && numSamples >= 1)
    {
        left = buffer.getMagnitude (0, 0, numSamples);
        right = numChannels > 1 ? buffer.getMagnitude (1, 0, numSamples) : left;
    }
    peakL.store (left);
    peakR.store (right);
}

void ChannelStripProcessor::playTake (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    bool fromMemory = takeInMemory.load();
    {
        const juce::GenericScopedTryLock<juce::CriticalSection> lock (playbackLock);
        if (! lock.isLocked())
        {
            // The message thread is loading, moving or stopping this take right now:
            // this take alone plays silence rather than wait, and its clock catches up
            // at the next block.
            missedFrames.fetch_add (numSamples, std::memory_order_relaxed);
            buffer.clear();
            return;
        }

        if (holdTicket != 0)
        {
            // A start or a move is set up: frames missed before it do not count.
            missedFrames.store (0, std::memory_order_relaxed);
            if (holdGate != nullptr && ! holdGate->isOpen (holdTicket))
            {
                buffer.clear();
                return;
            }
            holdTicket = 0;
            holdGate = nullptr;
        }

        const auto missed = missedFrames.exchange (0, std::memory_order_relaxed);
        fromMemory = takeInMemory.load();

        if (fromMemory)
        {
            const int takeChannels = takeBuffer.getNumChannels();
            const auto p = playPosition.load() + missed;
            if (takeChannels >= 1)
            {
                const auto d = (juce::int64) (playbackDelayMs.load() * sampleRate.load() / 1000.0);
                const auto length = (juce::int64) std::min (takeLength.load(), takeBuffer.getNumSamples());
                // Sample i reads take[p + i - d]; the valid i form one range.
                const auto first = std::clamp<juce::int64> (d - p, 0, numSamples);
                const auto last = std::clamp<juce::int64> (length + d - p, first, numSamples);
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const int src = std::min (ch, takeChannels - 1);
                    if (first > 0)
                        buffer.clear (ch, 0, (int) first);
                    if (last > first)
                        buffer.copyFrom (ch, (int) first, takeBuffer, src, (int) (p + first - d), (int) (last - first));
                    if (last < numSamples)
                        buffer.clear (ch, (int) last, numSamples - (int) last);
                }
            }
            else
            {
                buffer.clear();
            }
            playPosition.store (p + numSamples);
        }
        else if (streamedTake != nullptr)
        {
            if (missed > 0)
                streamedTake->advance (missed);
            streamedTake->read (buffer, numChannels, numSamples);
        }
        else
        {
            buffer.clear();
        }
    }

    if (playbackMuted.load())
        buffer.clear();
    else if (! fromMemory)
        applyStreamDelay (buffer, numChannels, numSamples);
}

void ChannelStripProcessor::holdUntil (const BlockGate* gate, BlockGate::Ticket ticket) noexcept
{
    holdGate = gate;
    holdTicket = gate != nullptr ? ticket : 0;
    missedFrames.store (0);
}

// Only a positive delay shifts a streamed take; it is clamped to the delay line.
void ChannelStripProcessor::applyStreamDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    int delay = (int) (playbackDelayMs.load() * sampleRate.load() / 1000.0);
    if (delay <= 0 || delayRingSize <= 1)
        return;
    delay = std::min (delay, delayRingSize - 1);

    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
    {
        float* x = buffer.getWritePointer (ch);
        float* ring = delayRing.getWritePointer (ch);
        int w = delayWritePos;
        int r = w - delay;
        if (r < 0)
            r += delayRingSize;
        for (int i = 0; i < numSamples; ++i)
        {
            const float in = x[i];
            x[i] = ring[r];
            ring[w] = in;
            if (++w == delayRingSize)
                w = 0;
            if (++r == delayRingSize)
                r = 0;
        }
    }
    delayWritePos = (int) (((juce::int64) delayWritePos + numSamples) % delayRingSize);
}

//==============================================================================
void ChannelStripProcessor::runGate (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float amount)
{
    const float threshold = 40.0f * amount - 80.0f;
    const float floorStart = threshold - 4.0f;
    // The same tests on the envelope itself, so the logarithm is only taken where
    // the gate attenuates.
    const float thresholdLinear = dbToGain (threshold);
    const float floorStartLinear = dbToGain (floorStart);
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The states live in locals for the loop (see runVocal).
    Biquad sideL = gateSideChainL, sideR = gateSideChainR;
    float envelope = gateEnvelope, level = gateGain;
    int hold = gateHoldCounter;

    for (int i = 0; i < numSamples; ++i)
    {
        float v = std::abs (sideL.process (left[i]));
        if (right != nullptr)
            v = std::max (v, std::abs (sideR.process (right[i])));

        envelope = std::max (envelope * gateDetectorCoeff, v);

        float target = 1.0f;   // 0 dB
        if (envelope > thresholdLinear)
            hold = gateHoldSamples;
        else if (hold > 0)
            --hold;
        else if (envelope < floorStartLinear)
            target = dbToGain (std::max ((levelDb (envelope, -120.0f) - floorStart) * 1.5f, -60.0f));

        level = follow (level, target, target < level ? gateCloseCoeff : gateOpenCoeff);

        left[i] *= level;
        if (right != nullptr)
            right[i] *= level;
    }

    gateSideChainL = sideL;
    gateSideChainR = sideR;
    gateEnvelope = envelope;
    gateGain = level;
    gateHoldCounter = hold;
}

void ChannelStripProcessor::runVocal (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float amount)
{
    if (std::abs (amount - lastVocalAmount) > 0.0001f)
    {
        lastVocalAmount = amount;
        const double rate = sampleRate.load();
        const auto hp = juce::IIRCoefficients::makeHighPass (rate, designFrequency (20.0 + 70.0 * amount), butterworthQ);
        const auto lowMid = juce::IIRCoefficients::makePeakFilter (rate, designFrequency (300.0), 1.2, dbToGain (-2.0f * amount));
        const auto presence = juce::IIRCoefficients::makePeakFilter (rate, designFrequency (3500.0), 1.0, dbToGain (3.0f * amount));
        const auto air = juce::IIRCoefficients::makeHighShelf (rate, designFrequency (9000.0), 0.7, dbToGain (2.5f * amount));
        vocalHighPassL.setCoefficients (hp);
        vocalHighPassR.setCoefficients (hp);
        vocalLowMidL.setCoefficients (lowMid);
        vocalLowMidR.setCoefficients (lowMid);
        vocalPresenceL.setCoefficients (presence);
        vocalPresenceR.setCoefficients (presence);
        vocalAirL.setCoefficients (air);
        vocalAirR.setCoefficients (air);
    }

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The filters and the envelope live in locals for the loop: the compiler cannot
    // tell that the buffer does not overlap the members, so it stored and reloaded
    // every filter's state at every sample, a memory round trip in each recurrence.
    // Both sides' filters step together (lane 0 left, lane 1 right); a mono block
    // feeds the right lane silence and keeps the right filters as they were.
    BiquadPair hp (vocalHighPassL, vocalHighPassR), lowMid (vocalLowMidL, vocalLowMidR),
               presence (vocalPresenceL, vocalPresenceR), air (vocalAirL, vocalAirR),
               deEss (deEssBandPassL, deEssBandPassR);
    float envelope = deEssEnvelope;

    for (int i = 0; i < numSamples; ++i)
    {
        const BiquadPair::Lanes in { left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f };
        const auto e = air.process (presence.process (lowMid.process (hp.process (in))));
        const auto b = deEss.process (e);
        float detector = std::abs (b[0]);
        if (right != nullptr)
            detector = std::max (detector, std::abs (b[1]));

        envelope = follow (envelope, detector, detector > envelope ? deEssAttackCoeff : deEssReleaseCoeff);
        const float k = std::clamp ((envelope - 0.02f) * 8.0f, 0.0f, 0.85f) * amount;

        left[i] = e[0] - b[0] * k;
        if (right != nullptr)
            right[i] = e[1] - b[1] * k;
    }

    const bool stereo = right != nullptr;
    hp.store (vocalHighPassL, stereo ? &vocalHighPassR : nullptr);
    lowMid.store (vocalLowMidL, stereo ? &vocalLowMidR : nullptr);
    presence.store (vocalPresenceL, stereo ? &vocalPresenceR : nullptr);
    air.store (vocalAirL, stereo ? &vocalAirR : nullptr);
    deEss.store (deEssBandPassL, stereo ? &deEssBandPassR : nullptr);
    deEssEnvelope = envelope;
}

void ChannelStripProcessor::runCompressor (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float amount)
{
    const float threshold = -30.0f * amount;
    const float makeUp = std::abs (threshold) * twoThirds * 0.5f;
    const float parallel = 0.25f * std::clamp ((amount - 0.7f) / 0.3f, 0.0f, 1.0f);
    const float normaliser = 1.0f / (1.0f + parallel);
    // Below the knee the reduction is 0 and the gain is the make-up alone.
    const float kneeStartLinear = dbToGain (threshold - 4.0f);
    const float makeUpGain = dbToGain (makeUp);

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The states live in locals for the loop (see runVocal).
    Biquad sideL = compSideChainL, sideR = compSideChainR;
    float envelope = compEnvelope;

    for (int i = 0; i < numSamples; ++i)
    {
        float detector = std::abs (sideL.process (left[i]));
        if (right != nullptr)
            detector = std::max (detector, std::abs (sideR.process (right[i])));

        envelope = follow (envelope, detector, detector > envelope ? compAttackCoeff : compReleaseCoeff);

        float g = makeUpGain;
        if (envelope > kneeStartLinear)
        {
            const float over = levelDb (envelope, -100.0f) - threshold;
            float reduction = 0.0f;
            if (over >= 4.0f)
                reduction = -twoThirds * over;
            else if (over > -4.0f)
                reduction = -twoThirds * (over + 4.0f) * (over + 4.0f) * 0.0625f;

            const float totalDb = makeUp + reduction;
            g = totalDb <= -100.0f ? 0.0f : dbToGain (totalDb);
        }

        left[i] = (parallel * left[i] + g * left[i]) * normaliser;
        if (right != nullptr)
            right[i] = (parallel * right[i] + g * right[i]) * normaliser;
    }

    compSideChainL = sideL;
    compSideChainR = sideR;
    compEnvelope = envelope;
}

//==============================================================================
void ChannelStripProcessor::runReverbSend (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                           float amount, float size)
{
    if (sendChunkSize <= 0)
        return;   // never prepared

    const bool blockIsClear = buffer.hasBeenCleared();
    preDelaySamples = (int) ((20.0 + 40.0 * size) * sampleRate.load() / 1000.0);

    juce::Reverb::Parameters params;
    params.roomSize = 0.3f + 0.6f * size;
    params.damping = 0.2f + 0.45f * size;
    params.wetLevel = 1.0f;
    params.dryLevel = 0.0f;
    params.width = 0.65f + 0.35f * size;
    params.freezeMode = 0.0f;
    reverb.setParameters (params);

    // The chorus and the scratch were sized for the prepared block; a longer block
    // goes through in pieces, which gives the same result sample for sample.
    for (int start = 0; start < numSamples; start += sendChunkSize)
        runReverbChunk (buffer, numChannels, start, std::min (sendChunkSize, numSamples - start), amount, blockIsClear);
}

void ChannelStripProcessor::runReverbChunk (juce::AudioBuffer<float>& buffer, int numChannels, int start,
                                            int numSamples, float amount, bool blockIsClear)
{
    float* left = buffer.getWritePointer (0, start);
    float* right = numChannels > 1 ? buffer.getWritePointer (1, start) : nullptr;
    float* sendL = reverbScratch.getWritePointer (0);
    float* sendR = reverbScratch.getWritePointer (1);

    if (blockIsClear)
    {
        juce::FloatVectorOperations::clear (sendL, numSamples);
        juce::FloatVectorOperations::clear (sendR, numSamples);
    }
    else
    {
        juce::FloatVectorOperations::copy (sendL, left, numSamples);
        juce::FloatVectorOperations::copy (sendR, right != nullptr ? right : left, numSamples);
    }

    // The states live in locals for the loops, both sides' filters in one (see runVocal).
    {
        BiquadPair hp (sendHighPassL, sendHighPassR);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = hp.process (BiquadPair::Lanes { sendL[i], sendR[i], 0.0f, 0.0f });
            sendL[i] = y[0];
            sendR[i] = y[1];
        }
        hp.store (sendHighPassL, &sendHighPassR);
    }

    if (preDelaySamples >= 0 && preDelayRingSize > 1)
    {
        const int delay = std::min (preDelaySamples, preDelayRingSize - 1);
        const int size = preDelayRingSize;
        if (delay > 0 && delay + numSamples <= size)
        {
            // The block goes into the ring, then comes out of it `delay` samples
            // back: the same as sample by sample (below), since no write reaches a
            // place still to be read while the ring is as long as the delay and the
            // block together. copyWrapped copies n samples between two rings.
            auto copyWrapped = [] (float* to, int toStart, int toSize, const float* from, int fromStart, int fromSize, int n)
            {
                while (n > 0)
                {
                    const int length = std::min ({ n, toSize - toStart, fromSize - fromStart });
                    juce::FloatVectorOperations::copy (to + toStart, from + fromStart, length);
                    toStart = (toStart + length) % toSize;
                    fromStart = (fromStart + length) % fromSize;
                    n -= length;
                }
            };
            int r = preDelayWritePos - delay;
            if (r < 0)
                r += size;
            for (int ch = 0; ch < 2; ++ch)
            {
                float* x = reverbScratch.getWritePointer (ch);
                float* ring = preDelayRing.getWritePointer (ch);
                copyWrapped (ring, preDelayWritePos, size, x, 0, numSamples, numSamples);
                copyWrapped (x, 0, numSamples, ring, r, size, numSamples);
            }
            preDelayWritePos = (preDelayWritePos + numSamples) % size;
        }
        else if (delay > 0)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                float* x = reverbScratch.getWritePointer (ch);
                float* ring = preDelayRing.getWritePointer (ch);
                int w = preDelayWritePos;
                int r = w - delay;
                if (r < 0)
                    r += preDelayRingSize;
                for (int i = 0; i < numSamples; ++i)
                {
                    const float in = x[i];
                    x[i] = ring[r];
                    ring[w] = in;
                    if (++w == preDelayRingSize)
                        w = 0;
                    if (++r == preDelayRingSize)
                        r = 0;
                }
            }
            preDelayWritePos = (preDelayWritePos + numSamples) % preDelayRingSize;
        }
    }

    reverb.processStereo (sendL, sendR, numSamples);

    chorus.processStereo (sendL, sendR, numSamples);

    const float duckDepth = 0.4f * amount;
    const float duckLimit = 0.3f * amount;
    const float wetLaw = amount * amount;
    float envelope = duckEnvelope;
    for (int i = 0; i < numSamples; ++i)
    {
        float d = std::abs (left[i]);
        if (right != nullptr)
            d = std::max (d, std::abs (right[i]));
        envelope = follow (envelope, d, d > envelope ? compAttackCoeff : compReleaseCoeff);
        const float w = (1.0f - std::min (envelope * duckDepth, duckLimit)) * wetLaw;
        left[i] += w * sendL[i];
        if (right != nullptr)
            right[i] += w * sendR[i];
    }
    duckEnvelope = envelope;
}

//==============================================================================
// Lock order on the message thread: a streamed take's `fillLock`, then `playbackLock`.
// The read-ahead thread holds only `fillLock` (inside the time-slice thread's own lock),
// so a client is never removed from that thread while `fillLock` is held.

std::unique_ptr<ChannelStripProcessor::StreamedTake> ChannelStripProcessor::detachStreamedTake()
{
    if (streamedTake != nullptr)
        readAheadThreads->remove (streamedTake.get());   // waits for at most one slice of it

    std::unique_ptr<StreamedTake> old;
    const juce::ScopedLock sl (playbackLock);
    std::swap (old, streamedTake);
    holdUntil (nullptr, 0);
    return old;
}

void ChannelStripProcessor::loadTakeIntoMemory (juce::AudioBuffer<float>& take)
{
    playing.store (false);
    auto oldStream = detachStreamedTake();

    const juce::ScopedLock sl (playbackLock);
    std::swap (takeBuffer, take);
    takeLength.store (takeBuffer.getNumSamples());
    playPosition.store (0);
    takeInMemory.store (true);
}

bool ChannelStripProcessor::loadTakeForStreaming (const juce::File& file)
{
    playing.store (false);

    // The take ends where the file's samples end, whatever its header claims.
    auto reader = takeload::openPlayableReader (file, formatManager);
    if (reader == nullptr)
        return false;

    auto take = std::make_unique<StreamedTake> (std::move (reader), sampleRate.load());
    {
        const juce::ScopedLock fl (take->fillLock);
        take->fill (StreamedTake::ringFrames / StreamedTake::chunkFrames);
    }

    auto oldStream = detachStreamedTake();
    {
        const juce::ScopedLock sl (playbackLock);
        streamedTake = std::move (take);
        takeInMemory.store (false);
    }
    readAheadThreads->add (streamedTake.get());
    return true;
}

bool ChannelStripProcessor::startTakePlayback (const BlockGate* gate, BlockGate::Ticket ticket)
{
    if (takeInMemory.load())
    {
        {
            const juce::ScopedLock sl (playbackLock);
            if (takeLength.load() < 1)
                return false;
            playPosition.store (0);
            holdUntil (gate, ticket);
        }
        playing.store (true);
        return true;
    }

    if (streamedTake == nullptr)
        return false;

    {
        const juce::ScopedLock fl (streamedTake->fillLock);
        const juce::ScopedLock sl (playbackLock);
        // A take just loaded is read ahead from its start already.
        if (streamedTake->playPos.load() != 0)
            streamedTake->moveTo (0);
        holdUntil (gate, ticket);
    }
    readAheadThreads->wake (streamedTake.get());
    playing.store (true);
    return true;
}

void ChannelStripProcessor::stopTakePlayback()
{
    playing.store (false);

    auto oldStream = detachStreamedTake();
    juce::AudioBuffer<float> oldBuffer;
    {
        const juce::ScopedLock sl (playbackLock);
        std::swap (oldBuffer, takeBuffer);
        takeLength.store (0);
        playPosition.store (0);
    }
    // The take's memory and file are released here, outside the lock.
}

void ChannelStripProcessor::setTakePosition (double seconds, const BlockGate* gate, BlockGate::Ticket ticket)
{
    const double t = std::max (seconds, 0.0);

    if (takeInMemory.load())
    {
        const juce::ScopedLock sl (playbackLock);
        playPosition.store (std::min ((juce::int64) (t * sampleRate.load()), (juce::int64) takeLength.load()));
        holdUntil (gate, ticket);
        return;
    }

    if (streamedTake == nullptr)
        return;

    // The new place is read by the read-ahead thread; until it is there, the take
    // plays silence in place, its clock running from the new position.
    {
        const juce::ScopedLock fl (streamedTake->fillLock);
        const juce::ScopedLock sl (playbackLock);
        streamedTake->moveTo ((juce::int64) (t * streamedTake->deviceRate.load()));
        holdUntil (gate, ticket);
    }
    readAheadThreads->wake (streamedTake.get());
}

double ChannelStripProcessor::getTakePosition() const
{
    if (takeInMemory.load())
        return (double) playPosition.load() / sampleRate.load();
    return streamedTake != nullptr ? (double) streamedTake->playPos.load() / streamedTake->deviceRate.load() : 0.0;
}

double ChannelStripProcessor::getTakeLength() const
{
    if (takeInMemory.load())
        return (double) takeLength.load() / sampleRate.load();
    return streamedTake != nullptr ? (double) streamedTake->lengthFrames.load() / streamedTake->deviceRate.load() : 0.0;
}

bool ChannelStripProcessor::isTakeFinished() const
{
    if (takeInMemory.load())
        return playPosition.load() >= (juce::int64) takeLength.load();
    return streamedTake == nullptr || streamedTake->playPos.load() >= streamedTake->lengthFrames;
}
