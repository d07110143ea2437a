#include "dsp/InputTapProcessor.h"
#include "io/TakeRecorder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::ProfileTest;

namespace
{
    constexpr double rate = 48000.0;
    constexpr float lsb24 = 1.0f / 8388608.0f;

    // A distinct value for every frame and side, so that a shifted, repeated or
    // swapped frame shows.
    float patternSample (std::int64_t frame, int side)
    {
        const auto phase = (double) frame * (side == 0 ? 0.0131 : 0.0077);
        return (float) ((side == 0 ? 0.7 : -0.45) * std::sin (phase) + (side == 0 ? 0.1 : -0.05));
    }

    // A block of the pattern starting at `firstFrame`.
    struct PatternBlock
    {
        PatternBlock (int numChannels, int numSamples) : buffer (std::max (numChannels, 1), std::max (numSamples, 1)), channels (numChannels), samples (numSamples) {}

        void fill (std::int64_t firstFrame)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < samples; ++i)
                    buffer.setSample (c, i, patternSample (firstFrame + i, c));
        }

        void fillConstant (float value)
        {
            buffer.clear();
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
        }

        void writeTo (TakeRecorder& r) const { r.writeBlock (buffer.getArrayOfReadPointers(), channels, samples); }

        juce::AudioBuffer<float> buffer;
        int channels, samples;
    };

    struct WavContents
    {
        bool readable = false;
        double sampleRate = 0;
        unsigned int bits = 0;
        int channels = 0;
        juce::AudioBuffer<float> audio;
    };

    WavContents readWav (const juce::File& file)
    {
        WavContents w;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return w;
        w.readable = true;
        w.sampleRate = reader->sampleRate;
        w.bits = reader->bitsPerSample;
        w.channels = (int) reader->numChannels;
        w.audio.setSize (w.channels, (int) reader->lengthInSamples);
        reader->read (&w.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return w;
    }

    juce::File takeFile (const juce::String& name)
    {
        return testsupport::documentsRoot().getChildFile (name);
    }

    // Largest difference between the file's frames [from, from+count) and the
    // pattern frames [patternFrom, ...), for one side.
    float maxPatternError (const WavContents& w, int side, int from, int count, std::int64_t patternFrom, int patternSide)
    {
        float worst = 0;
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, std::abs (w.audio.getSample (side, from + i) - patternSample (patternFrom + i, patternSide)));
        return worst;
    }

}

class TakeRecorderTest : public ProfileTest {};

TEST_F (TakeRecorderTest, RoundTripIs24BitStereoWithinOneStep)
{
    // Both sides come from the first two channels; one channel is recorded on
    // both sides; blocks without channels or samples add nothing.
    struct Case { int channels; int blockSize; int blocks; int leftFrom; int rightFrom; };
    const Case cases[] = {
        { 2, 256, 200, 0, 1 },
        { 3, 480, 100, 0, 1 },   // a third channel is ignored
        { 1, 64,  700, 0, 0 },   // mono: channel 0 on both sides
        { 2, 1,   999, 0, 1 },   // one-sample blocks
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, blocks of " + juce::String (c.blockSize));
        const auto file = takeFile ("take.wav");

        TakeRecorder recorder;
        ASSERT_TRUE (recorder.startRecording (file, rate));
        EXPECT_TRUE (recorder.isRecording());

        PatternBlock block (c.channels, c.blockSize);
        PatternBlock empty0 (0, 128), emptyN (2, 0);
        std::int64_t frame = 0;

        for (int b = 0; b < c.blocks; ++b)
        {
            block.fill (frame);
            block.writeTo (recorder);
            empty0.writeTo (recorder);
            emptyN.writeTo (recorder);
            frame += c.blockSize;

            // Below twice real time: even a writer held up for 300 ms keeps up.
            if (frame % 8192 < c.blockSize)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        recorder.stop();
        EXPECT_FALSE (recorder.isRecording());
        EXPECT_EQ (recorder.getDroppedBlocks(), 0);
        EXPECT_FALSE (recorder.hasWriteFailed());

        const auto w = readWav (file);
        ASSERT_TRUE (w.readable);
        EXPECT_EQ (w.sampleRate, rate);
        EXPECT_EQ (w.bits, 24u);
        ASSERT_EQ (w.channels, 2);
        ASSERT_EQ (w.audio.getNumSamples(), (int) frame);
        EXPECT_LE (maxPatternError (w, 0, 0, (int) frame, 0, c.leftFrom), lsb24);
        EXPECT_LE (maxPatternError (w, 1, 0, (int) frame, 0, c.rightFrom), lsb24);
    }
}

TEST_F (TakeRecorderTest, IdleAndRestartedRecorders)
{
    TakeRecorder recorder;
    PatternBlock block (2, 512);

    // Idle: nothing happens, stop is harmless.
    block.fill (0);
    block.writeTo (recorder);
    recorder.stop();
    EXPECT_FALSE (recorder.isRecording());

    // A second start completes the first file and records the next blocks into
    // the second one only.
    const auto first = takeFile ("a.wav"), second = takeFile ("b.wav");
    ASSERT_TRUE (recorder.startRecording (first, rate));
    for (int b = 0; b < 10; ++b) { block.fill (b * 512); block.writeTo (recorder); }

    ASSERT_TRUE (recorder.startRecording (second, 44100.0));
    for (int b = 10; b < 30; ++b) { block.fill (b * 512); block.writeTo (recorder); }

    // An existing file is replaced, never appended to.
    recorder.stop();
    ASSERT_TRUE (recorder.startRecording (first, rate));
    for (int b = 0; b < 10; ++b) { block.fill (b * 512); block.writeTo (recorder); }
    recorder.stop();

    const auto a = readWav (first), bw = readWav (second);
    ASSERT_TRUE (a.readable);
    ASSERT_TRUE (bw.readable);
    ASSERT_EQ (a.audio.getNumSamples(), 10 * 512);
    ASSERT_EQ (bw.audio.getNumSamples(), 20 * 512);
    EXPECT_EQ (bw.sampleRate, 44100.0);
    EXPECT_LE (maxPatternError (a, 0, 0, 10 * 512, 0, 0), lsb24);
    EXPECT_LE (maxPatternError (bw, 1, 0, 20 * 512, 10 * 512, 1), lsb24);
}

TEST_F (TakeRecorderTest, StalledWriterDropsWholeBlocksAndKeepsTheLengthWithSilence)
{
    // The FIFO holds 32767 frames: with blocks of 1000, 32 fit and the rest of a
    // stall is dropped block by block. Dropped blocks become silence at their
    // places, whether the recording goes on after the stall or ends in it.
    struct Case { const char* name; int blocksWhileStalled; int blocksAfter; };
    const Case cases[] = {
        { "stall in the middle", 45, 20 },
        { "stall until stop",    40, 0 },
    };
    constexpr int blockSize = 1000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = takeFile ("stall.wav");
        TakeRecorder recorder;
        ASSERT_TRUE (recorder.startRecording (file, rate));

        // Each block holds the value of its number, so a misplaced block shows.
        auto blockValue = [] (int b) { return 0.001f * (float) (b + 1); };
        PatternBlock block (2, blockSize);
        std::vector<bool> dropped;

        auto feed = [&] (int b)
        {
            const auto before = recorder.getDroppedBlocks();
            block.fillConstant (blockValue (b));
            block.writeTo (recorder);
            dropped.push_back (recorder.getDroppedBlocks() != before);
        };

        recorder.setWriterPausedForTesting (true);
        int b = 0;
        for (; b < c.blocksWhileStalled; ++b)
            feed (b);

        EXPECT_EQ (recorder.getDroppedBlocks(), c.blocksWhileStalled - 32);
        EXPECT_EQ (recorder.getFifoHighWaterMark(), 32 * blockSize);

        // Wait until the writer has taken most of the FIFO out (the file grows,
        // less what the stream still buffers and the piece being written), so
        // the blocks after the stall fit.
        recorder.setWriterPausedForTesting (false);
        const juce::int64 drainedBytes = 44 + 32 * blockSize * 6 - 32768;
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return file.getSize() >= drainedBytes; }, 20000));

        for (; b < c.blocksWhileStalled + c.blocksAfter; ++b)
            feed (b);

        recorder.stop();
        EXPECT_EQ (recorder.getDroppedBlocks(), c.blocksWhileStalled - 32);

        const auto w = readWav (file);
        ASSERT_TRUE (w.readable);
        ASSERT_EQ (w.audio.getNumSamples(), (int) dropped.size() * blockSize);

        for (int i = 0; i < (int) dropped.size(); ++i)
        {
            SCOPED_TRACE ("block " + juce::String (i));
            EXPECT_EQ (dropped[(size_t) i], i >= 32 && i < c.blocksWhileStalled);
            const float expected = dropped[(size_t) i] ? 0.0f : blockValue (i);
            for (int side = 0; side < 2; ++side)
            {
                auto range = w.audio.findMinMax (side, i * blockSize, blockSize);
                EXPECT_NEAR (range.getStart(), expected, lsb24);
                EXPECT_NEAR (range.getEnd(), expected, lsb24);
            }
        }
    }
}

TEST_F (TakeRecorderTest, KilledRecordingLeavesAReadableFileWithTheFlushedAudio)
{
    const auto file = takeFile ("killed.wav");
    constexpr int blockSize = 480;
    constexpr int blocks = 250;   // 2.5 s of audio at 48 kHz

    int ready[2];
    ASSERT_EQ (pipe (ready), 0);

    const pid_t child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The child records and reports when the audio is handed over and had
        // time to reach the file; then it waits to be killed.
        close (ready[0]);
        TakeRecorder recorder;
        if (! recorder.startRecording (file, rate))
            _exit (3);

        PatternBlock block (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            block.fill ((std::int64_t) b * blockSize);
            block.writeTo (recorder);
            std::this_thread::sleep_for (std::chrono::microseconds (5000));   // twice real time
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const char byte = recorder.getDroppedBlocks() == 0 ? 'y' : 'n';
        [[maybe_unused]] auto n = write (ready[1], &byte, 1);
        for (;;)
            pause();
    }

    close (ready[1]);
    pollfd p { ready[0], POLLIN, 0 };
    ASSERT_EQ (poll (&p, 1, 30000), 1);
    char byte = 0;
    ASSERT_EQ (read (ready[0], &byte, 1), 1);
    close (ready[0]);

    kill (child, SIGKILL);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status));
    ASSERT_EQ (byte, 'y');

    // Flushed after every second of audio: at least two seconds read back.
    const auto w = readWav (file);
    ASSERT_TRUE (w.readable);
    EXPECT_EQ (w.channels, 2);
    const int frames = w.audio.getNumSamples();
    EXPECT_GE (frames, 2 * (int) rate);
    EXPECT_LE (frames, blocks * blockSize);
    EXPECT_LE (maxPatternError (w, 0, 0, frames, 0, 0), lsb24);
    EXPECT_LE (maxPatternError (w, 1, 0, frames, 0, 1), lsb24);
}

TEST_F (TakeRecorderTest, FailuresAreReported)
{
    const auto aFile = takeFile ("plain.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    const auto aFolder = takeFile ("folder.wav");
    ASSERT_TRUE (aFolder.createDirectory());

    struct Case { const char* name; juce::File file; double rate; };
    const Case cases[] = {
        { "zero rate",           takeFile ("r0.wav"),                        0.0 },
        { "negative rate",       takeFile ("r1.wav"),                        -48000.0 },
        { "rate not a number",   takeFile ("r2.wav"),                        std::nan ("") },
        { "parent is a file",    aFile.getChildFile ("x.wav"),               rate },
        { "parent missing",      takeFile ("missing").getChildFile ("x.wav"), rate },
        { "target is a folder",  aFolder,                                    rate },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TakeRecorder recorder;
        EXPECT_FALSE (recorder.startRecording (c.file, c.rate));
        EXPECT_FALSE (recorder.isRecording());
        PatternBlock block (2, 256);
        block.fill (0);
        block.writeTo (recorder);
        recorder.stop();
    }
    EXPECT_TRUE (aFolder.isDirectory());
}

TEST_F (TakeRecorderTest, AWriteThatFailsWhileRecordingSetsTheFlag)
{
    // A file size limit stands in for a full disk: writes beyond it fail.
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 200 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto file = takeFile ("full.wav");
    TakeRecorder recorder;
    const bool started = recorder.startRecording (file, rate);
    PatternBlock block (2, 480);
    for (int b = 0; b < 200 && started; ++b)   // 2 s of audio, 576 kB of data
    {
        block.fill (b * 480);
        block.writeTo (recorder);
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    recorder.stop();

    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    ASSERT_TRUE (started);
    EXPECT_TRUE (recorder.hasWriteFailed());

    // The next recording starts with a clean slate.
    ASSERT_TRUE (recorder.startRecording (takeFile ("fine.wav"), rate));
    EXPECT_FALSE (recorder.hasWriteFailed());
    recorder.stop();
    EXPECT_FALSE (recorder.hasWriteFailed());
}

TEST_F (TakeRecorderTest, StartStopStormWhileTheAudioThreadWrites)
{
    // Every block is constant and numbered; each file must hold whole blocks in
    // rising order (silence only for counted drops), whatever the timing of the
    // starts and stops.
    constexpr int blockSize = 128;
    TakeRecorder recorder;
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        PatternBlock block (2, blockSize);
        int n = 0;
        while (running.load())
        {
            block.fillConstant ((float) (n % 4000 + 1) / 4096.0f);
            block.writeTo (recorder);
            ++n;
            if (n % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::vector<juce::File> files;
    for (int i = 0; i < 60; ++i)
    {
        files.push_back (takeFile ("storm" + juce::String (i) + ".wav"));
        ASSERT_TRUE (recorder.startRecording (files.back(), rate));
        std::this_thread::sleep_for (std::chrono::microseconds (500 + 300 * (i % 7)));
        if (i % 3 == 0)
            recorder.stop();
    }
    recorder.stop();
    running.store (false);
    audio.join();

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        const auto w = readWav (f);
        ASSERT_TRUE (w.readable);
        ASSERT_EQ (w.channels, 2);
        ASSERT_EQ (w.audio.getNumSamples() % blockSize, 0);

        float last = 0;
        for (int start = 0; start < w.audio.getNumSamples(); start += blockSize)
        {
            const auto range = w.audio.findMinMax (0, start, blockSize);
            ASSERT_NEAR (range.getStart(), range.getEnd(), lsb24) << "block at " << start;
            const auto value = range.getStart();
            if (value != 0.0f)
            {
                // Numbers wrap after 4000 blocks; a storm is far shorter.
                EXPECT_TRUE (value > last || last - value > 0.5f) << "block at " << start;
                last = value;
            }
        }
    }
}

TEST_F (TakeRecorderTest, AGateStartsAndStopsRecordersOnTheSameBlock)
{
    // Two recorders started at different times on one ticket begin with the same
    // block, and, stopped one after the other on another ticket, end with the same
    // block: they hold the same audio, frame for frame. (The take is short enough
    // to fit into the FIFO, so no block can be dropped.)
    constexpr int blockSize = 256;
    TakeRecorder first, second;
    BlockGate gate;
    std::atomic<bool> running { true };
    std::atomic<int> blocksBeforeStart { -1 };
    std::atomic<int> blocksBeforeStop { -1 };
    std::atomic<int> blocksWritten { 0 };
    const auto startTicket = gate.nextTicket();
    const auto stopTicket = gate.nextTicket();

    std::thread audio ([&]
    {
        PatternBlock block (2, blockSize);
        std::int64_t frame = 0;
        while (running.load())
        {
            gate.audioBlockStarting();
            if (gate.isOpen (startTicket) && blocksBeforeStart.load() < 0)
                blocksBeforeStart.store ((int) (frame / blockSize));
            if (gate.isOpen (stopTicket) && blocksBeforeStop.load() < 0)
                blocksBeforeStop.store ((int) (frame / blockSize));
            block.fill (frame);
            block.writeTo (first);
            std::this_thread::sleep_for (std::chrono::microseconds (1000));
            block.writeTo (second);
            frame += blockSize;
            blocksWritten.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (1000));
        }
    });

    auto waitForBlocks = [&] (std::atomic<int>& mark)
    {
        // However slowly the audio thread runs on a loaded machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while ((mark.load() < 0 || blocksWritten.load() < mark.load() + 20)
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    };

    const auto fileA = takeFile ("a.wav"), fileB = takeFile ("b.wav");
    ASSERT_TRUE (first.startRecording (fileA, rate, &gate, startTicket));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (second.startRecording (fileB, rate, &gate, startTicket));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (gate.isOpen (startTicket));

    gate.release (startTicket);
    waitForBlocks (blocksBeforeStart);

    first.stopAtTicket (stopTicket);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    second.stopAtTicket (stopTicket);
    gate.release (stopTicket);
    waitForBlocks (blocksBeforeStop);
    first.stop();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    second.stop();
    running.store (false);
    audio.join();

    const auto a = readWav (fileA), b = readWav (fileB);
    ASSERT_TRUE (a.readable);
    ASSERT_TRUE (b.readable);

    // Both begin exactly at the block on which the start opened and end right
    // before the block on which the stop opened.
    const std::int64_t startFrame = (std::int64_t) blocksBeforeStart.load() * blockSize;
    const int frames = (blocksBeforeStop.load() - blocksBeforeStart.load()) * blockSize;
    ASSERT_GT (frames, 0);
    EXPECT_EQ (a.audio.getNumSamples(), frames);
    EXPECT_EQ (b.audio.getNumSamples(), frames);
    EXPECT_LE (maxPatternError (a, 0, 0, a.audio.getNumSamples(), startFrame, 0), lsb24);
    EXPECT_LE (maxPatternError (b, 0, 0, b.audio.getNumSamples(), startFrame, 0), lsb24);

    // A later ticket stays closed until it is released.
    const auto later = gate.nextTicket();
    gate.audioBlockStarting();
    EXPECT_FALSE (gate.isOpen (later));
}

TEST_F (TakeRecorderTest, HandingOverNeverAllocates)
{
    // Every path of the audio thread: idle, waiting on a closed gate, recording,
    // dropping into a full FIFO, and queueing the silence of a drop.
    const auto file = takeFile ("alloc.wav");
    TakeRecorder recorder;
    BlockGate gate;
    const auto ticket = gate.nextTicket();
    InputTapProcessor tap;
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    buffer.clear();
    PatternBlock block (2, 1024);
    block.fill (0);

    struct Step { const char* name; std::function<void()> before; };
    const Step steps[] = {
        { "idle",            [] {} },
        { "gate closed",     [&] { ASSERT_TRUE (recorder.startRecording (file, rate, &gate, ticket));
                                   ASSERT_TRUE (tap.recorder.startRecording (takeFile ("tap.wav"), rate, &gate, ticket)); } },
        { "recording",       [&] { gate.release (ticket); gate.audioBlockStarting(); } },
        { "fifo full",       [&] { recorder.setWriterPausedForTesting (true);
                                   tap.recorder.setWriterPausedForTesting (true);
                                   for (int i = 0; i < 40; ++i) { block.writeTo (recorder); tap.processBlock (buffer, midi); } } },
        { "silence queued",  [&] { recorder.setWriterPausedForTesting (false);
                                   tap.recorder.setWriterPausedForTesting (false);
                                   std::this_thread::sleep_for (std::chrono::milliseconds (300)); } },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.before();
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 8; ++i)
        {
            block.writeTo (recorder);
            tap.processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_GT (recorder.getDroppedBlocks(), 0);
    EXPECT_GT (tap.recorder.getDroppedBlocks(), 0);
}

TEST_F (TakeRecorderTest, TapPassesAudioThroughAndRecordsIt)
{
    InputTapProcessor tap;
    EXPECT_EQ (tap.getName(), "InputTap");
    EXPECT_EQ (tap.getTotalNumInputChannels(), 2);
    EXPECT_EQ (tap.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (tap.acceptsMidi());

    const auto file = takeFile ("DRY.wav");
    ASSERT_TRUE (tap.recorder.startRecording (file, rate));

    PatternBlock block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        block.fill (b * 512);
        juce::AudioBuffer<float> copy (block.buffer);
        tap.processBlock (copy, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (copy.getSample (c, i), block.buffer.getSample (c, i));
    }

    tap.recorder.stop();
    const auto w = readWav (file);
    ASSERT_TRUE (w.readable);
    ASSERT_EQ (w.audio.getNumSamples(), 20 * 512);
    EXPECT_LE (maxPatternError (w, 1, 0, 20 * 512, 0, 1), lsb24);
}

TEST_F (TakeRecorderTest, DestroyingARecorderCompletesItsFile)
{
    const auto file = takeFile ("destroyed.wav");
    {
        auto tap = std::make_unique<InputTapProcessor>();
        ASSERT_TRUE (tap->recorder.startRecording (file, rate));
        PatternBlock block (2, 300);
        for (int b = 0; b < 30; ++b)
        {
            block.fill (b * 300);
            block.writeTo (tap->recorder);
        }
    }
    const auto w = readWav (file);
    ASSERT_TRUE (w.readable);
    ASSERT_EQ (w.audio.getNumSamples(), 30 * 300);
    EXPECT_LE (maxPatternError (w, 0, 0, 30 * 300, 0, 0), lsb24);
}
