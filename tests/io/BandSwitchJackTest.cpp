// Band switches on a JACK server of the test's own (its dummy driver's clock
// drives the graph), heard by other clients of that server: a listener that the
// engine's outputs feed and, where a test needs input, a source that feeds the
// engine's inputs.
#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/AudioRecording.h"
#include "tests/io/FakeStreamDeviceType.h"
#include "tests/support/FixtureProbe.h"
#include "tests/support/SpawnedProcess.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#if JUCE_JACK
using namespace enginetest;
using namespace recording;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // How long a band switch may take to fade one line-up into the other.
    constexpr double switchRampSeconds = 0.010;
    constexpr int period = 256;

    // A client of the test's server besides the engine. Its device goes before
    // the type that made it, which the device calls back.
    struct JackClient final : juce::AudioIODeviceCallback
    {
        // Fills one block of the outputs; hears one block of the inputs (the
        // client's own thread).
        std::function<void (float* const* outputs, int numOutputs, int numSamples)> play;
        std::function<void (const float* const* inputs, int numInputs, int numSamples)> hear;
        std::atomic<int> blocks { 0 };
        std::unique_ptr<juce::AudioIODeviceType> type;
        std::unique_ptr<juce::AudioIODevice> device;

        ~JackClient() override { close(); }

        // Inputs from the ports of the client `inputsFrom`, outputs to those of
        // `outputsTo`; true once it runs. The framework's device type lists no
        // client of its own name (the engine's), so at least one side has to
        // name another client, even when none of its channels is opened.
        bool open (const juce::String& outputsTo, const juce::String& inputsFrom, int ins, int outs)
        {
            type.reset (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            if (type == nullptr)
                return false;
            type->scanForDevices();
            device.reset (type->createDevice (outputsTo, inputsFrom));
            if (device == nullptr)
                return false;
            juce::BigInteger in, out;
            in.setRange (0, ins, true);
            out.setRange (0, outs, true);
            if (device->open (in, out, 48000.0, period).isNotEmpty())
                return false;
            device->start (this);
            return testsupport::pumpUntil ([this] { return blocks.load() > 20; }, 30000);
        }

        void close()
        {
            if (device != nullptr)
            {
                device->stop();
                device->close();
            }
            device = nullptr;
            type = nullptr;
        }

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            if (play)
                play (outputs, numOutputs, numSamples);
            else
                for (int ch = 0; ch < numOutputs; ++ch)
                    juce::FloatVectorOperations::clear (outputs[ch], numSamples);
            if (hear)
                hear (inputs, numInputs, numSamples);
            blocks.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // Threads that keep every processor busy while they live, as other builds
    // and programs on the player's computer do.
    struct BusyProcessors
    {
        BusyProcessors()
        {
            for (int i = 0; i < juce::SystemStats::getNumCpus(); ++i)
                threads.emplace_back ([this]
                {
                    volatile double x = 1.0;
                    while (running.load (std::memory_order_relaxed))
                        x = x * 1.0000001 + 1.0e-9;
                });
        }
        ~BusyProcessors()
        {
            running = false;
            for (auto& t : threads)
                t.join();
        }
        std::atomic<bool> running { true };
        std::vector<std::thread> threads;
    };
}

class BandSwitchOnJack : public EngineTest
{
protected:
    // Starts the server and an engine whose kept session opens it; false when
    // no server starts here.
    //
    // The server runs synchronously: each period waits until every client has
    // rendered it (for up to the timeout, which only a client stuck for seconds
    // reaches). Without that, a client that a busy machine holds up past its
    // period is played on without its block, and what the other clients hear is
    // spliced one period further on: a step or a gap that the program never
    // made. On a loaded machine that happens in most stretches of a few dozen
    // periods, so no recording of a switch could be trusted.
    bool startServerWithEngine()
    {
        testsupport::useJackServer();
        const char* runServer = std::getenv ("JACK_DEFAULT_SERVER");
        server = juce::String (runServer != nullptr ? runServer : "default") + "-band";
        ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
        removeJackLeftovers (server);
        if (jackd.start (juce::StringArray { "jackd", "--no-realtime", "--sync", "--timeout", "10000", "-n", server, "-d", "dummy",
                                             "-r", "48000", "-p", juce::String (period) }, 0))
            testsupport::pumpUntil ([&] { deviceName = firstJackDevice(); return deviceName.isNotEmpty() || ! jackd.isRunning(); },
                                    30000);
        if (deviceName.isEmpty())
            return false;

        engine.reset();
        EXPECT_TRUE (writeJackSession (deviceName));
        engine = std::make_unique<AudioEngine>();
        return true;
    }

    // The engine leaves the server first, then the server goes with what it
    // left behind.
    void TearDown() override
    {
        engine.reset();
        if (jackd.isRunning())
        {
            jackd.kill();
            jackd.waitForProcessToFinish (5000);
        }
        if (server.isNotEmpty())
            removeJackLeftovers (server);
        ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
        EngineTest::TearDown();
    }

    juce::File saveBand (const juce::String& name)
    {
        auto band = getBandsFolder().getChildFile (name);
        band.getParentDirectory().createDirectory();
        EXPECT_TRUE (engine->saveBandFile (band));
        return band;
    }

    // The engine's client is the first of the framework's name on the server.
    static constexpr const char* engineClient = "JUCEJack";

    testsupport::SpawnedProcess jackd;
    juce::String server, deviceName;
};

//==============================================================================
TEST_F (BandSwitchOnJack, NoBlockOfTheInputsReachesTheOutputsTheSendOrTheStream)
{
    if (! startServerWithEngine())
        SKIP_WITHOUT_SERVICE ("no JACK server could be started");
    ASSERT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");

    // "入力 1" (input 1, through a plug-in) goes to the send plug-in only; the
    // monitor and member 1 (constants of the multi-output plug-in) make the local
    // mix. Input 2 feeds no channel.
    buildBridgeChannels (*engine, 3);
    auto* input1 = findChannel (*engine, utf8 ("入力 1"));
    ASSERT_NE (input1, nullptr);
    juce::String error;
    ASSERT_TRUE (input1->addPlugin (knowFixture (*engine, "Test Gain"), error)) << error;
    for (auto* c : engine->channels)
        c->setMute (c->kind == (int) MixerChannel::Kind::linkedRoom);
    auto* member = findChannel (*engine, utf8 ("メンバー 1"));
    ASSERT_NE (member, nullptr);
    const auto both = saveBand ("both.band");
    member->setMute (true);
    const auto monitorOnly = saveBand ("monitor.band");
    member->setMute (false);
    engine->stopTimer();

    // The stream output on a cable that plays at the pace of its rate.
    constexpr size_t capacity = 48000 * 90;
    StereoRecording streamed (capacity);
    FakeStreamDeviceType::Options cable;
    cable.names = { "Cable" };
    cable.runThread = true;
    cable.paced = true;
    cable.onBlock = [&streamed] (const juce::AudioBuffer<float>& b)
    {
        streamed.take (b.getReadPointer (0), b.getReadPointer (juce::jmin (1, b.getNumChannels() - 1)),
                       (size_t) b.getNumSamples());
    };
    engine->streamOutput.deviceManager.addAudioDeviceType (std::make_unique<FakeStreamDeviceType> (streamTypes.shared, cable));
    ASSERT_TRUE (engine->streamOutput.open ("Cable", engine->getSampleRate()));
    struct ClosesStream
    {
        StreamOutput& output;
        ~ClosesStream() { output.close(); }
    } closesStream { engine->streamOutput };

    // The source: noise on input 1, a 480 Hz sine on input 2, as sent.
    StereoRecording sent (capacity), heard (capacity);
    JackClient source;
    juce::Random noise (23);
    juce::int64 frame = 0;
    source.play = [&] (float* const* outputs, int numOutputs, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i, ++frame)
        {
            outputs[0][i] = noise.nextFloat() - 0.5f;
            if (numOutputs > 1)
                outputs[1][i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (double) (frame % 100) / 100.0);
        }
        sent.take (outputs[0], numOutputs > 1 ? outputs[1] : nullptr, (size_t) numSamples);
    };
    JackClient listener;
    listener.hear = [&heard] (const float* const* inputs, int numInputs, int numSamples)
    {
        if (numInputs > 0)
            heard.take (inputs[0], numInputs > 1 ? inputs[1] : nullptr, (size_t) numSamples);
    };
    ASSERT_TRUE (listener.open (deviceName, engineClient, 2, 0)) << "the listener hears nothing";
    ASSERT_TRUE (source.open (engineClient, deviceName, 0, 2)) << "the source does not run";

    // Switches, each a few periods after the last, while the processors are busy.
    float largestSideDifference = 0.0f, largestSendPeak = 0.0f;
    juce::int64 sendFrames = 0;
    auto readSend = [&]
    {
        if (engine->bridgeChannel == nullptr)
            return;
        if (auto* send = engine->bridgeChannel->getPluginInstance (0))
            if (auto probe = testsupport::readFixtureProbe (*send))
            {
                largestSideDifference = juce::jmax (largestSideDifference, (float) probe->getDoubleAttribute ("sideDifference"));
                largestSendPeak = juce::jmax (largestSendPeak, (float) probe->getDoubleAttribute ("peakL"));
                sendFrames += probe->getStringAttribute ("frames").getLargeIntValue();
            }
    };
    {
        const BusyProcessors busy;
        for (int s = 0; s < 24; ++s)
        {
            readSend();
            juce::String status;
            ASSERT_TRUE (engine->loadBandFile (s % 2 == 0 ? monitorOnly : both, status)) << status;
            const int loadedAt = listener.blocks.load();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > loadedAt + 2 + s % 7; }, 30000));
        }
        readSend();
    }
    const int end = listener.blocks.load();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > end + 8; }, 30000));
    listener.close();
    source.close();
    engine->streamOutput.close();

    ASSERT_GT (heard.size(), (size_t) (24 * 4 * period));
    ASSERT_GT (streamed.size(), (size_t) (4 * period)) << "the stream output played nothing";
    ASSERT_GT (sendFrames, 0) << "the send plug-in received nothing";
    // Input 1's noise (up to 0.5) reaches the engine: without it no block below
    // could be found, whatever the engine did.
    ASSERT_GT (largestSendPeak, 0.25f) << "the source's input 1 never reached the engine";

    // A block of the device outputs that is the inputs, sample for sample,
    // wherever in the recording it falls. Input 1's noise is in no mix and never
    // repeats: a block of it on output 1 can only be the raw input.
    EXPECT_EQ (stretchesOf (sent.left, sent.size(), heard.left, heard.size(), period), 0) << "blocks of input 1 on output 1";
    // The stream's blocks do not line up with the device's: any stretch of input 1.
    EXPECT_EQ (stretchesOf (sent.left, sent.size(), streamed.left, streamed.size(), 32), 0)
        << "stretches of input 1 on the stream output";
    // The send plug-in gets "入力 1" alone, the same on both sides.
    EXPECT_LT (largestSideDifference, 1.0e-3f) << "the send plug-in received something other than input 1";
}

//==============================================================================
// Each switch is measured on its own, in what the listener heard of it. On the
// synchronous server every period the listener hears is the one the engine
// rendered, however late, so the recording is whole even on a loaded machine
// (where the dummy driver reports an xrun in most stretches of a few dozen
// periods: its clock runs on while the clients wait for the processor).
TEST_F (BandSwitchOnJack, TheSwitchFadesWithoutAGap)
{
    if (! startServerWithEngine())
        SKIP_WITHOUT_SERVICE ("no JACK server could be started");
    ASSERT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");

    // The monitor (0.01 left) and member 1 (0.03 left) reach the master; the rest is muted.
    buildBridgeChannels (*engine, 3);
    for (auto* c : engine->channels)
        c->setMute (c->kind != (int) MixerChannel::Kind::monitor && c->kind != (int) MixerChannel::Kind::member);
    auto* member = findChannel (*engine, utf8 ("メンバー 1"));
    ASSERT_NE (member, nullptr);
    const auto both = saveBand ("both.band");
    member->setMute (true);
    const auto monitorOnly = saveBand ("monitor.band");
    member->setMute (false);
    engine->stopTimer();

    OutputCapture capture (48000 * 120);
    JackClient listener;
    listener.hear = [&capture] (const float* const* inputs, int numInputs, int numSamples)
    {
        if (numInputs > 0)
            capture.take (inputs[0], (size_t) numSamples);
    };
    ASSERT_TRUE (listener.open (deviceName, engineClient, 2, 0)) << "the listener hears nothing";

    // Left output, through the strips' and the master's centre pans (each cos 45 degrees).
    const float monitorLevel = 0.01f * 0.5f;
    const float bothLevel = (0.01f + 0.03f) * 0.5f;
    const float ramp = (float) (switchRampSeconds * 48000.0);
    const float allowedStep = 4.0f * (bothLevel - monitorLevel) / ramp;

    constexpr int switches = 6;
    float largestStep = 0.0f;
    size_t longestDip = 0;
    for (int s = 0; s < switches; ++s)
    {
        const bool toBoth = s % 2 == 0;
        SCOPED_TRACE (toBoth ? "to both" : "to the monitor only");
        const auto from = capture.size();
        capture.arm();
        const int armedAt = listener.blocks.load();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > armedAt + 4; }, 30000));
        juce::String status;
        ASSERT_TRUE (engine->loadBandFile (toBoth ? both : monitorOnly, status)) << status;
        const int loadedAt = listener.blocks.load();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > loadedAt + 8; }, 30000));
        capture.disarm();

        const auto all = capture.captured();
        const std::vector<float> samples (all.begin() + (std::ptrdiff_t) from, all.end());
        ASSERT_GT (samples.size(), 12u * period);
        // It ends on the new line-up's level.
        EXPECT_NEAR (samples.back(), toBoth ? bothLevel : monitorLevel, 1.0e-4f);
        const auto shape = shapeOf (samples, 0.5f * monitorLevel);
        largestStep = std::max (largestStep, shape.largestStep);
        longestDip = std::max (longestDip, shape.longestDip);
    }
    listener.close();

    EXPECT_LT (largestStep, allowedStep) << "a step: heard as a click";
    EXPECT_LE (longestDip, (size_t) ramp) << "a gap longer than the ramp";
}
#endif
