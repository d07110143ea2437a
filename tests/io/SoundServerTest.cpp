// Desktop capture and stream output against a real sound server: the test
// command starts a PulseAudio server (PULSE_SERVER); without one these skip.

#include "tests/support/SpawnedProcess.h"
#include "dsp/LoopbackSourceProcessor.h"
#include "dsp/StreamTapProcessor.h"
#include "io/DesktopLoopbackCapture.h"
#include "io/StreamOutput.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    juce::String runCommand (const juce::String& command, int* exitCode = nullptr)
    {
        // Takes both stdout and stderr. code stays -1 if the process cannot start or does not end
        // within 5 s.
        testsupport::SpawnedProcess process;
        juce::String output;
        int code = -1;
        if (process.start (command, testsupport::SpawnedProcess::wantStdOut | testsupport::SpawnedProcess::wantStdErr))
        {
            output = process.readAllProcessOutput();
            if (process.waitForProcessToFinish (5000))
                code = (int) process.getExitCode();
        }
        if (exitCode != nullptr)
            *exitCode = code;
        // Trimmed so callers can parse the output, for example the module index printed by pactl
        // load-module.
        return output.trim();
    }

    bool serverReachable()
    {
        int code = -1;
        // pactl info exits with 0 only when a server answers; its output is not needed.
        runCommand ("pactl info", &code);
        return code == 0;
    }

    // A null sink of the test's own, removed again at the end.
    struct NullSink
    {
        explicit NullSink (const juce::String& sinkName) : name (sinkName)
        {
            // pactl prints the new module's index. On failure it prints error text, getIntValue
            // gives 0, and the tests' module > 0 checks fail.
            module = runCommand ("pactl load-module module-null-sink rate=48000 sink_name=" + name).getIntValue();
        }
        ~NullSink()
        {
            // Only a module that loaded is unloaded, so a failed load never runs "unload-module
            // 0".
            if (module > 0)
                runCommand ("pactl unload-module " + juce::String (module));
        }
        // The desktop capture follows the default sink, so this decides what it hears.
        void makeDefault() const { runCommand ("pactl set-default-sink " + name); }

        juce::String name;
        int module = 0;
    };

    juce::File writeTone (double frequency, double seconds)
    {
        // Named by the whole-number frequency, so 1000 Hz gives "tone1000.wav" and a second call
        // with that frequency replaces the file.
        auto file = testsupport::profileRoot().getChildFile ("tone" + juce::String ((int) frequency) + ".wav");
        // For example, 6 s gives 48000 × 6 = 288000 frames on each channel.
        juce::AudioBuffer<float> tone (2, (int) (48000 * seconds));
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            // Amplitude 0.5 is the level the capture test expects lastPeak to show.
            const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 48000.0);
            tone.setSample (0, i, v);
            tone.setSample (1, i, v);
        }
        // FileOutputStream appends to an existing file, so the old file goes first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // 16-bit stereo at 48 kHz, the rate the null sinks are created with. The writer is
        // destroyed at return, which writes the file out before paplay reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return file;
    }

    using testsupport::tonePower;

    // Plays the graph's part: runs the loopback source whenever enough captured
    // sound waits, and keeps the last `length` samples of its left output.
    struct SourceListener
    {
        DesktopLoopbackCapture& capture;
        // Declared after capture, so the reference is bound before the source is built from it.
        LoopbackSourceProcessor source { capture };
        // A window of the newest 24000 samples, which is 0.5 s at 48 kHz.
        juce::AudioBuffer<float> recent { 1, 24000 };

        explicit SourceListener (DesktopLoopbackCapture& c) : capture (c)
        {
            source.prepareToPlay (48000.0, 256);
            source.enabled = true;
        }

        // Listens until the output holds `frequency` as its strongest of the
        // candidates, for a whole window of `recent`, or the time is up.
        bool hears (double frequency, std::initializer_list<double> others, int timeoutMs = 10000)
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            int filled = 0, blocksSinceCheck = 0;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (juce::Time::getMillisecondCounter() < end)
            {
                // Runs the source only when at least 300 wait, more than one 256-sample block;
                // otherwise it sleeps 2 ms and looks again.
                if (capture.getNumWaiting() < 300)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    continue;
                }
                source.processBlock (block, midi);
                const int n = recent.getNumSamples();
                auto* r = recent.getWritePointer (0);
                // Shifts the window left by one block and appends the block's left channel, so the
                // window always holds the newest output.
                std::memmove (r, r + 256, sizeof (float) * (size_t) (n - 256));
                std::memcpy (r + n - 256, block.getReadPointer (0), sizeof (float) * 256);
                // Checks begin only once the window is full of real output, not the zeros it
                // starts with.
                filled = juce::jmin (n, filled + 256);

                // Checks once every 8 blocks (2048 samples) to limit the cost of tonePower.
                if (filled == n && ++blocksSinceCheck >= 8)
                {
                    blocksSinceCheck = 0;
                    const auto* x = recent.getReadPointer (0);
                    const double p = tonePower (x, n, frequency, 48000.0);
                    // The tone must pass a minimum strength, and every other candidate must have
                    // less than 1 % of its power.
                    bool strongest = std::sqrt (p) * 2.0 > 0.1;
                    for (double o : others)
                        strongest = strongest && tonePower (x, n, o, 48000.0) < p * 0.01;
                    if (strongest)
                    {
                        // The peak is taken from the same window that passed the check.
                        lastPeak = recent.getMagnitude (0, 0, n);
                        return true;
                    }
                }
            }
            return false;
        }

        double lastPeak = 0.0;        // of the window (gaps from a late producer do not lower it)
    };

    class SoundServerTest : public testsupport::ProfileTest
    {
    protected:
        void SetUp() override
        {
            // The profile comes first, then the switch to the sound server, then the skip if pactl
            // finds no server.
            ProfileTest::SetUp();
            testsupport::useSoundServer();
            if (! serverReachable())
                SKIP_WITHOUT_SERVICE ("no PulseAudio server reachable (PULSE_SERVER unset or server down)");
        }
    };
}

TEST_F (SoundServerTest, CaptureDeliversTheDefaultSinkAndFollowsItsChange)
{
    // Both sinks are unloaded by their destructors, even when an assertion ends the test early.
    NullSink first ("morvade_test_first"), second ("morvade_test_second");
    ASSERT_GT (first.module, 0);
    ASSERT_GT (second.module, 0);
    // The first sink is the default before the capture starts, so the capture begins on it.
    first.makeDefault();

    DesktopLoopbackCapture capture;
    SourceListener listener (capture);
    capture.start();
    // start does not wait for the capture to run, so this polls for up to 5 s.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return capture.running.load(); }, 5000));
    EXPECT_EQ (capture.captureRate.load(), 48000.0);

    testsupport::SpawnedProcess playFirst;
    // --device pins the player to the first sink, so it keeps playing there after the default
    // changes.
    ASSERT_TRUE (playFirst.start (juce::StringArray { "paplay", "--device=" + first.name, writeTone (1000.0, 6.0).getFullPathName() }));
    EXPECT_TRUE (listener.hears (1000.0, { 660.0 }));
    // Delivered at its own level: judged by the peak, since a player that the
    // machine holds back leaves gaps in the sink that lower the tone's power
    // over the window without any fault of the capture.
    EXPECT_NEAR (listener.lastPeak, 0.5, 0.02);

    // A new default sink: the capture moves to it.
    second.makeDefault();
    testsupport::SpawnedProcess playSecond;
    ASSERT_TRUE (playSecond.start (juce::StringArray { "paplay", "--device=" + second.name, writeTone (660.0, 6.0).getFullPathName() }));
    // The first player still runs on the first sink. Hearing 660 Hz with 1000 Hz below 1 % of its
    // power shows the capture now reads the second sink.
    EXPECT_TRUE (listener.hears (660.0, { 1000.0 }));
    EXPECT_TRUE (capture.running.load());

    // Both players stop first, so only the capture's own shutdown is timed.
    playFirst.kill();
    playSecond.kill();
    const double before = juce::Time::getMillisecondCounterHiRes();
    capture.stop();
    // stop must return within 500 ms.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 500.0);
    EXPECT_FALSE (capture.running.load());
}

TEST_F (SoundServerTest, MasterMixReachesTheStreamDevice)
{
    // As the default sink, it receives what the PulseAudio ALSA device plays, and the capture
    // listens to it.
    NullSink cable ("morvade_test_cable");
    ASSERT_GT (cable.module, 0);
    cable.makeDefault();

    StreamOutput output;
    const auto names = output.getOutputDeviceNames();
    juce::String pulseDevice;
    // The match ignores case, and the last matching name is kept.
    for (auto& n : names)
        if (n.containsIgnoreCase ("pulse"))
            pulseDevice = n;
    if (pulseDevice.isEmpty())
        SKIP_WITHOUT_SERVICE ("ALSA lists no PulseAudio device: " + names.joinIntoString (", "));

    ASSERT_TRUE (output.open (pulseDevice, 48000.0)) << output.status;
    EXPECT_TRUE (output.deviceOpen.load());
    // The stream is at half level; the main mix must stay at full level.
    output.gain = 0.5f;

    // The main device's audio thread: a 1 kHz master mix at real-time pace.
    StreamTapProcessor tap (output);
    std::atomic<bool> keepPlaying { true }, mixUnchanged { true };
    // 256 frames at 48 kHz last about 5333 µs. sleep_until on a running deadline keeps the pace
    // without drift building up.
    std::thread mainAudio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        int64_t position = 0;
        auto next = std::chrono::steady_clock::now();
        while (keepPlaying)
        {
            for (int i = 0; i < 256; ++i)
            {
                const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (position + i) / 48000.0);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            // Sample 100 is read before and after the tap, to show the tap leaves the main mix
            // unchanged.
            const float first = block.getSample (0, 100);
            tap.processBlock (block, midi);
            if (block.getSample (0, 100) != first)
                mixUnchanged = false;
            position += 256;
            next += std::chrono::microseconds (5333);
            std::this_thread::sleep_until (next);
        }
    });

    DesktopLoopbackCapture capture;
    SourceListener listener (capture);
    capture.start();
    // 660 Hz and 1088 Hz must each stay below 1 % of the 1000 Hz tone's power.
    const bool heard = listener.hears (1000.0, { 660.0, 1088.0 });
    EXPECT_TRUE (heard);
    EXPECT_NEAR (listener.lastPeak, 0.25, 0.02);   // the stream gain applies to the stream only
    EXPECT_TRUE (output.isStarted());

    // The feeding thread is joined before the capture stops and the output closes.
    keepPlaying = false;
    mainAudio.join();
    capture.stop();
    EXPECT_TRUE (mixUnchanged.load());
    output.close();
    EXPECT_FALSE (output.deviceOpen.load());
}
