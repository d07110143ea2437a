// Loading a band while the audio device calls back from a thread of its own: a
// band that cannot be built in full leaves the live session exactly as it was
// and playing; one that can crosses over without a step or a gap; and a take
// that records or plays ends with readable, aligned files and a note of where
// they are.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/AudioRecording.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/FixtureProbe.h"

#include <cmath>
#include <filesystem>
#include <thread>

using namespace enginetest;
using recording::OutputCapture;
using recording::shapeOf;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // How long a band switch may take to fade one line-up into the other.
    constexpr double switchRampSeconds = 0.010;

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
// A device whose blocks come late while the band loads (a busy machine, or a
// virtual device that keeps every block however late): each block of the
// switch arrives only after the old line-up would have been given up on. No
// block is lost, so the output must still fade rather than step.
TEST_F (BandSwitch, ASwitchOnADeviceWhoseBlocksComeLateStillFades)
{
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);
    const auto first = saveBand ("first.band");
    findChannel (*engine, "Effect")->setMute (true);
    const auto second = saveBand ("second.band");
    findChannel (*engine, "Effect")->setMute (false);

    OutputCapture capture (48000 * 60);
    std::atomic<int> lateMs { 0 };
    FakeAudioDevice::RealTimeHooks hooks;
    hooks.inputs = [&lateMs] (juce::int64, std::vector<std::vector<float>>& in)
    {
        if (const int ms = lateMs.load(); ms > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        std::fill (in[1].begin(), in[1].end(), liveLevel);
    };
    hooks.outputs = [&capture] (juce::int64, const std::vector<std::vector<float>>& out) { capture.take (out); };
    const StopsAtEnd stopAudio { device };
    device->startRealTime (hooks);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > 10; }));

    // "Live" alone, then "Live" and "Effect" (each at the input's level), left
    // output through the strips' and the master's centre pans.
    const float liveOnly = liveLevel * 0.5f;
    const float ramp = (float) (switchRampSeconds * 48000.0);
    for (auto* band : { &second, &first })
    {
        SCOPED_TRACE (band->getFileName());
        capture.arm();
        const auto armedAt = device->getRealTimeBlocks();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > armedAt + 4; }));
        lateMs = 600;
        juce::String status;
        const bool loaded = engine->loadBandFile (*band, status);
        lateMs = 0;
        ASSERT_TRUE (loaded) << status;
        const auto loadedAt = device->getRealTimeBlocks();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > loadedAt + 8; }));
        capture.disarm();
    }
    device->stopRealTime();

    const auto samples = capture.captured();
    ASSERT_GT (samples.size(), 2u * 12u * 256u);
    const auto shape = shapeOf (samples, 0.5f * liveOnly);
    EXPECT_LT (shape.largestStep, 4.0f * liveOnly / ramp) << "a step: heard as a click";
    EXPECT_LE (shape.longestDip, (size_t) ramp) << "a gap longer than the ramp";
    EXPECT_NEAR (samples.back(), 2.0f * liveOnly, 1.0e-4f);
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
