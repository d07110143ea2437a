// The transport while the audio device calls back from a thread of its own, at
// the pace of a sound card, as the message thread starts, moves and stops takes
// and edits the session: the live channels, the send to SYNCROOM, the master and
// MIDI never stop, and a take's tracks start and end on the same block.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/FixtureProbe.h"

#include <cmath>
#include <thread>

using namespace enginetest;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // Sends note-on / note-off pairs to the engine's player as a MIDI input would,
    // from a thread of its own, until stopped.
    class MidiPairSender
    {
    public:
        explicit MidiPairSender (juce::AudioProcessorPlayer& p) : player (p)
        {
            thread = std::thread ([this]
            {
                while (! stopRequested.load())
                {
                    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    send (juce::MidiMessage::noteOff (1, 60));
                    ++pairs;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
        }

        int stop()
        {
            stopRequested = true;
            thread.join();
            return pairs;
        }

    private:
        void send (juce::MidiMessage m)
        {
            player.handleIncomingMidiMessage (nullptr, m.withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
        }

        juce::AudioProcessorPlayer& player;
        std::atomic<bool> stopRequested { false };
        int pairs = 0;
        std::thread thread;
    };

    juce::int64 probeValue (juce::AudioPluginInstance& plugin, const char* attribute)
    {
        auto probe = testsupport::readFixtureProbe (plugin);
        EXPECT_NE (probe, nullptr);
        return probe != nullptr ? probe->getStringAttribute (attribute).getLargeIntValue() : -1;
    }
}

class LiveTransport : public EngineTest
{
protected:
    // "入力 1" on input 0 feeds the send plug-in; "Live" on input 1 feeds the
    // master; "T1".."T3" are armed for takes; "Synth" plays the Test Synth. The
    // monitor is muted and nothing but the take channels is armed.
    FakeAudioDevice* setUpSession()
    {
        auto* device = useFakeDevice ("Fake 4x2");
        buildBridgeChannels (*engine, 1);
        auto* send = engine->channels[0];
        send->send = true;
        send->arm = false;

        auto* live = engine->addAudioInputChannel();
        live->name = "Live";
        live->inputCh = 1;
        live->send = false;
        live->arm = false;

        for (int i = 1; i <= 3; ++i)
        {
            auto* t = engine->addAudioInputChannel();
            t->name = "T" + juce::String (i);
            t->inputCh = juce::jmin (i + 1, 3);
            t->send = false;
        }

        auto* synth = engine->addMidiInstrumentChannel();
        synth->name = "Synth";
        synth->send = false;
        synth->arm = false;
        juce::String error;
        EXPECT_TRUE (synth->addPlugin (knowFixture (*engine, "Test Synth"), error)) << error;

        for (auto* c : engine->channels)
            if (! c->usesDeviceInput)
            {
                c->arm = false;
                c->setMute (true);
            }
        engine->rebuildConnections();
        return device;
    }

    juce::File makeTake (int frames)
    {
        auto folder = getRecordingsRoot().getChildFile ("2026-01-01_00-00-00");
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE (wavtest::write (folder.getChildFile ("0" + juce::String (i) + "_T" + juce::String (i) + ".wav"),
                                         2, frames, 48000.0, [] (int, int f) { return 0.1f * (float) std::sin (f * 0.01); }));
        return folder;
    }
};

TEST_F (LiveTransport, StartingAndSeekingNeverStopTheLiveAudioOrMidi)
{
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);
    auto* sendPlugin = engine->bridgeChannel->getPluginInstance (0);
    auto* synth = findChannel (*engine, "Synth")->getPluginInstance (0);
    ASSERT_NE (sendPlugin, nullptr);
    ASSERT_NE (synth, nullptr);
    const auto take = makeTake (48000 * 4);

    std::atomic<bool> measuring { false };
    std::atomic<int> silentOutputBlocks { 0 }, measuredBlocks { 0 };
    FakeAudioDevice::RealTimeHooks hooks;
    hooks.inputs = [] (juce::int64, std::vector<std::vector<float>>& in)
    {
        std::fill (in[0].begin(), in[0].end(), 0.5f);    // to the send plug-in
        std::fill (in[1].begin(), in[1].end(), 0.25f);   // to the master
    };
    hooks.outputs = [&] (juce::int64, const std::vector<std::vector<float>>& out)
    {
        if (! measuring.load())
            return;
        ++measuredBlocks;
        if (std::all_of (out[0].begin(), out[0].end(), [] (float s) { return std::abs (s) < 1.0e-4f; }))
            ++silentOutputBlocks;
    };
    device->startRealTime (hooks);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() > 20; }));

    testsupport::resetFixtureProbe (*synth);
    // The device runs on while the plug-in's count is read (a loaded machine can
    // fit several blocks into that read): the blocks counted on both sides of it
    // bound what the count stands for.
    const auto blocksBeforeLow = device->getRealTimeBlocks();
    const auto sendFramesBefore = probeValue (*sendPlugin, "frames");
    const auto blocksBeforeHigh = device->getRealTimeBlocks();
    measuring = true;
    MidiPairSender midi (engine->player);

    for (bool memory : { true, false })
    {
        SCOPED_TRACE (memory ? "memory" : "streamed");
        engine->playFromRam = memory;
        ASSERT_TRUE (engine->startPlayback (take)) << engine->transportStatus;
        testsupport::pumpFor (20);
        for (int seek = 0; seek < 20; ++seek)
        {
            engine->setPlaybackPosition (0.1 * (seek % 7));
            testsupport::pumpFor (10);
        }
        // The take plays on from its last place: once the device has run blocks
        // after the move, however late a loaded machine runs them.
        engine->setPlaybackPosition (1.0);
        const auto blocksAtMove = device->getRealTimeBlocks();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() >= blocksAtMove + 12; }));
        EXPECT_GT (engine->getPlaybackPosition(), 1.0);
        // A streamed take is silent until its read-ahead has read the new place.
        auto* t1 = findChannel (*engine, "T1")->strip;
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return t1->peakL.load() > 0.0f; })) << "the take stays silent";
        engine->stopPlayback();
    }

    const int pairs = midi.stop();
    // The last notes sent reach the synth within the next blocks the device runs,
    // however late a loaded machine runs them.
    const auto blocksAtStop = device->getRealTimeBlocks();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return device->getRealTimeBlocks() >= blocksAtStop + 8; }));
    measuring = false;
    device->stopRealTime();
    const auto blocksAfter = device->getRealTimeBlocks();
    const auto sendFramesAfter = probeValue (*sendPlugin, "frames");

    EXPECT_GT (measuredBlocks.load(), 40);
    EXPECT_EQ (silentOutputBlocks.load(), 0) << "blocks in which the master was silent";
    // Every device block reached the send plug-in (give or take the blocks around
    // the two readings).
    const auto received = sendFramesAfter - sendFramesBefore;
    EXPECT_GE (received, (blocksAfter - blocksBeforeHigh) * 256 - 3 * 256) << "frames the send plug-in did not receive";
    EXPECT_LE (received, (blocksAfter - blocksBeforeLow) * 256 + 3 * 256);
    EXPECT_GT (pairs, 10);
    EXPECT_EQ (probeValue (*synth, "noteOns"), pairs);
    EXPECT_EQ (probeValue (*synth, "noteOffs"), pairs);
    EXPECT_EQ (probeValue (*synth, "held"), 0) << "a note left hanging";
}

TEST_F (LiveTransport, NotesPlayedWhileTheDeviceRunsLateAllReachTheInstrument)
{
    // A loaded machine (or a device that stalls) can call back long after the
    // last block: the notes played meanwhile still all reach the instrument, in
    // the order they were played, and none is left hanging.
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);
    auto* synth = findChannel (*engine, "Synth")->getPluginInstance (0);
    ASSERT_NE (synth, nullptr);
    const std::vector<std::vector<float>> silence (4, std::vector<float> (256, 0.0f));
    for (int b = 0; b < 4; ++b)
        device->process (silence);
    testsupport::resetFixtureProbe (*synth);

    const auto send = [&] (const juce::MidiMessage& m)
    {
        engine->player.handleIncomingMidiMessage (nullptr, m.withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
    };
    for (int lateMs : { 0, 60, 250, 1000 })
    {
        SCOPED_TRACE ("the device calls back " + std::to_string (lateMs) + " ms late");
        testsupport::resetFixtureProbe (*synth);
        device->process (silence);
        for (int note = 0; note < 5; ++note)
        {
            send (juce::MidiMessage::noteOn (1, 60 + note, (juce::uint8) 100));
            send (juce::MidiMessage::noteOff (1, 60 + note));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (lateMs));
        send (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100));
        send (juce::MidiMessage::noteOff (1, 72));
        for (int b = 0; b < 2; ++b)
            device->process (silence);
        EXPECT_EQ (probeValue (*synth, "noteOns"), 6);
        EXPECT_EQ (probeValue (*synth, "noteOffs"), 6);
        EXPECT_EQ (probeValue (*synth, "held"), 0) << "a note left hanging";
    }
}

TEST_F (LiveTransport, ATakesTracksStartAndEndOnTheSameBlock)
{
    // Every input carries the running frame number, so each file's first sample
    // tells the device frame on which its track began. The device runs eight
    // times faster than real time, so the files of one take are opened and
    // completed across several blocks.
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);
    engine->recordDry = true;
    juce::String error;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE (findChannel (*engine, "T" + juce::String (i))->addPlugin (knowFixture (*engine, "Test Gain"), error)) << error;

    FakeAudioDevice::RealTimeHooks hooks;
    hooks.inputs = [] (juce::int64 frame, std::vector<std::vector<float>>& in)
    {
        for (auto& channel : in)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = (float) ((frame + (juce::int64) i) % (1 << 20)) / (float) (1 << 23);
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("take " + std::to_string (round));
        device->startRealTime (hooks, 8.0);
        testsupport::pumpFor (30);
        ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
        testsupport::pumpFor (200);
        ASSERT_TRUE (engine->stopRecording()) << engine->transportStatus;
        device->stopRealTime();

        const auto folder = engine->currentTakeFolder;
        auto files = folder.findChildFiles (juce::File::findFiles, true, "*.wav");
        ASSERT_EQ (files.size(), 7) << "three tracks, three dry tracks and the master";

        int length = -1;
        float firstSample = -1.0f;
        for (auto& f : files)
        {
            SCOPED_TRACE (f.getRelativePathFrom (folder).toStdString());
            const auto audio = wavtest::read (f);
            ASSERT_GT (audio.getNumSamples(), 0);
            if (length < 0)
                length = audio.getNumSamples();
            EXPECT_EQ (audio.getNumSamples(), length) << "tracks of different lengths";
            if (f.getFileName() == "00_master.wav")
                continue;
            if (firstSample < 0.0f)
                firstSample = audio.getSample (0, 0);
            EXPECT_EQ (audio.getSample (0, 0), firstSample) << "tracks that began on different blocks";
        }
        folder.deleteRecursively();
    }
}

TEST_F (LiveTransport, AStreamedTakeFollowsAChangeOfTheDeviceRate)
{
    // A 48 kHz take with an impulse at 0.5 s; the device restarts at 44.1 kHz
    // after 0.1 s of playback. The impulse still comes at 0.5 s of take time.
    auto* device = useFakeDevice ("Fake 4x2");
    buildBridgeChannels (*engine, 1);
    for (auto* c : engine->channels)
        if (! c->usesDeviceInput)
            c->setMute (true);
    engine->channels[0]->send = false;
    engine->rebuildConnections();
    auto folder = getRecordingsRoot().getChildFile ("t");
    ASSERT_TRUE (wavtest::write (folder.getChildFile (utf8 ("01_入力_1.wav")), 2, 48000, 48000.0,
                                 [] (int, int i) { return i == 24000 ? 0.5f : 0.0f; }));
    engine->playFromRam = false;
    ASSERT_TRUE (engine->startPlayback (folder)) << engine->transportStatus;
    const std::vector<std::vector<float>> silence (4, std::vector<float> (256, 0.0f));
    for (int b = 0; b < 18; ++b)
        device->process (silence);
    const double before = engine->getPlaybackPosition();
    EXPECT_NEAR (before, 18 * 256 / 48000.0, 1.0e-9);

    auto setup = engine->deviceManager.getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    ASSERT_EQ (engine->deviceManager.setAudioDeviceSetup (setup, true), juce::String());
    device = FakeAudioDeviceType::current();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getCurrentSampleRate(), 44100.0);
    testsupport::pumpFor (50);

    EXPECT_NEAR (engine->getPlaybackPosition(), before, 1.0 / 44100.0);
    EXPECT_NEAR (engine->getPlaybackLength(), 1.0, 2.0 / 44100.0);

    std::vector<float> out;
    for (int b = 0; b < 100; ++b)
    {
        const auto o = device->process (silence);
        out.insert (out.end(), o[0].begin(), o[0].end());
    }
    int impulse = -1;
    for (size_t i = 0; i < out.size() && impulse < 0; ++i)
        if (std::abs (out[i]) > 0.05f)
            impulse = (int) i;
    const int expected = (int) std::lround ((0.5 - before) * 44100.0);
    EXPECT_NEAR (impulse, expected, 4) << "the take plays at the wrong speed after the rate change";
    EXPECT_NEAR (engine->getPlaybackPosition(), before + 100 * 256 / 44100.0, 2.0 / 44100.0);
}

TEST_F (LiveTransport, AnEditStormWhileAudioRuns)
{
    // Channels, plug-ins, bypass and band loads edited on the message thread
    // while the device calls back from its own thread; run under the sanitizers.
    auto* device = setUpSession();
    ASSERT_NE (device, nullptr);
    const auto gain = knowFixture (*engine, "Test Gain");
    const auto band = getRecordingsRoot().getParentDirectory().getChildFile ("storm.band");
    ASSERT_TRUE (engine->saveBandFile (band));

    FakeAudioDevice::RealTimeHooks hooks;
    hooks.inputs = [] (juce::int64, std::vector<std::vector<float>>& in)
    {
        for (auto& channel : in)
            std::fill (channel.begin(), channel.end(), 0.1f);
    };
    device->startRealTime (hooks, 2.0);
    const auto blocksBefore = device->getRealTimeBlocks();

    // A number of edits, however slow the machine (or a sanitizer) makes
    // them, for at least a stretch of audio.
    juce::Random random (1234);
    const auto until = juce::Time::getMillisecondCounter() + 2500;
    int edits = 0;
    while (edits < 140 || juce::Time::getMillisecondCounter() < until)
    {
        juce::String error, status;
        switch (edits++ % 7)
        {
            case 0: engine->addAudioInputChannel(); break;
            case 1: engine->addMidiInstrumentChannel(); break;
            case 2: engine->channels[random.nextInt (engine->channels.size())]->addPlugin (gain, error); break;
            case 3:
            {
                auto* c = engine->channels[random.nextInt (engine->channels.size())];
                if (! c->pluginNodes.isEmpty())
                    c->setPluginBypassed (0, ! c->isPluginBypassed (0));
                break;
            }
            case 4:
            {
                auto* c = engine->channels[random.nextInt (engine->channels.size())];
                if (c->pluginNodes.size() > 0 && ! c->isBridgeSend)
                    c->removePlugin (c->pluginNodes.size() - 1);
                break;
            }
            case 5:
            {
                const int i = random.nextInt (engine->channels.size());
                if (engine->channels[i]->added)
                    engine->removeChannel (i);
                break;
            }
            default:
                if (edits % 5 == 0)
                {
                    EXPECT_TRUE (engine->loadBandFile (band, status)) << status;
                }
                break;
        }
        testsupport::pumpFor (2);
    }

    EXPECT_GT (device->getRealTimeBlocks() - blocksBefore, 100);
    device->stopRealTime();
}
