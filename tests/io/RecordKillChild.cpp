// Records a take through the engine and waits to be killed. Runs in the
// profile that MORVADE_PROFILE_DIR names: the bridge stand-ins, four audio
// inputs on the fake device (the second with the "Test Gain" plug-in, dry
// recording on), every input fed its own pattern (RecordKillChild.h) at about
// twice real time. Once every file reads back at least the audio of its last
// whole second, it reports on descriptor 3 and sleeps until killed.
// Exit status: 2 set-up failed, 3 recording did not start, 4 files never flushed.
//
// With the arguments "full-disk <folder>" it records instead until the engine ends
// the take by itself (its recordings live on a small file system that fills up),
// copies the take folder to <folder>, writes the engine's status on descriptor 3
// and exits (5: the take never ended).
#include "dsp/ChannelStripProcessor.h"
#include "dsp/InputTapProcessor.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/io/RecordKillChild.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
    using namespace recordkill;

    void feed (FakeAudioDevice& device, std::int64_t& frame)
    {
        std::vector<std::vector<float>> inputs (numInputs, std::vector<float> (blockSize));
        for (int c = 0; c < numInputs; ++c)
            for (int i = 0; i < blockSize; ++i)
                inputs[(size_t) c][(size_t) i] = inputSample (c, frame + i);
        device.process (inputs);
        frame += blockSize;
    }

    juce::int64 framesInHeader (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    int setUp (AudioEngine& engine, FakeAudioDevice*& device)
    {
        device = openFakeDevice (engine.deviceManager, "Fake 4x2");
        if (device == nullptr
            || ! testsupport::pumpUntil ([&] { return device->getActiveInputChannels().countNumberOfSetBits() == numInputs
                                                      && engine.lastDeviceName == "Fake 4x2"; }))
            return 2;
        testsupport::pumpFor (50);

        enginetest::buildBridgeChannels (engine, 1);
        for (int i = 1; i < numInputs; ++i)
        {
            auto* c = engine.addAudioInputChannel();
            if (c == nullptr)
                return 2;
            c->inputCh = i;
            c->name = "In " + juce::String (i + 1);
        }
        juce::String error;
        if (! enginetest::findChannel (engine, "In 2")->addPlugin (enginetest::knowFixture (engine, "Test Gain"), error))
            return 2;
        engine.recordDry = true;
        engine.rebuildConnections();
        return 0;
    }

    int recordUntilTheDiskIsFull (const juce::File& copyTo)
    {
        AudioEngine engine;
        FakeAudioDevice* device = nullptr;
        if (const int failed = setUp (engine, device))
            return failed;

        std::int64_t frame = 0;
        if (! engine.startRecording())
            return 3;

        const auto rate = engine.getSampleRate();
        const auto give = juce::Time::getMillisecondCounter() + 60000;
        while (engine.recording && juce::Time::getMillisecondCounter() < give)
        {
            feed (*device, frame);
            testsupport::pumpFor (1);
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (0.5e6 * blockSize / rate)));
        }
        if (engine.recording)
            return 5;

        engine.currentTakeFolder.copyDirectoryTo (copyTo);
        const auto report = engine.transportStatus.toStdString() + "\n";
        [[maybe_unused]] auto written = write (reportFd, report.data(), report.size());
        return 0;
    }

    int run()
    {
        AudioEngine engine;
        FakeAudioDevice* device = nullptr;
        if (const int failed = setUp (engine, device))
            return failed;

        std::int64_t frame = 0;
        for (int b = 0; b < blocksBefore; ++b)
            feed (*device, frame);

        if (! engine.startRecording())
            return 3;

        // 2.5 s of audio at twice real time.
        const auto rate = engine.getSampleRate();
        const auto recordFrames = (std::int64_t) (2.5 * rate);
        const auto startFrame = frame;
        while (frame - startFrame < recordFrames)
        {
            feed (*device, frame);
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (0.5e6 * blockSize / rate)));
        }
        const auto recorded = frame - startFrame;

        // Every file must hold the whole seconds before it is killed.
        const auto flushed = (recorded / (std::int64_t) rate) * (std::int64_t) rate;
        const auto files = engine.currentTakeFolder.findChildFiles (juce::File::findFiles, true, "*.wav");
        const bool ready = ! files.isEmpty() && testsupport::pumpUntil ([&]
        {
            for (auto& f : files)
                if (framesInHeader (f) < flushed)
                    return false;
            return true;
        }, 30000);
        if (! ready)
            return 4;

        std::int64_t dropped = 0;
        for (auto* c : engine.channels)
        {
            if (c->strip != nullptr)
                dropped += c->strip->recorder.getDroppedBlocks();
            if (c->inputTap != nullptr)
                dropped += c->inputTap->recorder.getDroppedBlocks();
        }
        dropped += engine.masterStrip->recorder.getDroppedBlocks();

        char line[64];
        const int n = std::snprintf (line, sizeof (line), "%lld %lld\n", (long long) recorded, (long long) dropped);
        [[maybe_unused]] auto written = write (reportFd, line, (size_t) n);

        for (;;)
            pause();
    }
}

int main (int argc, char** argv)
{
    // Only the fake device: no JACK server is asked.
    ::setenv ("JACK_DEFAULT_SERVER", "morvade-tests-without-jack", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && juce::String (argv[1]) == "full-disk")
        return recordUntilTheDiskIsFull (juce::File (juce::String (argv[2])));
    return run();
}
