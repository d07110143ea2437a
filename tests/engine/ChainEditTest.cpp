// Edits of one channel's plug-in chain while the audio runs on a thread of its
// own: every path the edit does not touch plays on sample for sample, and the
// touched path changes without a gap, also with a plug-in of latency in the
// session.
#include "EngineTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "tests/support/FixtureProbe.h"
#include "dsp/NeutralProcessor.h"

#include <cmath>

using namespace enginetest;

namespace
{
    // Every input carries a sine of this period (100 Hz at 48 kHz), so every
    // mix of them, delayed by any whole number of samples, repeats with it.
    constexpr int period = 480;

    float inputSample (int input, juce::int64 frame)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * (double) (frame % period) / period;
        return (float) ((0.05 + 0.04 * input) * std::sin (phase + 0.7 * input));
    }

    // Records the device's first output from the real-time thread into a buffer
    // made beforehand.
    struct OutputRecorder
    {
        explicit OutputRecorder (size_t capacity) : samples (capacity, 0.0f) {}

        void take (juce::int64 firstFrame, const std::vector<float>& block)
        {
            if (firstFrame < 0 || ! recording.load())
                return;
            if (start.load() < 0)
                start = firstFrame;
            const auto offset = (size_t) (firstFrame - start.load());
            if (offset + block.size() > samples.size())
                return;
            std::copy (block.begin(), block.end(), samples.begin() + (std::ptrdiff_t) offset);
            frames = offset + block.size();
        }

        std::vector<float> samples;
        std::atomic<bool> recording { false };
        std::atomic<juce::int64> start { -1 };
        std::atomic<size_t> frames { 0 };
    };

    // The four sines on the fake device's inputs; its first output recorded.
    FakeAudioDevice::RealTimeHooks sinesInto (OutputRecorder& recorder)
    {
        FakeAudioDevice::RealTimeHooks hooks;
        hooks.inputs = [] (juce::int64 firstFrame, std::vector<std::vector<float>>& in)
        {
            for (int input = 0; input < 4; ++input)
                for (size_t i = 0; i < in[(size_t) input].size(); ++i)
                    in[(size_t) input][i] = inputSample (input, firstFrame + (juce::int64) i);
        };
        hooks.outputs = [&recorder] (juce::int64 firstFrame, const std::vector<std::vector<float>>& out)
        {
            recorder.take (firstFrame, out[0]);
        };
        return hooks;
    }

    // Every mix of the inputs repeats with the period: any sample that differs
    // from the one a period before left the expected signal. The first period
    // only serves as the reference for the second.
    struct Continuity
    {
        float loudest = 0.0f;
        int broken = 0;
        size_t firstBroken = 0;
    };

    Continuity measureContinuity (const OutputRecorder& recorder)
    {
        Continuity result;
        const auto& out = recorder.samples;
        for (size_t n = (size_t) period; n < recorder.frames.load(); ++n)
        {
            result.loudest = juce::jmax (result.loudest, std::abs (out[n]));
            if (std::abs (out[n] - out[n - (size_t) period]) > 1.0e-4f && result.broken++ == 0)
                result.firstBroken = n;
        }
        return result;
    }

    // Lets the given periods more pass, stops the device and measures all.
    Continuity finishAndMeasure (OutputRecorder& recorder, FakeAudioDevice& device, int periods)
    {
        const auto from = recorder.frames.load();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return recorder.frames.load() > from + (size_t) (periods * period); }));
        recorder.recording = false;
        device.stopRealTime();
        return measureContinuity (recorder);
    }
}

class ChainEdits : public EngineTest
{
};

TEST_F (ChainEdits, EditsOfOneChainNeverBreakTheOtherPathsWithLatencyInTheSession)
{
    auto* device = useFakeDevice ("Fake 4x2");
    ASSERT_NE (device, nullptr);
    buildBridgeChannels (*engine);
    const auto latency = knowFixture (*engine, "Test Latency");
    const auto gain = knowFixture (*engine, "Test Gain");
    juce::String error;

    // The multi-output pairs carry constants that would hide nothing, but are
    // not what is measured.
    for (auto* c : engine->channels)
        if (! c->usesDeviceInput && ! c->isBridgeSend)
            c->setMute (true);

    // Input 1 (to SYNCROOM) and input 2 (to the master) each pass a 220-sample
    // look-ahead; inputs 3 (master) and 4 (SYNCROOM) have none.
    auto* sendWithLatency = findChannel (*engine, juce::String::fromUTF8 ("入力 1"));
    ASSERT_NE (sendWithLatency, nullptr);
    ASSERT_TRUE (sendWithLatency->addPlugin (latency, error)) << error;
    auto* masterWithLatency = engine->addAudioInputChannel();
    masterWithLatency->inputCh = 1;
    ASSERT_TRUE (masterWithLatency->addPlugin (latency, error)) << error;
    auto* masterPlain = engine->addAudioInputChannel();
    masterPlain->inputCh = 2;
    auto* sendPlain = engine->addAudioInputChannel();
    sendPlain->inputCh = 3;
    sendPlain->send = true;
    auto* edited = engine->addMidiInstrumentChannel();
    engine->rebuildConnections();
    ASSERT_EQ (sendWithLatency->getPluginInstance (0)->getLatencySamples(), 220);
    // What SYNCROOM receives is made audible in the master, so that one
    // measurement holds both: the send plug-in passes its input on.
    ASSERT_NE (engine->bridgeChannel, nullptr);
    engine->bridgeChannel->strip->mute.store (false);

    OutputRecorder recorder (48000 * 60);
    device->startRealTime (sinesInto (recorder));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > 20; }));
    recorder.recording = true;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return recorder.frames.load() > (size_t) (4 * period); }));

    struct Edit
    {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits {
        // On a silent channel: the graph changes around the measured paths.
        { "insert on another channel", [&] { EXPECT_TRUE (edited->addPlugin (gain, error)) << error; } },
        { "insert with latency on another channel", [&] { EXPECT_TRUE (edited->addPlugin (latency, error)) << error; } },
        { "bypass on another channel", [&] { edited->setPluginBypassed (0, true); } },
        { "bypass off on another channel", [&] { edited->setPluginBypassed (0, false); } },
        { "bypass with latency on another channel", [&] { edited->setPluginBypassed (1, true); } },
        { "reorder on another channel", [&] { edited->movePlugin (1, 0); } },
        { "bypass with latency off on another channel", [&] { edited->setPluginBypassed (0, false); } },
        { "remove with latency on another channel", [&] { edited->removePlugin (0); } },
        { "remove on another channel", [&] { edited->removePlugin (0); } },
        // On measured channels: the edited path changes without a gap. The
        // look-ahead is a pure delay and the gain is 1, so the sound stays the same.
        { "bypass of the look-ahead on a master channel", [&] { masterWithLatency->setPluginBypassed (0, true); } },
        { "bypass off of the look-ahead on a master channel", [&] { masterWithLatency->setPluginBypassed (0, false); } },
        { "bypass of the look-ahead on a sent channel", [&] { sendWithLatency->setPluginBypassed (0, true); } },
        { "bypass off of the look-ahead on a sent channel", [&] { sendWithLatency->setPluginBypassed (0, false); } },
        { "insert without latency on a master channel", [&] { EXPECT_TRUE (masterWithLatency->addPlugin (gain, error)) << error; } },
        { "reorder on a master channel", [&] { masterWithLatency->movePlugin (1, 0); } },
        { "bypass of the look-ahead behind another plug-in", [&] { masterWithLatency->setPluginBypassed (1, true); } },
        { "bypass off behind another plug-in", [&] { masterWithLatency->setPluginBypassed (1, false); } },
        { "remove without latency on a master channel", [&] { masterWithLatency->removePlugin (0); } },
    };

    std::vector<std::pair<size_t, const char*>> editFrames;
    for (auto& edit : edits)
    {
        // A few periods between edits, so that each one's effect stands alone.
        const auto before = recorder.frames.load();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return recorder.frames.load() > before + (size_t) (3 * period); }));
        editFrames.emplace_back (recorder.frames.load(), edit.what);
        edit.apply();
    }
    const auto measured = finishAndMeasure (recorder, *device, 4);
    EXPECT_GT (measured.loudest, 0.02f) << "the measured paths did not reach the output";

    std::string near = "before the first edit";
    for (auto& e : editFrames)
        if (e.first <= measured.firstBroken)
            near = e.second;
    EXPECT_EQ (measured.broken, 0) << "samples of the output that left the expected signal; the first at frame "
                                   << measured.firstBroken << ", after: " << near;
}

namespace
{
    // A silent node that, once armed, holds the audio thread in the middle of
    // its next block, so that an edit lands while that block renders.
    class BlockHolder final : public NeutralProcessor
    {
    public:
        BlockHolder() : NeutralProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)) {}

        const juce::String getName() const override { return "Block Holder"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            buffer.clear();
            if (armed.exchange (false))
            {
                holding = true;
                juce::Thread::sleep (60);
                holding = false;
            }
        }

        std::atomic<bool> armed { false }, holding { false };
    };
}

// The bypass of a plug-in with latency arrives while a block is rendering
// with the chain that still holds the plug-in: that block must not hear it
// bypassed in place.
TEST_F (ChainEdits, ABypassDuringARenderingBlockLeavesNoGlitch)
{
    auto* device = useFakeDevice ("Fake 4x2");
    ASSERT_NE (device, nullptr);
    buildBridgeChannels (*engine);
    const auto latency = knowFixture (*engine, "Test Latency");
    juce::String error;

    // A new input goes to SYNCROOM; what SYNCROOM receives is made audible
    // in the master (the send plug-in passes its input on), and nothing else
    // is heard.
    for (auto* c : engine->channels)
        c->setMute (true);
    auto* channel = engine->addAudioInputChannel();
    channel->inputCh = 1;
    ASSERT_TRUE (channel->send);
    ASSERT_TRUE (channel->addPlugin (latency, error)) << error;
    engine->rebuildConnections();
    ASSERT_NE (engine->bridgeChannel, nullptr);
    engine->bridgeChannel->setMute (false);
    engine->bridgeChannel->strip->mute.store (false);

    OutputRecorder recorder (48000 * 10);
    device->startRealTime (sinesInto (recorder));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > 20; }));
    // The holder feeds silence into the look-ahead, so that it renders just
    // before it in every block; wired once the device runs, as its start
    // wires the graph anew.
    auto holderOwned = std::make_unique<BlockHolder>();
    auto* holder = holderOwned.get();
    auto holderNode = engine->graph.addNode (std::move (holderOwned));
    ASSERT_NE (holderNode, nullptr);
    ASSERT_TRUE (engine->graph.addConnection ({ { holderNode->nodeID, 0 }, { channel->pluginNodes[0], 0 } }));

    recorder.recording = true;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return recorder.frames.load() > (size_t) (4 * period); }));

    holder->armed = true;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return holder->holding.load(); }));
    channel->setPluginBypassed (0, true);

    const auto measured = finishAndMeasure (recorder, *device, 6);
    EXPECT_GT (measured.loudest, 0.02f) << "the channel did not reach the output";
    EXPECT_EQ (measured.broken, 0) << "samples of the output that left the expected signal; the first at frame "
                                   << measured.firstBroken;
    EXPECT_TRUE (channel->getPluginInstance (0) != nullptr && channel->isPluginBypassed (0));
}

// (JACK is a device type of the Linux build only.)
#if JUCE_JACK
// The same on a real JACK device, measured where SYNCROOM takes the session:
// the multi-output pairs carry constants, all sent to SYNCROOM, one member
// through a look-ahead; edits of another channel must never leave a gap in
// what the send plug-in receives.
TEST_F (ChainEdits, EditsOfOneChainNeverLeaveAGapInTheSendOnJack)
{
    const auto name = jackDeviceName();
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server");

    engine.reset();
    ASSERT_TRUE (writeJackSession (name));
    engine = std::make_unique<AudioEngine>();
    ASSERT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    buildBridgeChannels (*engine, 4);
    const auto latency = knowFixture (*engine, "Test Latency");
    const auto gain = knowFixture (*engine, "Test Gain");
    juce::String error;

    // Only the multi-output pairs reach the send plug-in; the device's own
    // input (whatever the server's capture carries) stays away from it.
    for (auto* c : engine->channels)
    {
        if (c->isBridgeSend)
            continue;
        c->send = ! c->usesDeviceInput;
        if (c->usesDeviceInput)
            c->setMute (true);
    }
    auto* member = findChannel (*engine, juce::String::fromUTF8 ("メンバー 1"));
    ASSERT_NE (member, nullptr);
    ASSERT_TRUE (member->addPlugin (latency, error)) << error;
    auto* edited = engine->addMidiInstrumentChannel();
    engine->rebuildConnections();

    auto* send = engine->bridgeChannel->getPluginInstance (0);
    ASSERT_NE (send, nullptr);
    auto probe = [&] (const char* attribute)
    {
        auto xml = testsupport::readFixtureProbe (*send);
        return xml != nullptr ? xml->getDoubleAttribute (attribute) : -1.0;
    };
    // The sum of the constants settles once the look-ahead has filled.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return probe ("frames") > 48000.0; }, 10000))
        << "the JACK device does not run the graph";
    const double expected = probe ("lastL");
    ASSERT_GT (expected, 0.01);
    testsupport::resetFixtureProbe (*send);

    const std::vector<std::function<void()>> edits {
        [&] { EXPECT_TRUE (edited->addPlugin (gain, error)) << error; },
        [&] { EXPECT_TRUE (edited->addPlugin (latency, error)) << error; },
        [&] { edited->setPluginBypassed (1, true); },
        [&] { edited->movePlugin (1, 0); },
        [&] { edited->setPluginBypassed (0, false); },
        [&] { member->setPluginBypassed (0, true); },
        [&] { member->setPluginBypassed (0, false); },
        [&] { edited->removePlugin (0); },
        [&] { edited->removePlugin (0); },
    };
    for (auto& edit : edits)
    {
        const double before = probe ("frames");
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return probe ("frames") > before + 2048.0; }, 5000));
        edit();
    }
    const double afterEdits = probe ("frames");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return probe ("frames") > afterEdits + 4096.0; }, 5000));

    EXPECT_NEAR (probe ("lowL"), expected, 1.0e-4) << "a gap in what reached SYNCROOM";
    EXPECT_NEAR (probe ("peakL"), expected, 1.0e-4) << "a step in what reached SYNCROOM";
}
#endif
