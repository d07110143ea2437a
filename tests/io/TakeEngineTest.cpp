// Recording, playback and mixdown through the engine graph, driven offline
// through the fake audio device.
#include "tests/support/SpawnedProcess.h"
#include "dsp/ChannelStripProcessor.h"
#include "io/TakeFiles.h"
#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/RecordKillChild.h"
#include "tests/io/WavTestFiles.h"

#include <cmath>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // First frame whose left sample is above half of `level`, or -1.
    int firstAbove (const juce::AudioBuffer<float>& b, float level, int channel = 0)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (channel, i) > level * 0.5f)
                return i;
        return -1;
    }

    juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // What soxi reports for each option, joined by spaces ("-r -b -c" gives e.g. "48000 24 2").
    juce::String soxi (const juce::File& file, std::initializer_list<const char*> options)
    {
        juce::StringArray says;
        for (auto option : options)
        {
            testsupport::SpawnedProcess process;
            if (! process.start (juce::StringArray { "soxi", option, file.getFullPathName() }))
                return "soxi did not start";
            says.add (process.readAllProcessOutput().trim());
        }
        return says.joinIntoString (" ");
    }
}

class Takes : public EngineTest
{
protected:
    // Four audio inputs on the fake 4x2 device (input channels 0 to 3), every
    // one to the master, and the multi-output channels muted so that only what
    // the test feeds is heard.
    FakeAudioDevice* setUpFourInputs()
    {
        auto* device = useFakeDevice ("Fake 4x2");
        buildBridgeChannels (*engine, 1);   // monitor only
        engine->channels[0]->name = "Vo: Lead?";
        for (int i = 1; i < 4; ++i)
        {
            auto* c = engine->addAudioInputChannel();
            c->inputCh = i;
            c->name = "In " + juce::String (i + 1);
        }
        for (auto* c : engine->channels)
        {
            c->send = false;
            if (! c->usesDeviceInput)
                c->setMute (true);
        }
        engine->rebuildConnections();
        return device;
    }

    // Blocks of silence, with an impulse at `at` in the block `impulseBlock` on every input.
    void feed (FakeAudioDevice& device, int blocks, int impulseBlock = -1, int at = 0, float level = 0.5f)
    {
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<std::vector<float>> inputs (4, std::vector<float> (256, 0.0f));
            if (b == impulseBlock)
                for (auto& in : inputs)
                    in[(size_t) at] = level;
            device.process (inputs);
        }
    }

    juce::File newestTake()
    {
        auto folders = getRecordingsRoot().findChildFiles (juce::File::findDirectories, false, "*");
        folders.sort();
        return folders.isEmpty() ? juce::File() : folders.getLast();
    }
};

TEST_F (Takes, RecordingWritesAlignedFilesOfEveryArmedChannel)
{
    auto* device = setUpFourInputs();
    ASSERT_NE (device, nullptr);
    const auto gainType = knowFixture (*engine, "Test Gain");
    juce::String error;
    ASSERT_TRUE (engine->channels[1]->addPlugin (gainType, error)) << error;
    engine->channels[3]->arm = false;           // "In 4" is not recorded and takes no number
    engine->recordDry = true;

    feed (*device, 3);
    ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
    EXPECT_TRUE (engine->recording);
    EXPECT_GT (engine->recordStartMs, 0);
    feed (*device, 3);
    feed (*device, 1, 0, 77);                    // one impulse on every input, in one block
    feed (*device, 4);
    ASSERT_TRUE (engine->stopRecording()) << engine->transportStatus;
    EXPECT_FALSE (engine->recording);

    const auto take = newestTake();
    EXPECT_TRUE (juce::String (take.getFileName()).matchesWildcard ("????-??-??_??-??-??", false)) << take.getFileName();
    EXPECT_EQ (fileNames (take).joinIntoString (","), "00_master.wav,01_Vo_Lead.wav,02_In_2.wav,03_In_3.wav");
    EXPECT_EQ (fileNames (take.getChildFile ("DRY")).joinIntoString (","), "02_In_2.wav");

    // Every file: 24-bit stereo at the device's rate, the impulse on the same frame.
    int impulseAt = -2;
    for (auto& f : { take.getChildFile ("01_Vo_Lead.wav"), take.getChildFile ("02_In_2.wav"),
                     take.getChildFile ("03_In_3.wav"), take.getChildFile ("DRY/02_In_2.wav"),
                     take.getChildFile ("00_master.wav") })
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        double rate = 0; int bits = 0, channels = 0;
        auto audio = wavtest::read (f, &rate, &bits, &channels);
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (bits, 24);
        EXPECT_EQ (channels, 2);
        const int at = firstAbove (audio, 0.1f);
        EXPECT_GE (at, 0);
        if (impulseAt == -2)
            impulseAt = at;
        EXPECT_EQ (at, impulseAt);
        EXPECT_EQ (soxi (f, { "-r", "-b", "-c" }), "48000 24 2");
    }
    EXPECT_EQ (impulseAt, 3 * 256 + 77);
}

TEST_F (Takes, ASecondTakeInTheSameSecondKeepsTheFirstAndFailuresAreReported)
{
    auto* device = setUpFourInputs();
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (engine->startRecording());
        feed (*device, 2);
        ASSERT_TRUE (engine->stopRecording());
    }
    EXPECT_EQ (getRecordingsRoot().findChildFiles (juce::File::findDirectories, false, "*").size(), 2);

    // No recordings root can be made: nothing records, and the status says so.
    getRecordingsRoot().deleteRecursively();
    getRecordingsRoot().replaceWithText ("a file in the way");
    EXPECT_FALSE (engine->startRecording());
    EXPECT_FALSE (engine->recording);
    EXPECT_TRUE (engine->transportStatus.isNotEmpty());
}

// The engine records in a process of its own (RecordKillChild), which is
// killed while the take runs: every file of the take must read back, in the
// framework and in sox, with the audio up to its last flush (one per second of
// audio), aligned and unharmed.
TEST_F (Takes, AKillDuringRecordingLeavesEveryFileReadableUpToItsLastFlush)
{
    using namespace recordkill;

    int report[2];
    ASSERT_EQ (pipe (report), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
        if (report[1] != reportFd)
        {
            dup2 (report[1], reportFd);
            close (report[1]);
        }
        const char* path = RECORD_KILL_CHILD;
        execl (path, path, (char*) nullptr);
        _exit (127);
    }
    close (report[1]);

    // A loaded machine and the sanitizers make the child slow: wait generously.
    char line[64] = {};
    pollfd p { report[0], POLLIN, 0 };
    const bool reported = poll (&p, 1, 120000) == 1 && read (report[0], line, sizeof (line) - 1) > 0;
    close (report[0]);
    kill (child, SIGKILL);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (reported) << "the child ended without a report, exit status "
                           << (WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

    long long recorded = 0, dropped = -1;
    ASSERT_EQ (std::sscanf (line, "%lld %lld", &recorded, &dropped), 2) << line;
    ASSERT_EQ (dropped, 0) << "the recorders dropped blocks, so the files hold silence in places";
    const auto flushed = (recorded / 48000) * 48000;
    ASSERT_GE (flushed, 2 * 48000);

    const auto take = newestTake();
    EXPECT_EQ (fileNames (take).joinIntoString (","), utf8 ("00_master.wav,01_入力_1.wav,02_In_2.wav,03_In_3.wav,04_In_4.wav"));
    EXPECT_EQ (fileNames (take.getChildFile ("DRY")).joinIntoString (","), "02_In_2.wav");

    // The file and the device input it holds (the master holds a mix: -1).
    const std::pair<const char*, int> files[] = {
        { "00_master.wav", -1 }, { "01_入力_1.wav", 0 }, { "02_In_2.wav", 1 },
        { "03_In_3.wav", 2 }, { "04_In_4.wav", 3 }, { "DRY/02_In_2.wav", 1 },
    };
    for (auto [name, input] : files)
    {
        const auto f = take.getChildFile (utf8 (name));
        SCOPED_TRACE (name);
        double rate = 0; int bits = 0, channels = 0;
        const auto audio = wavtest::read (f, &rate, &bits, &channels);
        const int frames = audio.getNumSamples();
        EXPECT_EQ (juce::String (rate) + " " + juce::String (bits) + " " + juce::String (channels), "48000 24 2");
        EXPECT_GE (frames, flushed);
        EXPECT_LE (frames, recorded);
        EXPECT_EQ (soxi (f, { "-r", "-b", "-c", "-s" }), "48000 24 2 " + juce::String (frames));

        if (input < 0 || channels != 2)
            continue;

        // Every file starts on the first block after the start, both sides the input.
        double worst = 0;
        for (int i = 0; i < frames; ++i)
        {
            const auto expected = inputSample (input, (std::int64_t) blocksBefore * blockSize + i);
            worst = std::max ({ worst, (double) std::abs (audio.getSample (0, i) - expected),
                                (double) std::abs (audio.getSample (1, i) - expected) });
        }
        EXPECT_LE (worst, 0.5 * wavtest::lsb24);
    }
}

TEST_F (Takes, AFullDiskEndsTheTakeWithEveryFileReadable)
{
    // The child records onto a file system of its own, 600 KB small, until it is
    // full: 4 inputs, a dry copy and the master. The engine then ends the take for
    // every track and says that the disk is full.
    const auto root = getRecordingsRoot();
    ASSERT_TRUE (root.createDirectory());
    const auto copy = root.getParentDirectory().getChildFile ("full-disk-take");
    const auto mountAndRun = "mount -t tmpfs -o size=600k morvade-full \"$0\" && exec \"$@\"";

    testsupport::SpawnedProcess probe;
    if (! probe.start (juce::StringArray { "unshare", "-m", "-r", "sh", "-c", "mount -t tmpfs none /mnt" })
        || (probe.waitForProcessToFinish (10000), probe.getExitCode() != 0))
        SKIP_WITHOUT_SERVICE ("no mount namespace here for a small file system");

    int report[2];
    ASSERT_EQ (pipe (report), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        if (report[1] != recordkill::reportFd)
        {
            dup2 (report[1], recordkill::reportFd);
            close (report[1]);
        }
        execlp ("unshare", "unshare", "-m", "-r", "sh", "-c", mountAndRun,
                root.getFullPathName().toRawUTF8(), RECORD_KILL_CHILD, "full-disk",
                copy.getFullPathName().toRawUTF8(), (char*) nullptr);
        _exit (127);
    }
    close (report[1]);
    char line[512] = {};
    pollfd p { report[0], POLLIN, 0 };
    const bool reported = poll (&p, 1, 120000) == 1 && read (report[0], line, sizeof (line) - 1) > 0;
    close (report[0]);
    int status = 0;
    if (! reported)
        kill (child, SIGKILL);
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (reported) << "exit status " << (WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    const auto said = juce::String::fromUTF8 (line).trim();
    EXPECT_TRUE (said.startsWith (utf8 ("録音ファイルの書き込みに失敗しました"))) << said;
    EXPECT_TRUE (said.contains (utf8 ("ディスクの空きがありません"))) << said;

    auto files = copy.findChildFiles (juce::File::findFiles, true, "*.wav");
    ASSERT_EQ (files.size(), 6);
    int shortest = std::numeric_limits<int>::max(), longest = 0;
    for (auto& f : files)
    {
        const auto name = f.getRelativePathFrom (copy);
        SCOPED_TRACE (name.toStdString());
        double rate = 0; int bits = 0, channels = 0;
        const auto audio = wavtest::read (f, &rate, &bits, &channels);
        EXPECT_EQ (juce::String (rate) + " " + juce::String (bits) + " " + juce::String (channels), "48000 24 2");
        EXPECT_GT (audio.getNumSamples(), 0);
        // The header describes exactly the audio on disk, for sox as well.
        EXPECT_EQ (soxi (f, { "-r", "-b", "-c", "-s" }), "48000 24 2 " + juce::String (audio.getNumSamples()));
        EXPECT_EQ (f.getSize(), 104 + 6 * (juce::int64) audio.getNumSamples());
        shortest = std::min (shortest, audio.getNumSamples());
        longest = std::max (longest, audio.getNumSamples());

        // What the file holds is the input from the take's first block on (the child
        // starts the take before its first block).
        const std::pair<const char*, int> inputs[] = { { "01_", 0 }, { "02_", 1 }, { "03_", 2 }, { "04_", 3 } };
        for (auto [prefix, input] : inputs)
        {
            if (! f.getFileName().startsWith (prefix))
                continue;
            double worst = 0;
            for (int i = 0; i < audio.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (audio.getSample (0, i) - recordkill::inputSample (input, i)));
            EXPECT_LE (worst, 0.5 * wavtest::lsb24);
        }
    }
    EXPECT_LE (longest - shortest, recordkill::blockSize) << "tracks that did not end together";
}

// A take on the JACK server's device (the test command runs one on its dummy
// driver): the device's clock drives the graph and the recorders.
TEST_F (Takes, RecordsATakeOnARealJackDevice)
{
    const auto name = jackDeviceName();
    if (name.isEmpty())
        SKIP_WITHOUT_SERVICE ("no JACK server");

    engine.reset();
    ASSERT_TRUE (enginetest::writeJackSession (name));
    engine = std::make_unique<AudioEngine>();
    buildBridgeChannels (*engine, 2);   // input 1, the send channel, the monitor (not armed), the linked room
    auto* device = engine->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    const double rate = device->getCurrentSampleRate();
    ASSERT_GT (rate, 0.0);

    // The linked room carries the multi-output stand-in's third and fourth channels.
    auto* room = findChannel (*engine, utf8 ("連結ルーム"));
    ASSERT_NE (room, nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return room->strip->peakL.load() > 0.0f; }, 10000)) << "the device runs no callbacks";

    ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
    testsupport::pumpFor (1500);
    ASSERT_TRUE (engine->stopRecording()) << engine->transportStatus;

    const auto take = newestTake();
    EXPECT_EQ (take, engine->currentTakeFolder);
    EXPECT_TRUE (take.getFileName().matchesWildcard ("????-??-??_??-??-??", false)) << take.getFileName();
    EXPECT_EQ (fileNames (take).joinIntoString (","), utf8 ("00_master.wav,01_入力_1.wav,02_連結ルーム.wav"));

    for (auto& f : take.findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        // 1.5 s of pumping; the device's clock is the wall clock, give or take a loaded machine.
        const auto audio = wavtest::readTakeFile (f, rate, 0.5, 10.0);
        EXPECT_EQ (soxi (f, { "-r", "-b", "-c", "-s" }),
                   juce::String ((int) rate) + " 24 2 " + juce::String (audio.getNumSamples()));
    }

    // The linked room's file holds the stand-in's DC: 0.03 left, 0.04 right.
    wavtest::expectStandInRoomSignal (take);
}

TEST_F (Takes, AKilledJackServerEndsTheTakeAndTheDeviceComesBack)
{
    // A JACK server of this test's own on the dummy driver, so that killing it
    // disturbs no other test. It is named after the run's server, not after this
    // process: a killed server keeps its slot in JACK's small registry until a
    // server of the same name starts again, so a name per process fills the
    // registry after a few runs and no server starts any more.
    testsupport::useJackServer();
    const char* runServer = std::getenv ("JACK_DEFAULT_SERVER");
    const auto server = juce::String (runServer != nullptr ? runServer : "default") + "-lost";
    ::setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    auto jackDevice = [] { return firstJackDevice(); };
    // A killed server leaves its socket and semaphores behind, and a new one of that
    // name refuses to start until they are gone (as a restart after a crash does).
    auto removeServerLeftovers = [&] { removeJackLeftovers (server); };
    auto startServer = [&] (testsupport::SpawnedProcess& process)
    {
        if (! process.start (juce::StringArray { "jackd", "--no-realtime", "-n", server, "-d", "dummy",
                                                 "-r", "48000", "-p", "256" }, 0))
            return juce::String();
        // Here and below, a bound only ends a hang: a loaded machine running the
        // sanitizers can take many seconds over a server's start or its loss.
        juce::String name;
        testsupport::pumpUntil ([&] { name = jackDevice(); return name.isNotEmpty() || ! process.isRunning(); }, 30000);
        return name;
    };

    testsupport::SpawnedProcess jackd;
    const auto name = startServer (jackd);
    if (name.isEmpty())
    {
        removeServerLeftovers();
        SKIP_WITHOUT_SERVICE ("no JACK server could be started");
    }

    engine.reset();
    ASSERT_TRUE (enginetest::writeJackSession (name));
    engine = std::make_unique<AudioEngine>();
    buildBridgeChannels (*engine, 2);
    auto* room = findChannel (*engine, utf8 ("連結ルーム"));
    ASSERT_NE (room, nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return room->strip->peakL.load() > 0.0f; }, 30000)) << "the device runs no callbacks";

    ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
    testsupport::pumpFor (700);
    jackd.kill();
    testsupport::pumpUntil ([&] { return ! jackd.isRunning(); }, 5000);

    // The loss is reported, and the take ends as at a normal stop, with a message.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! engine->recording; }, 30000)) << "the take runs on without a device";
    EXPECT_TRUE (engine->deviceStatus.startsWith (utf8 ("オーディオデバイスが失われました"))) << engine->deviceStatus;
    EXPECT_TRUE (engine->transportStatus.startsWith (utf8 ("録音は途中で終了しました"))) << engine->transportStatus;
    int length = -1;
    for (auto& f : engine->currentTakeFolder.findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        const auto audio = wavtest::read (f);
        EXPECT_GT (audio.getNumSamples(), 0);
        EXPECT_EQ (soxi (f, { "-s" }), juce::String (audio.getNumSamples()));
        if (length < 0)
            length = audio.getNumSamples();
        EXPECT_EQ (audio.getNumSamples(), length);
    }
    EXPECT_GT (length, 0);

    // The server comes back: the device is opened again and the graph runs.
    removeServerLeftovers();
    testsupport::SpawnedProcess again;
    ASSERT_TRUE (startServer (again).isNotEmpty());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return engine->deviceStatus.startsWith (utf8 ("オーディオデバイスを開き直しました")); }, 30000))
        << engine->deviceStatus;
    room->strip->peakL.store (0.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return room->strip->peakL.load() > 0.0f; }, 30000)) << "no callbacks after the return";

    engine.reset();
    again.kill();
    again.waitForProcessToFinish (5000);
    removeServerLeftovers();
    ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
}

TEST_F (Takes, TheThreadCountDoesNotGrowWithTheChannels)
{
    // 200 armed channels record a take and play it back streamed from disk: their
    // file writing and reading ahead share a few threads.
    auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    auto* device = useFakeDevice ("Fake 4x2");
    buildBridgeChannels (*engine, 1);
    const std::vector<std::vector<float>> inputs (4, std::vector<float> (256, 0.1f));
    device->process (inputs);
    const int before = threads();

    {
        const AudioEngine::ScopedGraphBatch batch (*engine);
        for (int i = 0; i < 200; ++i)
            engine->addAudioInputChannel()->name = "Ch " + juce::String (i);
    }
    int most = threads();
    auto runBlocks = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            device->process (inputs);
            most = std::max (most, threads());
        }
    };

    ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
    runBlocks (40);
    ASSERT_TRUE (engine->stopRecording()) << engine->transportStatus;
    engine->playFromRam = false;
    ASSERT_TRUE (engine->startPlayback (engine->currentTakeFolder)) << engine->transportStatus;
    runBlocks (40);
    engine->stopPlayback();

    EXPECT_LE (most - before, 2 * DiskThreadPool::threadsPerPool + 2) << "threads: " << before << " before, " << most << " at most";
}

class Playback : public Takes
{
protected:
    // A take folder with one file per name: an impulse of 0.5 at frame `at`.
    juce::File makeTake (const juce::StringArray& names, int frames, int at, double rate = 48000.0)
    {
        auto folder = getRecordingsRoot().getChildFile ("2026-01-01_00-00-00");
        for (auto& n : names)
            EXPECT_TRUE (wavtest::write (folder.getChildFile (n), 2, frames, rate,
                                         [at] (int, int i) { return i == at ? 0.5f : 0.0f; }));
        return folder;
    }

    // Runs blocks and returns the left output, from the first block on.
    std::vector<float> play (FakeAudioDevice& device, int blocks)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            auto o = device.process (std::vector<std::vector<float>> (4, std::vector<float> (256, 0.0f)));
            out.insert (out.end(), o[0].begin(), o[0].end());
        }
        return out;
    }

    static int impulseIndex (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > 0.05f)
                return (int) i;
        return -1;
    }
};

TEST_F (Playback, MemoryAndStreamedWithDelays)
{
    struct Case { bool memory; double delayMs; int expected; };
    const Case cases[] = {
        { true,    0.0, 1000 },
        { true,   10.0, 1000 + 480 },
        { true,  -10.0, 1000 - 480 },
        { false,   0.0, 1000 },
        { false,  10.0, 1000 + 480 },
        { false, -10.0, 1000 },          // a streamed take is not advanced: it plays unshifted
    };
    auto* device = setUpFourInputs();
    for (int i = 1; i < 4; ++i)
        engine->channels[i]->setMute (true);
    auto* vocal = engine->channels[0];
    const auto take = makeTake ({ "01_Vo_Lead.wav" }, 4800, 1000);

    for (auto& c : cases)
    {
        SCOPED_TRACE ((c.memory ? "memory " : "streamed ") + std::to_string (c.delayMs));
        engine->playFromRam = c.memory;
        vocal->strip->playbackDelayMs.store (c.delayMs);
        ASSERT_TRUE (engine->startPlayback (take)) << engine->transportStatus;
        EXPECT_TRUE (engine->playing);
        EXPECT_EQ (vocal->strip->takeInMemory.load(), c.memory);
        const auto out = play (*device, 12);
        // Centre pan on the strip and on the master: 0.5 x cos(pi/4) x cos(pi/4).
        EXPECT_EQ (impulseIndex (out), c.expected);
        EXPECT_NEAR (out[(size_t) c.expected], 0.25f, 1.0e-3f);
        engine->stopPlayback();
        EXPECT_FALSE (engine->playing);
    }
}

TEST_F (Playback, A44k1TakeOnA48kDeviceKeepsLengthAndPitch)
{
    useFakeDevice ("Fake 4x2");
    buildBridgeChannels (*engine, 1);
    auto folder = getRecordingsRoot().getChildFile ("t");
    ASSERT_TRUE (wavtest::write (folder.getChildFile ("01_x.wav"), 1, 44100, 44100.0, [] (int, int i)
                                 { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0); }));

    for (bool memory : { true, false })
    {
        SCOPED_TRACE (memory ? "memory" : "streamed");
        engine->playFromRam = memory;
        ASSERT_TRUE (engine->startPlayback (folder));
        EXPECT_NEAR (engine->getPlaybackLength(), 1.0, 3.0 / 48000.0);
        engine->stopPlayback();
    }
}

TEST_F (Playback, SeekingAutoStopAndNothingToPlay)
{
    auto* device = setUpFourInputs();
    auto* vocal = engine->channels[0];
    const auto take = makeTake ({ "01_Vo_Lead.wav" }, 2400, 100);

    for (bool memory : { true, false })
    {
        SCOPED_TRACE (memory ? "memory" : "streamed");
        engine->playFromRam = memory;
        vocal->strip->playbackDelayMs.store (20.0);   // 960 frames of tail after the take's 2400
        ASSERT_TRUE (engine->startPlayback (take));
        EXPECT_NEAR (engine->getPlaybackLength(), 0.05, 1.0e-9);

        engine->setPlaybackPosition (0.025);
        EXPECT_NEAR (engine->getPlaybackPosition(), 0.025, 1.0e-9);
        engine->setPlaybackPosition (-4.0);
        EXPECT_NEAR (engine->getPlaybackPosition(), 0.0, 1.0e-9);

        play (*device, 9);                              // 2304 frames: still inside the take
        EXPECT_FALSE (engine->isPlaybackFinished());
        play (*device, 2);                              // 2816: past the take, inside the delayed tail
        EXPECT_FALSE (engine->isPlaybackFinished());
        play (*device, 3);                              // 3584: past take and tail
        EXPECT_TRUE (engine->isPlaybackFinished());
        engine->stopPlayback();
        EXPECT_FALSE (engine->isPlaybackFinished());
    }

    // A folder where no file matches: playback does not start, and says why.
    const auto other = makeTake ({ "05_Nobody.wav" }, 100, 1);
    other.getChildFile ("01_Vo_Lead.wav").deleteFile();
    EXPECT_FALSE (engine->startPlayback (other));
    EXPECT_FALSE (engine->playing);
    EXPECT_TRUE (engine->transportStatus.isNotEmpty());
    EXPECT_FALSE (engine->startPlayback (getRecordingsRoot().getChildFile ("missing")));
}

TEST_F (Playback, ATakeFileThatClaimsMoreThanItHoldsPlaysWhatIsThere)
{
    // Headers as a crash or a cut copy leaves them. A file with no whole frame
    // is no take: playback does not start and says so, as for a file of junk.
    struct Case { const char* what; juce::int64 claimed; int real; };
    const Case cases[] = {
        { "44 bytes that claim 2 GB",   wavtest::twoGigabytesOfFrames, 0 },
        { "2400 frames that claim 2 GB", wavtest::twoGigabytesOfFrames, 2400 },
        { "2400 frames that claim 10 s", 480000, 2400 },
    };
    auto* device = setUpFourInputs();
    const auto folder = getRecordingsRoot().getChildFile ("claims");

    for (auto& c : cases)
        for (bool memory : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (memory ? ", memory" : ", streamed"));
            ASSERT_TRUE (wavtest::writeClaimingMore (folder.getChildFile ("01_Vo_Lead.wav"), c.claimed, c.real));
            engine->playFromRam = memory;
            engine->transportStatus = {};

            if (c.real == 0)
            {
                EXPECT_FALSE (engine->startPlayback (folder));
                EXPECT_FALSE (engine->playing);
                EXPECT_EQ (engine->transportStatus, utf8 ("このテイクには再生できるファイルがありません。"));
                continue;
            }

            ASSERT_TRUE (engine->startPlayback (folder)) << engine->transportStatus;
            EXPECT_NEAR (engine->getPlaybackLength(), c.real / 48000.0, 1.0e-9);
            play (*device, 9);                          // 2304 frames
            EXPECT_FALSE (engine->isPlaybackFinished());
            play (*device, 2);                          // 2816: past the frames that are there
            EXPECT_TRUE (engine->isPlaybackFinished());
            engine->stopPlayback();
        }
}

TEST_F (Playback, UnclaimedFilesBecomeChannelsThatFindThem)
{
    setUpFourInputs();
    const auto take = makeTake ({ "01_Vo_Lead.wav", "02_In_2.wav", "05_Lead_Bass.wav", "00_master.wav",
                                  "MORVADE_mix.wav", "DRY/06_Dry.wav" }, 10, 1);
    engine->channels[2]->name = "Renamed";   // finds 03 by number? there is none: stays without a take

    const auto names = engine->findTakeFiles (take);
    EXPECT_EQ (names.joinIntoString ("|"), "Lead Bass");
    engine->addInputChannels (names);
    ASSERT_NE (findChannel (*engine, "Lead Bass"), nullptr);
    EXPECT_TRUE (engine->findTakeFiles (take).isEmpty());
    EXPECT_TRUE (engine->isTimerRunning());
}

TEST_F (Playback, MixdownLeavesOutMutedChannelsAndAppliesTheMaster)
{
    setUpFourInputs();
    auto folder = getRecordingsRoot().getChildFile ("m");
    // Channels 01..04 each a DC of a different level.
    const float levels[] = { 0.1f, 0.2f, 0.05f, 0.3f };
    const char* names[] = { "01_Vo_Lead.wav", "02_In_2.wav", "03_In_3.wav", "04_In_4.wav" };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (wavtest::write (folder.getChildFile (names[i]), 2, 480, 48000.0,
                                     [l = levels[i]] (int, int) { return l; }));

    engine->channels[1]->setMute (true);        // own mute
    engine->channels[2]->setSolo (true);        // solo: only it and other soloed channels remain
    engine->channels[3]->setSolo (true);
    engine->channels[3]->strip->pan.store (-1.0f);
    engine->masterStrip->gain.store (0.5f);

    juce::String error;
    auto out = engine->mixdownTake (folder, error);
    ASSERT_TRUE (out.existsAsFile()) << error;
    auto mix = wavtest::read (out);
    const float c = std::sqrt (0.5f);
    EXPECT_NEAR (mix.getSample (0, 10), 0.5f * (0.05f * c + 0.3f), 2.0e-6f);
    EXPECT_NEAR (mix.getSample (1, 10), 0.5f * (0.05f * c), 2.0e-6f);

    // Nothing left to mix.
    for (auto* ch : engine->channels)
        ch->setSolo (false);
    for (auto* ch : engine->channels)
        ch->setMute (true);
    EXPECT_EQ (engine->mixdownTake (folder, error), juce::File());
    EXPECT_EQ (error, utf8 ("合成できる録音がありません（REC対象・ミュート・ファイルを確認）。"));
}
