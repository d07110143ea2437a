/*
 * Tests StreamOutput against FakeStreamDeviceType devices registered in its own device manager.
 * StreamRig plays both sides of the stream by hand: StreamTapProcessor writes blocks into the FIFO
 * as the main audio thread would, and a direct call to the output's device callback reads them
 * back as the stream device would. A ramp of distinct values, with the right channel negated, lets
 * each sample be followed from tap to callback. The cases cover the FIFO size for each rate,
 * device listing and name matching across device types, and failed opens. They also check
 * prebuffering, underrun and overflow, gain on the stream only, mono blocks, allocation in the
 * callbacks, and open and close racing a running tap.
 */
#include "FakeStreamDeviceType.h"

#include "dsp/StreamTapProcessor.h"
#include "io/StreamOutput.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <thread>

namespace
{
    using Options = FakeStreamDeviceType::Options;

    void addType (StreamOutput& out, const juce::String& typeName, Options o)
    {
        // The type name picks which streamTypes category the device counts as, and that decides
        // whether StreamOutput lists and opens its devices.
        out.deviceManager.addAudioDeviceType (std::make_unique<FakeStreamDeviceType> (typeName, std::move (o)));
    }

    Options cable()
    {
        // One device named "Cable"; every other option keeps its default.
        Options o;
        o.names = { "Cable" };
        return o;
    }

    // Drives the two halves directly: the tap as the main audio thread would and
    // the stream device's callback as the stream device would.
    struct StreamRig
    {
        // Declared before tap, so it exists when the tap is built from it and outlives the tap on
        // destruction.
        StreamOutput output;
        StreamTapProcessor tap { output };
        // Starts at 1 so that no ramp sample is 0 and a ramp sample can never pass for silence.
        float next = 1.0f;   // ramp value of the next sample the tap writes
        // The ramp value expectRamp waits for next; it carries over between calls, so a check
        // fails if samples are skipped or repeated across blocks.
        float expected = 1.0f;

        // A block of the ramp, right = -left, written through the tap.
        void writeRamp (int n)
        {
            juce::AudioBuffer<float> block (2, n);
            for (int i = 0; i < n; ++i)
            {
                block.setSample (0, i, next);
                // Right is the negated left, so swapped or duplicated channels fail the check.
                block.setSample (1, i, -next);
                next += 1.0f;
            }
            juce::MidiBuffer midi;
            tap.processBlock (block, midi);
        }

        juce::AudioBuffer<float> play (int n, int channels = 2)
        {
            juce::AudioBuffer<float> out (channels, n);
            out.applyGain (0.0f);
            // Filled with 99 so that any sample the callback leaves unwritten shows up, instead of
            // passing as silence.
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (out.getWritePointer (ch), 99.0f, n);
            // Calls the device callback directly with no inputs, the way the stream device would.
            output.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), channels, n, {});
            return out;
        }

        // Checks that `out` holds the next `count` ramp samples from `offset`, then silence.
        void expectRamp (const juce::AudioBuffer<float>& out, int count, int offset = 0)
        {
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // Example: play (512) with count 256 and offset 0 expects ramp values in samples 0
                // to 255 and zeros in samples 256 to 511.
                const bool inRamp = i >= offset && i < offset + count;
                const float l = inRamp ? expected : 0.0f;
                ASSERT_EQ (out.getSample (0, i), l) << "sample " << i;
                ASSERT_EQ (out.getSample (1, i), -l) << "sample " << i;
                if (inRamp)
                    expected += 1.0f;
            }
        }

        void expectSilence (const juce::AudioBuffer<float>& out)
        {
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                ASSERT_EQ (out.getMagnitude (ch, 0, out.getNumSamples()), 0.0f) << "channel " << ch;
        }
    };

    class StreamOutputTest : public testsupport::ProfileTest {};
}

TEST_F (StreamOutputTest, FifoSizeFollowsTheDeviceRate)
{
    struct Case { double requested; double reported; int size; };
    // The size doubles with the rate band: 44.1 and 48 kHz give 16384, 88.2 and 96 kHz give 32768,
    // and 192 kHz gives 65536. A reported rate of 0 falls back to the requested rate.
    const Case cases[] = {
        { 44100.0,  -1.0, 16384 },
        { 48000.0,  -1.0, 16384 },
        { 88200.0,  -1.0, 32768 },
        { 96000.0,  -1.0, 32768 },
        { 192000.0, -1.0, 65536 },
        { 96000.0,   0.0, 32768 },   // a device that reports 0: the requested rate counts
        { 48000.0,   0.0, 16384 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.requested) + " Hz, reported " + juce::String (c.reported));
        StreamOutput out;
        auto o = cable();
        o.reportedRate = c.reported;
        addType (out, streamTypes.shared, o);

        ASSERT_TRUE (out.open ("Cable", c.requested)) << out.status;
        EXPECT_TRUE (out.deviceOpen.load());
        EXPECT_EQ (out.deviceName, "Cable");
        EXPECT_EQ (out.getFifoSize(), c.size);
        // The prebuffer is a quarter of the FIFO, for example 16384 / 4 = 4096.
        EXPECT_EQ (out.getPrebufferSamples(), c.size / 4);
        // Opening does not start playback; playback starts only once the prebuffer is full.
        EXPECT_FALSE (out.isStarted());
    }

    // Below the 4096 floor and above the largest buffer.
    EXPECT_EQ (StreamOutput::fifoSizeForRate (0.0, 0.0), 4096);
    EXPECT_EQ (StreamOutput::fifoSizeForRate (8000.0, 48000.0), 4096);
    // Very high rates are capped at maxFifoSize.
    EXPECT_EQ (StreamOutput::fifoSizeForRate (384000.0, 384000.0), StreamOutput::maxFifoSize);
}

TEST_F (StreamOutputTest, ListsSharedOutputDevicesOnceEach)
{
    StreamOutput out;
    Options shared;       shared.names = { "Default", "Cable", "Speakers" };
    Options lowLatency;   lowLatency.names = { "CABLE", "Speakers", "Monitor" };
    Options exclusive;    exclusive.names = { "Exclusive Only" };
    Options hardware;     hardware.names = { "hw:0,0" };
    Options other;        other.names = { "Jack Out" };
    addType (out, streamTypes.shared, shared);
    addType (out, streamTypes.exclusive, exclusive);
    addType (out, streamTypes.direct, hardware);
    addType (out, streamTypes.other, other);
    addType (out, streamTypes.sharedVariant, lowLatency);

    // The shared type's names come first, in order. The shared variant adds only "Monitor",
    // because "CABLE" and "Speakers" match existing names without regard to case. The exclusive,
    // direct and other types add nothing.
    EXPECT_EQ (out.getOutputDeviceNames(), juce::StringArray ({ "Default", "Cable", "Speakers", "Monitor" }));

    // A name from the second type opens there; a name in another case opens the listed device.
    EXPECT_TRUE (out.open ("Monitor", 48000.0)) << out.status;
    EXPECT_EQ (out.deviceName, "Monitor");
    EXPECT_TRUE (out.open ("cable", 48000.0)) << out.status;
    // deviceName takes the listed spelling, not the spelling that was asked for.
    EXPECT_EQ (out.deviceName, "Cable");
    // Names offered only by types that are not listed cannot be opened.
    EXPECT_FALSE (out.open ("Jack Out", 48000.0));
    EXPECT_FALSE (out.open ("Exclusive Only", 48000.0));
}

TEST_F (StreamOutputTest, FailedOpenLeavesTheStreamClosedWithAStatus)
{
    // The statuses are the program's messages, in Japanese like every other.
    struct Case { const char* what; juce::String name; double rate; std::function<void (Options&)> setUp; const char* status; };
    // A null status means only the common prefix is checked, because that message carries text
    // from the device.
    const Case cases[] = {
        { "empty name",        "",        48000.0, [] (Options&) {},                               "配信出力デバイスが選ばれていません。" },
        { "unknown device",    "Nowhere", 48000.0, [] (Options&) {},                               "配信出力デバイスが見つかりません: Nowhere" },
        { "set-up error",      "Cable",   48000.0, [] (Options& o) { o.openError = "busy"; },      "配信出力デバイスを開けません: busy" },
        { "no output channel", "Cable",   48000.0, [] (Options& o) { o.numOutputs = 0; },          "配信出力デバイスに出力チャンネルがありません。" },
        { "other rate",        "Cable",   48000.0, [] (Options& o) { o.reportedRate = 44100.0; },  "配信出力デバイスは 44100 Hz で動作しています（48000 Hz が必要です）。" },
        { "rate not offered",  "Cable",   96000.0, [] (Options& o) { o.rates = { 44100.0, 48000.0 }; }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StreamRig rig;
        auto o = cable();
        // The case changes the options before the fake type is registered.
        c.setUp (o);
        addType (rig.output, streamTypes.shared, o);

        EXPECT_FALSE (rig.output.open (c.name, c.rate));
        EXPECT_FALSE (rig.output.deviceOpen.load());
        EXPECT_TRUE (rig.output.deviceName.isEmpty());
        EXPECT_TRUE (rig.output.status.isNotEmpty());
        if (c.status != nullptr)
            EXPECT_EQ (rig.output.status, juce::String::fromUTF8 (c.status));
        else
            EXPECT_TRUE (rig.output.status.startsWith (juce::String::fromUTF8 ("配信出力デバイス"))) << rig.output.status;
        // A failed open leaves no device behind in the manager.
        EXPECT_EQ (rig.output.deviceManager.getCurrentAudioDevice(), nullptr);

        // A tap writing to a stream that never opened queues nothing.
        rig.writeRamp (8192);
        EXPECT_EQ (rig.output.getNumWaiting(), 0);
    }
}

TEST_F (StreamOutputTest, PlaysAfterThePrebufferAndRefillsItAfterAnUnderrun)
{
    StreamRig rig;
    addType (rig.output, streamTypes.shared, cable());
    ASSERT_TRUE (rig.output.open ("Cable", 48000.0));
    // At 48 kHz the FIFO holds 16384 samples, so the prebuffer is 4096.
    ASSERT_EQ (rig.output.getPrebufferSamples(), 4096);

    // Silence until a quarter of the FIFO is waiting; nothing is consumed meanwhile.
    rig.writeRamp (4000);
    // 4000 is below 4096, so this block is silent and nothing is taken from the FIFO.
    rig.expectSilence (rig.play (256));
    EXPECT_EQ (rig.output.getNumWaiting(), 4000);
    EXPECT_FALSE (rig.output.isStarted());

    // 4000 + 96 = 4096 fills the prebuffer, and playback starts at once.
    rig.writeRamp (96);
    EXPECT_TRUE (rig.output.isStarted());

    // Exact samples in order, across blocks.
    for (int i = 0; i < 15; ++i)
        rig.expectRamp (rig.play (256), 256);
    // 15 × 256 = 3840 of the 4096 samples have been played, which leaves 256.
    EXPECT_EQ (rig.output.getNumWaiting(), 256);

    // Underrun: what is left, then silence, and the prebuffer must fill again.
    rig.expectRamp (rig.play (512), 256);
    EXPECT_FALSE (rig.output.isStarted());

    // 4095 is one short of the prebuffer, so the block stays silent. The next single sample
    // restarts playback, and the ramp continues with no gap.
    rig.writeRamp (4095);
    rig.expectSilence (rig.play (256));
    EXPECT_EQ (rig.output.getNumWaiting(), 4095);
    rig.writeRamp (1);
    rig.expectRamp (rig.play (256), 256);

    // close reports whether the stream was playing.
    EXPECT_TRUE (rig.output.close());
    EXPECT_FALSE (rig.output.close());
}

TEST_F (StreamOutputTest, OverflowWritesOnlyTheFreePart)
{
    StreamRig rig;
    addType (rig.output, streamTypes.shared, cable());
    ASSERT_TRUE (rig.output.open ("Cable", 48000.0));

    rig.writeRamp (16000);
    rig.writeRamp (1000);   // 383 of these fit
    // 16000 + 383 = 16383, so 617 of the second block are dropped.
    EXPECT_EQ (rig.output.getNumWaiting(), 16383);

    for (int i = 0; i < 63; ++i)
        rig.expectRamp (rig.play (256), 256);
    // 63 × 256 = 16128 and 16128 + 255 = 16383. expected therefore ends at 16384, and none of the
    // dropped values ever appears.
    rig.expectRamp (rig.play (256), 255);   // the dropped samples never appear
    EXPECT_EQ (rig.expected, 16384.0f);
}

TEST_F (StreamOutputTest, TapAppliesTheGainOnlyToTheStream)
{
    struct Case { float gain; float factor; };
    const Case cases[] = { { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 0.00398107f, 0.00398107f } };

    // The fixed seed makes the random mix the same on every run.
    juce::Random random (7);
    juce::AudioBuffer<float> mix (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mix.getNumSamples(); ++i)
            mix.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        StreamRig rig;
        addType (rig.output, streamTypes.shared, cable());
        ASSERT_TRUE (rig.output.open ("Cable", 48000.0));
        rig.output.gain = c.gain;

        // A copy, so the tap's output can be compared with the untouched mix.
        juce::AudioBuffer<float> block (mix);
        juce::MidiBuffer midi;
        rig.tap.processBlock (block, midi);

        // The main outputs get the mix unchanged, bit for bit.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < mix.getNumSamples(); ++i)
                ASSERT_EQ (block.getSample (ch, i), mix.getSample (ch, i));

        // 4096 samples is exactly the prebuffer at 48 kHz, so the whole block plays. It must equal
        // mix × factor exactly.
        auto played = rig.play (4096);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < mix.getNumSamples(); ++i)
                ASSERT_EQ (played.getSample (ch, i), mix.getSample (ch, i) * c.factor) << ch << " " << i;
    }
}

TEST_F (StreamOutputTest, TapSendsAMonoBlockToBothSidesAndIgnoresAClosedStream)
{
    StreamRig rig;
    addType (rig.output, streamTypes.shared, cable());

    // Closed: the FIFO stays untouched and the block passes unchanged.
    juce::AudioBuffer<float> mono (1, 4096);
    for (int i = 0; i < 4096; ++i)
        mono.setSample (0, i, (float) (i + 1));
    juce::AudioBuffer<float> block (mono);
    juce::MidiBuffer midi;
    rig.tap.processBlock (block, midi);
    EXPECT_EQ (rig.output.getNumWaiting(), 0);
    EXPECT_EQ (block.getSample (0, 4095), 4096.0f);

    ASSERT_TRUE (rig.output.open ("Cable", 48000.0));
    rig.tap.processBlock (block, midi);
    // Three output channels: the mono block goes to the first two, and the third must be zeroed
    // rather than left at 99.
    auto played = rig.play (4096, 3);
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_EQ (played.getSample (0, i), (float) (i + 1));
        ASSERT_EQ (played.getSample (1, i), (float) (i + 1));
        ASSERT_EQ (played.getSample (2, i), 0.0f);   // further outputs stay silent
    }

    // A block without channels is left alone.
    juce::AudioBuffer<float> empty (0, 256);
    rig.tap.processBlock (empty, midi);
    EXPECT_EQ (rig.output.getNumWaiting(), 0);
}

TEST_F (StreamOutputTest, AudioCallbacksDoNotAllocate)
{
    StreamRig rig;
    addType (rig.output, streamTypes.shared, cable());
    ASSERT_TRUE (rig.output.open ("Cable", 48000.0));
    rig.output.gain = 0.5f;

    juce::AudioBuffer<float> block (2, 512), out (2, 512);
    block.clear();
    juce::MidiBuffer midi;

    // Counts allocations over 40 rounds of tap plus callback with a gain that is not 1.
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 40; ++i)
    {
        rig.tap.processBlock (block, midi);
        rig.output.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 256, {});
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (StreamOutputTest, OpenAndCloseStormWhileTheTapRuns)
{
    StreamOutput out;
    auto o = cable();
    // With its own consuming thread, the FIFO is also drained while opens and closes happen.
    o.runThread = true;   // the stream device consumes on its own thread
    addType (out, streamTypes.shared, o);
    StreamTapProcessor tap (out);

    std::atomic<bool> keepTapping { true };
    std::atomic<int> blocks { 0 };
    // The tap writes without a pause for the whole storm, as the main audio thread would.
    std::thread mainAudio ([&]
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        float v = 0.0f;
        while (keepTapping)
        {
            for (int i = 0; i < 64; ++i)
                block.setSample (0, i, v += 1.0f), block.setSample (1, i, v);
            tap.processBlock (block, midi);
            ++blocks;
        }
    });

    const double rates[] = { 48000.0, 192000.0, 44100.0, 96000.0 };
    // 200 opens at rotating rates. Only every second round closes, so half the opens land on a
    // stream that is already open. Every third round sleeps 2 ms so the device thread gets time to
    // run.
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_TRUE (out.open ("Cable", rates[i % 4]));
        if (i % 3 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        if (i % 2 == 0)
            out.close();
    }

    keepTapping = false;
    mainAudio.join();
    out.close();
    // Proves the tap really ran at the same time as the storm.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_FALSE (out.deviceOpen.load());
}

#if JUCE_LINUX
// The stream device's own thread is named for the stream, so that it is told
// apart from the main device's (the framework gives both the same name).
TEST_F (StreamOutputTest, TheStreamDevicesThreadIsNamedForTheStream)
{
    auto streamThreads = []
    {
        // Counts this process's threads whose comm is "stream output".
        int count = 0;
        for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            count += task.getChildFile ("comm").loadFileAsString().trim() == "stream output" ? 1 : 0;
        return count;
    };
    // Saved so the test can check that naming the stream thread does not rename the thread that
    // opened it.
    const auto ownName = juce::File ("/proc/thread-self/comm").loadFileAsString();

    StreamOutput out;
    auto o = cable();
    o.runThread = true;
    addType (out, streamTypes.shared, o);
    ASSERT_TRUE (out.open ("Cable", 48000.0)) << out.status;
    // Exactly one named thread: none would mean it was never named, and two would mean an earlier
    // one was left running.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return streamThreads() == 1; }, 10000)) << streamThreads() << " threads named for the stream";
    out.close();
    EXPECT_EQ (juce::File ("/proc/thread-self/comm").loadFileAsString(), ownName);
}
#endif
