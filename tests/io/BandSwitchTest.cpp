// Loading a band while the audio device calls back from a thread of its own: a
// band that cannot be built in full leaves the live session exactly as it was
// and playing; one that can crosses over without a step or a gap; and a take
// that records or plays ends with readable, aligned files and a note of where
// they are.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/FixtureProbe.h"
#include "tests/support/SpawnedProcess.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace enginetest;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // How long a band switch may take to fade one line-up into the other.
    constexpr double switchRampSeconds = 0.010;

    // Every sample of device output 0 from the moment it is armed, into a
    // buffer made beforehand (the device thread never allocates here).
    class OutputCapture
    {
    public:
        explicit OutputCapture (size_t capacity) : samples (capacity, 0.0f) {}

        void arm() { armed.store (true); }
        void disarm() { armed.store (false); }

        void take (const std::vector<std::vector<float>>& out)
        {
            if (! out.empty())
                take (out[0].data(), out[0].size());
        }

        void take (const float* block, size_t length)
        {
            if (! armed.load() || block == nullptr)
                return;
            auto n = count.load (std::memory_order_relaxed);
            for (size_t i = 0; i < length && n < samples.size(); ++i)
                samples[n++] = block[i];
            count.store (n, std::memory_order_release);
        }

        std::vector<float> captured() const
        {
            return { samples.begin(), samples.begin() + (std::ptrdiff_t) count.load (std::memory_order_acquire) };
        }

    private:
        std::vector<float> samples;
        std::atomic<size_t> count { 0 };
        std::atomic<bool> armed { false };
    };

    struct Shape
    {
        float largestStep = 0.0f;    // between neighbouring samples
        size_t longestDip = 0;       // samples in a row below the floor
    };

    Shape shapeOf (const std::vector<float>& s, float floor)
    {
        Shape shape;
        size_t run = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (i > 0)
                shape.largestStep = std::max (shape.largestStep, std::abs (s[i] - s[i - 1]));
            run = std::abs (s[i]) < floor ? run + 1 : 0;
            shape.longestDip = std::max (shape.longestDip, run);
        }
        return shape;
    }

    // Everything that makes up the live session: the channel records, their
    // plug-in instances and the graph's connections.
    struct LiveState
    {
        juce::Array<MixerChannel*> channels;
        juce::StringArray names;
        juce::Array<juce::AudioPluginInstance*> plugins;
        std::set<std::string> wiring;
        bool operator== (const LiveState& o) const
        {
            return channels == o.channels && names == o.names && plugins == o.plugins && wiring == o.wiring;
        }
    };

    LiveState liveState (AudioEngine& engine)
    {
        LiveState s;
        for (auto* c : engine.channels)
        {
            s.channels.add (c);
            s.names.add (c->name);
            for (int i = 0; i < c->pluginNodes.size(); ++i)
                s.plugins.add (c->getPluginInstance (i));
        }
        s.wiring = connections (engine);
        return s;
    }
}

class BandSwitch : public EngineTest
{
public:
    struct StopsAtEnd
    {
        FakeAudioDevice* device;
        ~StopsAtEnd() { device->stopRealTime(); }
    };

protected:
    static constexpr float liveLevel = 0.25f;

    // "Live" (input 1, DC 0.25) and "Effect" (input 1 through Test Gain) feed
    // the master, "入力 1" (silent input 0) the send plug-in; the channels of the
    // multi-output plug-in are muted, so device output 0 carries the two.
    FakeAudioDevice* setUpSession()
    {
        auto* device = useFakeDevice ("Fake 2x2");
        buildBridgeChannels (*engine, 4);
        auto* live = engine->addAudioInputChannel();
        live->name = "Live";
        live->inputCh = 1;
        live->send = false;
        auto* effect = engine->addAudioInputChannel();
        effect->name = "Effect";
        effect->inputCh = 1;
        effect->send = false;
        juce::String error;
        EXPECT_TRUE (effect->addPlugin (knowFixture (*engine, "Test Gain"), error)) << error;
        for (auto* c : engine->channels)
            if (! c->usesDeviceInput)
                c->setMute (true);
        engine->rebuildConnections();
        engine->stopTimer();
        return device;
    }

    void startAudio (FakeAudioDevice& device, OutputCapture* capture = nullptr)
    {
        FakeAudioDevice::RealTimeHooks hooks;
        hooks.inputs = [] (juce::int64, std::vector<std::vector<float>>& in)
        {
            std::fill (in[1].begin(), in[1].end(), liveLevel);
        };
        hooks.outputs = [capture] (juce::int64, const std::vector<std::vector<float>>& out)
        {
            if (capture != nullptr)
                capture->take (out);
        };
        device.startRealTime (hooks);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device.getRealTimeBlocks() > 10; }));
    }

    juce::File saveBand (const juce::String& name)
    {
        auto band = getBandsFolder().getChildFile (name);
        band.getParentDirectory().createDirectory();
        EXPECT_TRUE (engine->saveBandFile (band));
        return band;
    }
};

//==============================================================================
TEST_F (BandSwitch, ABandThatCannotBeBuiltLeavesTheLiveSessionPlaying)
{
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);

    // A copy of Test Gain that the scan knew and that is gone by the load, as a
    // failing disk or an update in progress leaves it.
    auto copy = testsupport::profileRoot().getChildFile ("vanishing/Test Gain.vst3");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (testsupport::fixturePlugin ("Test Gain").copyDirectoryTo (copy));
    juce::OwnedArray<juce::PluginDescription> found;
    engine->knownPlugins.scanAndAddFile (testsupport::vst3Module (copy).getFullPathName(), false, found,
                                         *engine->formatManager.getFormat (0));
    ASSERT_EQ (found.size(), 1);

    // The band: the live line-up with a second effect channel whose plug-in is
    // that copy, half-way through the band's channels.
    auto* later = engine->addAudioInputChannel();
    later->name = "Later";
    juce::String error;
    ASSERT_TRUE (later->addPlugin (*found[0], error)) << error;
    auto* after = engine->addAudioInputChannel();
    after->name = "After";
    const auto band = saveBand ("line-up.band");
    engine->removeChannel (engine->channels.indexOf (after));
    engine->removeChannel (engine->channels.indexOf (later));
    engine->stopTimer();

    const auto knownTypes = engine->knownPlugins.getTypes();
    auto withGone = [&] (const char* nameContains)
    {
        engine->knownPlugins.clear();
        for (auto t : knownTypes)
        {
            if (t.name.containsIgnoreCase (nameContains))
                t.fileOrIdentifier = testsupport::profileRoot().getChildFile ("gone.vst3").getFullPathName();
            engine->knownPlugins.addType (t);
        }
    };

    struct Case
    {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* reasonMentions;
    };
    const Case cases[] = {
        { "the multi-output bridge vanished",
          [&] { withGone ("multiout"); }, [&] { withGone ("no such plug-in"); }, "マルチアウト" },
        { "the send bridge vanished",
          [&] { withGone ("send"); }, [&] { withGone ("no such plug-in"); }, "送信" },
#if ! JUCE_WINDOWS
        // Windows keeps the file of a loaded plug-in (the live "Effect" uses it)
        // from being removed, so there it cannot vanish while the session runs.
        { "a plug-in of the band vanished",
          [&] { copy.getParentDirectory().deleteRecursively(); },
          [&] { testsupport::fixturePlugin ("Test Gain").copyDirectoryTo (copy); }, "Test Gain" },
#endif
    };

    OutputCapture capture (48000 * 60);
    // The device's thread writes into `capture` until it stops, however the test ends.
    const StopsAtEnd stopAudio { device };
    startAudio (*device, &capture);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = liveState (*engine);
        auto* send = engine->bridgeChannel->getPluginInstance (0);
        ASSERT_NE (send, nullptr);
        testsupport::resetFixtureProbe (*send);

        c.breakIt();
        capture.arm();
        juce::String status;
        EXPECT_FALSE (engine->loadBandFile (band, status));
        const auto blocksAtLoad = device->getRealTimeBlocks();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > blocksAtLoad + 8; }));
        capture.disarm();
        c.mendIt();

        // Told in Japanese; the framework's English only in parentheses.
        EXPECT_TRUE (status.startsWith (utf8 ("バンドを読み込めませんでした"))) << status;
        EXPECT_TRUE (status.contains (utf8 (c.reasonMentions))) << status;
        EXPECT_FALSE (status.contains ("multiout")) << status;
        const auto withoutAsides = status.replace (utf8 ("（"), "(").replace (utf8 ("）"), ")");
        EXPECT_FALSE (withoutAsides.upToFirstOccurrenceOf ("(", false, false).containsIgnoreCase ("No compatible"))
            << status;

        // The same records, the same plug-in instances, the same wiring.
        const bool unchanged = liveState (*engine) == before;
        EXPECT_TRUE (unchanged) << liveState (*engine).names.joinIntoString ("|");
        EXPECT_EQ (findChannel (*engine, "Later"), nullptr);
        EXPECT_FALSE (engine->isTimerRunning()) << "nothing to save";

        // The audio never stopped: the master carried "Live" and "Effect" at
        // every sample, and the send plug-in kept receiving.
        const auto shape = shapeOf (capture.captured(), 0.5f * liveLevel);
        EXPECT_EQ (shape.longestDip, 0u) << "samples in a row in which the master dropped";
        EXPECT_LT (shape.largestStep, 1.0e-4f);
        if (unchanged)   // else the send plug-in went with its channel
            EXPECT_GT (testsupport::readFixtureProbe (*send)->getStringAttribute ("frames").getLargeIntValue(), 0);
    }

    // Nothing of the failed builds is left behind: once the files are back,
    // the band loads.
    juce::String status;
    EXPECT_TRUE (engine->loadBandFile (band, status)) << status;
    EXPECT_NE (findChannel (*engine, "Later"), nullptr);
    device->stopRealTime();
}

//==============================================================================
TEST_F (BandSwitch, ABandSwitchFadesOverAFewMillisecondsWithoutAGap)
{
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);

    // Two line-ups that sound different on the master: the second one has
    // "Live" at half gain and "Effect" muted.
    const auto first = saveBand ("first.band");
    findChannel (*engine, "Live")->strip->gain.store (0.5f);
    findChannel (*engine, "Effect")->setMute (true);
    const auto second = saveBand ("second.band");
    findChannel (*engine, "Live")->strip->gain.store (1.0f);
    findChannel (*engine, "Effect")->setMute (false);

    OutputCapture capture (48000 * 60);
    // The device's thread writes into `capture` until it stops, however the test ends.
    const StopsAtEnd stopAudio { device };
    startAudio (*device, &capture);

    // The second line-up's level, left output: "Live" at half gain, through its
    // strip's and the master's centre pan (each cos 45 degrees).
    const float secondLevel = 0.5f * liveLevel * 0.5f;
    const float ramp = (float) (switchRampSeconds * 48000.0);

    for (auto* band : { &second, &first, &second })
    {
        SCOPED_TRACE (band->getFileName());
        capture.arm();
        const auto armedAt = device->getRealTimeBlocks();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > armedAt + 4; }));
        juce::String status;
        ASSERT_TRUE (engine->loadBandFile (*band, status)) << status;
        const auto loadedAt = device->getRealTimeBlocks();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > loadedAt + 8; }));
        capture.disarm();
    }
    device->stopRealTime();

    // Each switch moves between the two levels by at most a ramp's share per
    // sample (with room for the strips' own per-block gain ramps), and the
    // master never falls below the quieter line-up for longer than the ramp.
    const auto samples = capture.captured();
    ASSERT_GT (samples.size(), 3u * 12u * 256u);
    const auto [lowest, highest] = std::minmax_element (samples.begin(), samples.end());
    ASSERT_GT (*highest - *lowest, 0.05f) << "the two line-ups sound alike";
    const auto shape = shapeOf (samples, 0.5f * secondLevel);
    EXPECT_LT (shape.largestStep, 4.0f * (*highest - *lowest) / ramp) << "a step: heard as a click";
    EXPECT_LE (shape.longestDip, (size_t) ramp) << "a gap longer than the ramp";
    EXPECT_NEAR (samples.back(), secondLevel, 1.0e-4f);
}

//==============================================================================
TEST_F (BandSwitch, ABandLoadEndsARunningTakeWithItsFilesAlignedAndSaysWhereTheyAre)
{
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);
    const auto band = saveBand ("line-up.band");
    startAudio (*device);

    // A take to play back: what the first case records.
    juce::File recorded;
    struct Case { const char* what; bool record; };
    for (const Case c : { Case { "recording", true }, Case { "playing", false } })
    {
        SCOPED_TRACE (c.what);
        if (c.record)
        {
            ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
            recorded = engine->currentTakeFolder;
        }
        else
        {
            ASSERT_TRUE (engine->startPlayback (recorded)) << engine->transportStatus;
        }
        testsupport::pumpFor (300);

        juce::String status;
        ASSERT_TRUE (engine->loadBandFile (band, status)) << status;
        EXPECT_FALSE (engine->recording);
        EXPECT_FALSE (engine->playing);

        // Where the take is kept, in the status and in the engine's note for the
        // notice.
        EXPECT_TRUE (status.contains (recorded.getFullPathName())) << status;
        EXPECT_TRUE (engine->transportStatus.contains (recorded.getFullPathName())) << engine->transportStatus;
        EXPECT_TRUE (engine->transportStatus.contains (utf8 (c.record ? "録音" : "再生"))) << engine->transportStatus;
    }

    // Every track of the take is complete and as long as the others.
    device->stopRealTime();
    const auto files = recorded.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_GE (files.size(), 3);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::int64 length = -1;
    for (auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        ASSERT_NE (reader, nullptr);
        EXPECT_GT (reader->lengthInSamples, 48000 / 10);
        if (length < 0)
            length = reader->lengthInSamples;
        EXPECT_EQ (reader->lengthInSamples, length);
    }
}

//==============================================================================
// The same on a JACK server of the test's own (its dummy driver's clock drives
// the graph), heard by a second JACK client that the engine's outputs feed.
#if JUCE_JACK
TEST_F (BandSwitch, OnAJackDeviceTheSwitchFadesWithoutAGap)
{
    testsupport::useJackServer();
    const char* runServer = std::getenv ("JACK_DEFAULT_SERVER");
    const auto server = juce::String (runServer != nullptr ? runServer : "default") + "-band";
    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    auto removeServerLeftovers = [&] { removeJackLeftovers (server); };
    auto jackDevice = [] { return firstJackDevice(); };

    removeServerLeftovers();
    testsupport::SpawnedProcess jackd;
    // However the test ends: the engine leaves the server first, then the
    // server goes with what it left behind.
    struct Cleanup
    {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup { [&]
    {
        engine.reset();
        if (jackd.isRunning())
        {
            jackd.kill();
            jackd.waitForProcessToFinish (5000);
        }
        removeServerLeftovers();
        ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
    } };
    juce::String name;
    if (jackd.start (juce::StringArray { "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256" }, 0))
        testsupport::pumpUntil ([&] { name = jackDevice(); return name.isNotEmpty() || ! jackd.isRunning(); }, 30000);
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server could be started");

    engine.reset();
    ASSERT_TRUE (writeJackSession (name));
    engine = std::make_unique<AudioEngine>();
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

    // The listener: the only other client of this server, its inputs fed by the
    // engine's outputs (the engine's client is the first of the framework's name).
    OutputCapture capture (48000 * 60);
    struct Listener final : juce::AudioIODeviceCallback
    {
        explicit Listener (OutputCapture& c) : capture (c) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            if (numInputs > 0)
                capture.take (inputs[0], (size_t) numSamples);
            blocks.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        OutputCapture& capture;
        std::atomic<int> blocks { 0 };
    } listener (capture);
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    jack->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> ears (jack->createDevice (name, "JUCEJack"));
    ASSERT_NE (ears, nullptr);
    juce::BigInteger stereo;
    stereo.setRange (0, 2, true);
    ASSERT_EQ (ears->open (stereo, {}, 48000.0, 256), juce::String());
    ears->start (&listener);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > 20; }, 30000)) << "the listener hears nothing";

    // A period that the dummy driver drops on a loaded machine (an xrun of the
    // engine's client or of the listener) splices the recording 256 samples
    // further on, which reads as a step that no one made: such a round is
    // measured again, a few times at most.
    auto xruns = [&]
    {
        auto* device = engine->deviceManager.getCurrentAudioDevice();
        return ears->getXRunCount() + (device != nullptr ? device->getXRunCount() : 0);
    };
    std::vector<float> samples;
    for (int round = 0; round < 4; ++round)
    {
        const auto from = capture.captured().size();
        const int xrunsBefore = xruns();
        for (auto* band : { &monitorOnly, &both, &monitorOnly })
        {
            SCOPED_TRACE (band->getFileName());
            capture.arm();
            const int armedAt = listener.blocks.load();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > armedAt + 4; }, 30000));
            juce::String status;
            ASSERT_TRUE (engine->loadBandFile (*band, status)) << status;
            const int loadedAt = listener.blocks.load();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.blocks.load() > loadedAt + 8; }, 30000));
            capture.disarm();
        }
        const auto all = capture.captured();
        samples.assign (all.begin() + (std::ptrdiff_t) from, all.end());
        if (xruns() == xrunsBefore)
            break;
    }
    ears->stop();
    ears->close();

    ASSERT_GT (samples.size(), 3u * 12u * 256u);
    const auto [lowest, highest] = std::minmax_element (samples.begin(), samples.end());
    ASSERT_GT (*highest - *lowest, 0.01f) << "the two line-ups sound alike";
    const float ramp = (float) (switchRampSeconds * 48000.0);
    const float monitorLevel = 0.01f * 0.5f;
    const auto shape = shapeOf (samples, 0.5f * monitorLevel);
    EXPECT_LT (shape.largestStep, 4.0f * (*highest - *lowest) / ramp) << "a step: heard as a click";
    EXPECT_LE (shape.longestDip, (size_t) ramp) << "a gap longer than the ramp";
}
#endif
