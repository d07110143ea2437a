// The engine on "Windows Audio", the shared-mode device type that every Windows
// machine has: without a saved device state the engine opens the default
// devices with every channel, their callbacks run the graph, a take records
// through them, and the stream output plays on a device of the same type while
// the main device runs.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/WavTestFiles.h"

using namespace enginetest;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
}

class WindowsAudio : public EngineTest
{
protected:
    // The device the fixture's engine opened at its start, with the SYNCROOM
    // channels built: input 1, the send channel, the monitor and the linked
    // room, whose pair carries the multi-output stand-in's DC (0.03, 0.04).
    juce::AudioIODevice* startOnTheDefaultDevice()
    {
        auto* device = engine->deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return nullptr;
        buildBridgeChannels (*engine, 2);
        room = findChannel (*engine, utf8 ("連結ルーム"));
        return device;
    }

    MixerChannel* room = nullptr;
};

TEST_F (WindowsAudio, TheDefaultDeviceOpensWithEveryChannelAndRunsTheGraph)
{
    auto* device = startOnTheDefaultDevice();
    if (device == nullptr)
        SKIP_WITHOUT_SERVICE ("no Windows Audio device");

    EXPECT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "Windows Audio");
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), device->getOutputChannelNames().size());
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), device->getInputChannelNames().size());
    EXPECT_GT (device->getCurrentSampleRate(), 0.0);

    ASSERT_NE (room, nullptr);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return room->strip->peakL.load() > 0.02f; }, 10000))
        << "the device runs no callbacks";
}

TEST_F (WindowsAudio, ATakeRecordsThroughTheDevice)
{
    auto* device = startOnTheDefaultDevice();
    if (device == nullptr)
        SKIP_WITHOUT_SERVICE ("no Windows Audio device");
    ASSERT_NE (room, nullptr);
    const double rate = device->getCurrentSampleRate();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return room->strip->peakL.load() > 0.0f; }, 10000))
        << "the device runs no callbacks";

    ASSERT_TRUE (engine->startRecording()) << engine->transportStatus;
    testsupport::pumpFor (1500);
    ASSERT_TRUE (engine->stopRecording()) << engine->transportStatus;

    const auto take = engine->currentTakeFolder;
    EXPECT_EQ (take.getParentDirectory(), getRecordingsRoot());
    juce::StringArray names;
    for (auto& f : take.findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        names.add (f.getFileName());
        SCOPED_TRACE (f.getFileName().toStdString());
        // 1.5 s of pumping on the device's clock, give or take a loaded machine.
        wavtest::readTakeFile (f, rate, 0.5, 10.0);
    }
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), utf8 ("00_master.wav,01_入力_1.wav,02_連結ルーム.wav"));

    wavtest::expectStandInRoomSignal (take);
}

TEST_F (WindowsAudio, TheStreamOutputPlaysOnASharedDeviceBesideTheMainOne)
{
    auto* device = startOnTheDefaultDevice();
    if (device == nullptr)
        SKIP_WITHOUT_SERVICE ("no Windows Audio device");

    const auto names = engine->streamOutput.getOutputDeviceNames();
    ASSERT_FALSE (names.isEmpty()) << "no shared-mode output device listed";
    ASSERT_TRUE (engine->setStreamDevice (names[0]));
    EXPECT_TRUE (engine->streamOutput.deviceOpen.load()) << engine->streamOutput.status;
    EXPECT_EQ (engine->streamOutput.deviceName, names[0]);
    EXPECT_EQ (engine->streamOutput.deviceManager.getCurrentAudioDeviceType(), "Windows Audio");

    // The master's tap fills the FIFO from the main device's callbacks; the
    // stream device starts playing from it once its prebuffer is there.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return engine->streamOutput.isStarted(); }, 10000));
    ASSERT_TRUE (engine->setStreamDevice ({}));
    EXPECT_FALSE (engine->streamOutput.deviceOpen.load());
}
