/*
 * Tests the desktop loopback capture in three layers: LoopbackSampleFormat turns a capture wave
 * format into a reader of float samples, DesktopLoopbackCapture runs a thread that opens a
 * backend, turns its packets into stereo float frames in a FIFO and recovers from failed or lost
 * streams, and LoopbackSourceProcessor reads that FIFO in the audio callback. The capture's
 * backend is a FakeLoopbackBackend driven by a LoopbackScript that the test shares with it, so the
 * test sets the packets, failures and delays ahead of time and then reads back the open, close and
 * failure times the backend recorded. Source tests skip the thread entirely: they set running and
 * captureRate and push frames straight into the FIFO.
 */
#include "FakeLoopbackBackend.h"

#include "dsp/LoopbackSourceProcessor.h"
#include "io/DesktopLoopbackCapture.h"
#include "io/LoopbackSampleFormat.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstring>

namespace
{
    using WF = platform::CaptureWaveFormat;
    using Bytes = std::vector<std::uint8_t>;

    // Sub-format defaults to empty and the rate to 48000, which is the captureRate the packet
    // tests expect the capture to report.
    WF waveFormat (std::uint16_t tag, int channels, int bits, int blockAlign, WF::SubFormat sub = {}, std::uint32_t rate = 48000)
    {
        WF f;
        f.formatTag = tag;
        f.numChannels = (std::uint16_t) channels;
        f.bitsPerSample = (std::uint16_t) bits;
        f.blockAlign = (std::uint16_t) blockAlign;
        f.subFormat = sub;
        f.sampleRate = rate;
        return f;
    }

    // Little-endian encoders for one sample each: le16 and le24 keep the low 2 or 3 bytes of the
    // two's-complement value, so le24 (-0x800000) gives 00 00 80, the most negative 24-bit sample;
    // le32 takes an unsigned value so 0x80000000u can stand for the most negative 32-bit sample;
    // f32 copies the float's bits with memcpy before writing them.
    Bytes le16 (std::int16_t v)  { return { (std::uint8_t) (v & 0xff), (std::uint8_t) ((v >> 8) & 0xff) }; }
    Bytes le24 (std::int32_t v)  { return { (std::uint8_t) (v & 0xff), (std::uint8_t) ((v >> 8) & 0xff), (std::uint8_t) ((v >> 16) & 0xff) }; }
    Bytes le32 (std::uint32_t v) { return { (std::uint8_t) v, (std::uint8_t) (v >> 8), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 24) }; }
    Bytes f32 (float v)          { std::uint32_t u; std::memcpy (&u, &v, 4); return le32 (u); }

    // Joins the parts in the given order, so an interleaved frame is built channel by channel,
    // left first.
    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());
        return all;
    }

    // A capture whose thread runs the scripted backend.
    struct ScriptedCapture
    {
        // The script is held by shared_ptr and copied into the factory lambda, so every backend
        // the capture creates reads the same packets and failures and writes to the same record
        // the test reads.
        std::shared_ptr<LoopbackScript> script = std::make_shared<LoopbackScript>();
        DesktopLoopbackCapture capture { [s = script] { return std::make_unique<FakeLoopbackBackend> (s); } };

        ScriptedCapture()
        {
            // Default format is stereo 32-bit float with 8-byte frames; individual cases overwrite
            // it before start.
            script->format = waveFormat (WF::tagIeeeFloat, 2, 32, 8);
        }
    };

    // Runs `blocks` blocks of the source and returns its output, both sides.
    juce::AudioBuffer<float> runSource (LoopbackSourceProcessor& source, int blocks, int blockSize)
    {
        // block is reused for every call and copied into all at offset b * blockSize, so all holds
        // the blocks back to back.
        juce::AudioBuffer<float> all (2, blocks * blockSize), block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            source.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }
        return all;
    }

    using testsupport::tonePower;

    // Writes straight into the FIFO, as the capture thread would, without any backend running.
    void pushConstant (DesktopLoopbackCapture& capture, int frames, float left, float right)
    {
        std::vector<float> l ((size_t) frames, left), r ((size_t) frames, right);
        capture.pushToFifo (l.data(), r.data(), frames);
    }

    class LoopbackTest : public testsupport::ProfileTest {};
}

TEST_F (LoopbackTest, SampleFormatsReadAsFloat)
{
    struct Case
    {
        const char* what;
        WF format;
        Bytes frame;
        bool isFloat;
        float left, right;
    };
    // Expected values are the integer divided by its full scale: 16384 / 32768 = 0.5, 0x400000 /
    // 0x800000 = 0.5, 1 / 8388608 is the smallest 24-bit step, and 0xC0000000 read as signed is
    // -0x40000000, giving -0.5. The float64 and 8-bit cases expect 0 whatever their bytes, and the
    // six-channel case expects only the first two channels to be read.
    const Case cases[] = {
        { "int16",            waveFormat (WF::tagPcm, 2, 16, 4),  concat ({ le16 (16384), le16 (-32768) }), false, 0.5f, -1.0f },
        { "int24",            waveFormat (WF::tagPcm, 2, 24, 6),  concat ({ le24 (0x400000), le24 (-0x800000) }), false, 0.5f, -1.0f },
        { "int24 small",      waveFormat (WF::tagPcm, 2, 24, 6),  concat ({ le24 (1), le24 (-1) }), false, 1.0f / 8388608.0f, -1.0f / 8388608.0f },
        { "int32",            waveFormat (WF::tagPcm, 2, 32, 8),  concat ({ le32 (0x40000000u), le32 (0x80000000u) }), false, 0.5f, -1.0f },
        { "float32",          waveFormat (WF::tagIeeeFloat, 2, 32, 8), concat ({ f32 (0.25f), f32 (-0.75f) }), true, 0.25f, -0.75f },
        { "extensible float", waveFormat (WF::tagExtensible, 2, 32, 8, WF::ieeeFloatSubFormat), concat ({ f32 (0.125f), f32 (1.5f) }), true, 0.125f, 1.5f },
        { "extensible PCM",   waveFormat (WF::tagExtensible, 2, 32, 8, WF::pcmSubFormat), concat ({ le32 (0x40000000u), le32 (0xC0000000u) }), false, 0.5f, -0.5f },
        { "extensible PCM 16", waveFormat (WF::tagExtensible, 2, 16, 4, WF::pcmSubFormat), concat ({ le16 (-16384), le16 (8192) }), false, -0.5f, 0.25f },
        { "float64",          waveFormat (WF::tagIeeeFloat, 2, 64, 16), Bytes (16, 0x3f), true, 0.0f, 0.0f },
        { "8-bit",            waveFormat (WF::tagPcm, 2, 8, 2), Bytes { 0xff, 0x80 }, false, 0.0f, 0.0f },
        { "six channels",     waveFormat (WF::tagPcm, 6, 16, 12), concat ({ le16 (8192), le16 (-8192), le16 (1), le16 (2), le16 (3), le16 (4) }), false, 0.25f, -0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f = LoopbackSampleFormat::fromWaveFormat (c.format);
        EXPECT_EQ (f.isFloat, c.isFloat);
        EXPECT_EQ (f.numChannels, (int) c.format.numChannels);
        EXPECT_EQ (f.blockAlign, (int) c.format.blockAlign);
        EXPECT_EQ (f.bitsPerSample, (int) c.format.bitsPerSample);
        // EXPECT_EQ compares exactly; every expected value is a power-of-two fraction, so the
        // scaling gives it without rounding.
        EXPECT_EQ (f.readSample (c.frame.data(), 0), c.left);
        EXPECT_EQ (f.readSample (c.frame.data(), 1), c.right);
    }

    // A format that reports no channels and no frame size still reads safely.
    const auto empty = LoopbackSampleFormat::fromWaveFormat (waveFormat (WF::tagPcm, 0, 16, 0));
    EXPECT_EQ (empty.numChannels, 1);
    EXPECT_EQ (empty.blockAlign, 1);
    const Bytes one { 0x7f };
    EXPECT_EQ (empty.readSample (one.data(), 0), 0.0f);

    // The extensible tag with any other sub-format is not float.
    auto other = WF::ieeeFloatSubFormat;
    // Altering one byte of the float sub-format makes it an unknown sub-format, which must not be
    // treated as float.
    other[0] = 0x02;
    EXPECT_FALSE (LoopbackSampleFormat::fromWaveFormat (waveFormat (WF::tagExtensible, 2, 32, 8, other)).isFloat);
}

TEST_F (LoopbackTest, FifoWritesWhatFitsAndReadsWithoutConsuming)
{
    // The factory returns no backend; only the FIFO is used here.
    DesktopLoopbackCapture capture ([] { return nullptr; });

    pushConstant (capture, 100000, 0.5f, -0.5f);
    pushConstant (capture, 40000, 0.25f, -0.25f);
    // 140000 frames are pushed but only fifoFrames - 1 are kept, the excess being dropped rather
    // than overwriting; since the read after skipping 100000 still finds the second push,
    // fifoFrames - 1 is above 100000 here.
    EXPECT_EQ (capture.getNumWaiting(), DesktopLoopbackCapture::fifoFrames - 1);

    std::vector<float> l (8), r (8);
    EXPECT_EQ (capture.read (l.data(), r.data(), 8), 8);
    // read copies frames without consuming them; only skip consumes.
    EXPECT_EQ (capture.getNumWaiting(), DesktopLoopbackCapture::fifoFrames - 1);
    EXPECT_EQ (l[0], 0.5f);
    EXPECT_EQ (r[7], -0.5f);

    // A negative skip is ignored, and a skip larger than what waits empties the FIFO, after which
    // read returns 0.
    capture.skip (-5);
    EXPECT_EQ (capture.getNumWaiting(), DesktopLoopbackCapture::fifoFrames - 1);
    capture.skip (100000);
    EXPECT_EQ (capture.read (l.data(), r.data(), 8), 8);
    EXPECT_EQ (l[0], 0.25f);   // the first frame after the ones skipped
    capture.skip (1000000);
    EXPECT_EQ (capture.getNumWaiting(), 0);
    EXPECT_EQ (capture.read (l.data(), r.data(), 8), 0);
}

TEST_F (LoopbackTest, PacketsBecomeStereoFloatInTheFifo)
{
    struct Case
    {
        const char* what;
        WF format;
        Bytes bytes;
        int frames;
        bool silent;
        std::vector<float> left, right;
    };
    // Mono is copied to both sides, wider formats keep their first two channels, a packet flagged
    // silent still adds its frame count as zeros, and 64-bit samples arrive as zeros.
    const Case cases[] = {
        { "stereo float", waveFormat (WF::tagIeeeFloat, 2, 32, 8),
          concat ({ f32 (0.5f), f32 (-0.5f), f32 (0.25f), f32 (-0.25f) }), 2, false, { 0.5f, 0.25f }, { -0.5f, -0.25f } },
        { "mono to both sides", waveFormat (WF::tagPcm, 1, 16, 2),
          concat ({ le16 (16384), le16 (-8192) }), 2, false, { 0.5f, -0.25f }, { 0.5f, -0.25f } },
        { "first two of six", waveFormat (WF::tagPcm, 6, 16, 12),
          concat ({ le16 (8192), le16 (-8192), le16 (9), le16 (9), le16 (9), le16 (9) }), 1, false, { 0.25f }, { -0.25f } },
        { "silent packet keeps its length", waveFormat (WF::tagIeeeFloat, 2, 32, 8),
          concat ({ f32 (0.9f), f32 (0.9f), f32 (0.9f), f32 (0.9f), f32 (0.9f), f32 (0.9f) }), 3, true, { 0, 0, 0 }, { 0, 0, 0 } },
        { "64-bit samples are silence", waveFormat (WF::tagIeeeFloat, 2, 64, 16),
          Bytes (32, 0x3f), 2, false, { 0, 0 }, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScriptedCapture rig;
        rig.script->format = c.format;
        rig.script->addPacket (c.bytes, c.frames, c.silent);

        // running is set once the stream is capturing and cleared by stop; captureRate is taken
        // from the scripted format.
        rig.capture.start();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.capture.getNumWaiting() >= c.frames; }, 3000));
        EXPECT_TRUE (rig.capture.running.load());
        EXPECT_EQ (rig.capture.captureRate.load(), 48000.0);
        rig.capture.stop();
        EXPECT_FALSE (rig.capture.running.load());

        std::vector<float> l (8), r (8);
        // read returns only the frames waiting, here fewer than the 8 asked for.
        ASSERT_EQ (rig.capture.read (l.data(), r.data(), 8), c.frames);
        for (int i = 0; i < c.frames; ++i)
        {
            EXPECT_EQ (l[(size_t) i], c.left[(size_t) i]) << i;
            EXPECT_EQ (r[(size_t) i], c.right[(size_t) i]) << i;
        }
    }
}

TEST_F (LoopbackTest, FailedSetUpIsRetriedAboutASecondLater)
{
    ScriptedCapture rig;
    rig.script->format.sampleRate = 44100;
    // Two failed set-ups and then a success; the test checks the gap between the three open
    // attempts lies between 950 and 1500 ms.
    rig.script->openResults = { false, false, true };

    rig.capture.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.capture.running.load(); }, 5000));
    EXPECT_EQ (rig.capture.captureRate.load(), 44100.0);

    const auto times = rig.script->read (&LoopbackScript::openTimesMs);
    ASSERT_EQ (times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GE (times[i] - times[i - 1], 950.0);
        EXPECT_LT (times[i] - times[i - 1], 1500.0);
    }
    // Two closes for two failed attempts: each failed set-up releases what it opened before the
    // next try.
    EXPECT_EQ (rig.script->read (&LoopbackScript::closes), 2);   // each failed attempt released what it had
    rig.capture.stop();
}

TEST_F (LoopbackTest, LostStreamIsOpenedAgainAtOnce)
{
    // Both kinds of failure during capture must lead to a new open within 200 ms of the failure,
    // without the retry pause used for failed set-ups.
    for (auto kind : { LoopbackScript::Event::sizeFailure, LoopbackScript::Event::bufferFailure })
    {
        SCOPED_TRACE (kind == LoopbackScript::Event::sizeFailure ? "packet size" : "buffer");
        ScriptedCapture rig;
        rig.script->addPacket (concat ({ f32 (0.5f), f32 (0.5f) }), 1);
        rig.script->addFailure (kind);

        rig.capture.start();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.script->read (&LoopbackScript::openTimesMs).size() >= 2; }, 3000));
        const auto opens = rig.script->read (&LoopbackScript::openTimesMs);
        const auto failures = rig.script->read (&LoopbackScript::failureTimesMs);
        ASSERT_EQ (failures.size(), 1u);
        EXPECT_LT (opens[1] - failures[0], 200.0);   // no 1000 ms pause
        EXPECT_GE (rig.script->read (&LoopbackScript::closes), 1);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.capture.running.load(); }, 1000));
        // The one frame delivered before the failure stays in the FIFO across the reopen.
        EXPECT_EQ (rig.capture.getNumWaiting(), 1);   // the packet before the failure
        rig.capture.stop();
    }
}

TEST_F (LoopbackTest, StopReturnsPromptlyFromEveryState)
{
    struct Case { const char* what; std::function<void (LoopbackScript&)> setUp; std::function<bool (ScriptedCapture&)> reached; };
    // Each case drives the capture into one state and stop must return within 200 ms from it;
    // "never started" skips start and is reached at once.
    const Case cases[] = {
        { "waiting to retry", [] (LoopbackScript& s) { s.openResults = { false }; },
          [] (ScriptedCapture& r) { return r.script->read (&LoopbackScript::closes) >= 1; } },
        { "inside a slow set-up", [] (LoopbackScript& s) { s.hangInOpen = true; },
          [] (ScriptedCapture& r) { return ! r.script->read (&LoopbackScript::openTimesMs).empty(); } },
        { "capturing", [] (LoopbackScript&) {},
          [] (ScriptedCapture& r) { return r.capture.running.load(); } },
        { "never started", [] (LoopbackScript&) {},
          [] (ScriptedCapture&) { return true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScriptedCapture rig;
        c.setUp (*rig.script);
        if (std::string (c.what) != "never started")
            rig.capture.start();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return c.reached (rig); }, 3000));
        // Gives the thread time to settle in the reached state before stop is timed.
        testsupport::pumpFor (50);

        const double before = LoopbackScript::nowMs();
        rig.capture.stop();
        EXPECT_LT (LoopbackScript::nowMs() - before, 200.0);
        EXPECT_FALSE (rig.capture.isThreadRunning());
        EXPECT_FALSE (rig.capture.running.load());
    }
}

TEST_F (LoopbackTest, StopWaitsForABackendCallThatOutlastsAnyTimeLimit)
{
    // A thread stopped with a time limit that passes is killed by force, which
    // ends the whole process; a slow but bounded call is waited for instead.
    ScriptedCapture rig;
    // The close takes 3.5 s; stop must wait it out rather than give up, so it takes at least that
    // long minus a 50 ms allowance, and the close is counted once.
    rig.script->slowCloseMs = 3500;   // longer than the 3 s limit stopping once had
    rig.capture.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.capture.running.load(); }, 3000));

    const double before = LoopbackScript::nowMs();
    rig.capture.stop();
    EXPECT_GE (LoopbackScript::nowMs() - before, (double) rig.script->slowCloseMs - 50.0);
    EXPECT_FALSE (rig.capture.isThreadRunning());
    EXPECT_FALSE (rig.capture.running.load());
    EXPECT_EQ (rig.script->read (&LoopbackScript::closes), 1);
}

TEST_F (LoopbackTest, StartEmptiesTheFifoOnlyWhenTheThreadIsNotRunning)
{
    ScriptedCapture rig;
    // Frames pushed before start are discarded because the thread was not running yet.
    pushConstant (rig.capture, 500, 0.1f, 0.1f);
    rig.capture.start();
    EXPECT_EQ (rig.capture.getNumWaiting(), 0);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.capture.running.load(); }, 3000));

    pushConstant (rig.capture, 500, 0.1f, 0.1f);
    // A second start while running keeps the 500 frames waiting and opens no second stream.
    rig.capture.start();   // already running: nothing happens
    EXPECT_EQ (rig.capture.getNumWaiting(), 500);
    EXPECT_EQ (rig.script->read (&LoopbackScript::openTimesMs).size(), 1u);
    rig.capture.stop();
}

TEST_F (LoopbackTest, SourceArithmeticOfNeedAndKeep)
{
    // framesNeeded rounds block times ratio up and adds 4: 256 x 0.91875 = 235.2 gives 236 + 4 =
    // 240, 256 + 4 = 260, 960 + 4 = 964. framesKept is 80 ms of the rate: 3840 at 48 kHz and 3528
    // at 44.1 kHz.
    EXPECT_EQ (LoopbackSourceProcessor::framesNeeded (256, 44100.0 / 48000.0), 240);
    EXPECT_EQ (LoopbackSourceProcessor::framesNeeded (256, 1.0), 260);
    EXPECT_EQ (LoopbackSourceProcessor::framesNeeded (480, 2.0), 964);
    EXPECT_EQ (LoopbackSourceProcessor::framesKept (48000.0), 3840);
    EXPECT_EQ (LoopbackSourceProcessor::framesKept (44100.0), 3528);
}

TEST_F (LoopbackTest, SourceCutsTheBacklogAndReadsWhatItUses)
{
    // Frames waiting before a block of 256 at 48 kHz from a 48 kHz capture, and
    // frames waiting after it (the block uses 256 of what it reads).
    struct Case { int waiting; int after; bool sound; };
    // A backlog above twice framesKept (7680) is cut to 3840 before the block reads, so 3584
    // remain; at exactly 7680 nothing is cut. A block of 256 needs 260 frames and consumes 256 of
    // them, leaving 4; with 259 it plays silence and consumes nothing.
    const Case cases[] = {
        { 14400, 3840 - 256, true },    // 300 ms: cut to 80 ms first
        { 7681,  3840 - 256, true },    // just above twice 80 ms: cut
        { 7680,  7680 - 256, true },    // exactly twice 80 ms: kept
        { 260,   4,          true },    // exactly what a block needs
        { 259,   259,        false },   // too few: silence, nothing consumed
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.waiting);
        DesktopLoopbackCapture capture ([] { return nullptr; });
        LoopbackSourceProcessor source (capture);
        source.prepareToPlay (48000.0, 256);
        source.enabled = true;
        capture.running = true;
        capture.captureRate = 48000.0;
        pushConstant (capture, c.waiting, 0.5f, -0.5f);

        const auto out = runSource (source, 1, 256);
        EXPECT_EQ (capture.getNumWaiting(), c.after);
        // Level is checked over the block's second half only.
        EXPECT_EQ (out.getMagnitude (0, 128, 128) > 0.4f, c.sound);
        EXPECT_EQ (out.getMagnitude (1, 128, 128) > 0.4f, c.sound);
    }
}

TEST_F (LoopbackTest, SourceIsSilentUnlessSendingAndCapturing)
{
    struct Case { const char* what; bool enabled; bool running; int channels; int preparedBlock; int block; };
    const Case cases[] = {
        { "sending off",         false, true,  2, 256, 256 },
        { "capture not running", true,  false, 2, 256, 256 },
        { "mono block",          true,  true,  1, 256, 256 },
        { "scratch too short",   true,  true,  2, 16,  512 },
        { "sending and running", true,  true,  2, 256, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DesktopLoopbackCapture capture ([] { return nullptr; });
        LoopbackSourceProcessor source (capture);
        source.prepareToPlay (48000.0, c.preparedBlock);
        source.enabled = c.enabled;
        capture.running = c.running;
        pushConstant (capture, 4000, 0.5f, 0.5f);

        // The block is filled with 0.7 first, so a silent result proves the source cleared the
        // block rather than leaving its input in place.
        juce::AudioBuffer<float> block (c.channels, c.block);
        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.7f, c.block);
        juce::MidiBuffer midi;
        source.processBlock (block, midi);

        const bool expectSound = std::string (c.what) == "sending and running";
        EXPECT_EQ (block.getMagnitude (0, c.block) > 0.0f, expectSound);
        // A silent case must also leave all 4000 waiting frames unconsumed.
        EXPECT_EQ (capture.getNumWaiting() < 4000, expectSound);
    }
}

TEST_F (LoopbackTest, SourceResamplesA44100CaptureTo48000)
{
    DesktopLoopbackCapture capture ([] { return nullptr; });
    LoopbackSourceProcessor source (capture);
    source.prepareToPlay (48000.0, 256);
    source.enabled = true;
    capture.running = true;
    capture.captureRate = 44100.0;

    // One second of a 1 kHz sine at 44.1 kHz, fed as the capture would, in
    // packets of 441 frames ahead of the blocks that read them.
    std::vector<float> sine (44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 44100.0);

    juce::AudioBuffer<float> out (2, 48000), block (2, 256);
    juce::MidiBuffer midi;
    size_t fed = 0;
    int written = 0;
    testsupport::AllocationCounter counter;
    for (int b = 0; written + 256 <= out.getNumSamples(); ++b)
    {
        // Keeps the pushes up to two packets (882 frames) ahead of the capture frames the next
        // block needs: before the first block the limit is 256 x 44100 / 48000 + 882 = 1117.2, so
        // three packets (1323 frames) go in.
        while (fed + 441 <= sine.size() && (double) fed < (written + 256) * 44100.0 / 48000.0 + 882.0)
        {
            capture.pushToFifo (sine.data() + fed, sine.data() + fed, 441);
            fed += 441;
        }
        source.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, written, block, ch, 0, 256);
        written += 256;
    }
    // No heap allocation happens during the loop's pushes and blocks.
    EXPECT_EQ (counter.count(), 0u);

    // Skip the start, measure 0.5 s: the tone stays at 1 kHz (a wrong ratio would
    // move it to 919 or 1088 Hz) and keeps its level.
    const float* x = out.getReadPointer (0, 4800);
    const int n = 24000;
    const double at1000 = tonePower (x, n, 1000.0, 48000.0);
    // Twice the square root of the tone's power should match the sine's 0.5 amplitude within 0.02.
    EXPECT_NEAR (std::sqrt (at1000) * 2.0, 0.5, 0.02);
    EXPECT_LT (tonePower (x, n, 918.75, 48000.0), at1000 * 0.001);
    EXPECT_LT (tonePower (x, n, 1088.4, 48000.0), at1000 * 0.001);
    // The same sine was pushed to both sides, so both output channels must match sample for
    // sample.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (out.getSample (0, 4800 + i), out.getSample (1, 4800 + i));
}
