// Audio-thread cost of the stream output and the desktop loopback source.
//
//  - stream: the master strip's tap writing a block into the stream FIFO (gain
//    0.5) plus the stream device's callback reading it back, per block;
//  - loopback: the loopback source reading a 44.1 kHz capture, resampling it to
//    the device rate (Lagrange, both sides) and cutting the backlog, per block.
// Prints nanoseconds per block and the share of the block's real-time budget.
// Usage: bench_stream_loopback [blockSize=256] [sampleRate=48000] [seconds=60]
#include "dsp/LoopbackSourceProcessor.h"
#include "dsp/StreamTapProcessor.h"
#include "io/DesktopLoopbackCapture.h"
#include "io/StreamOutput.h"
#include "tests/io/FakeStreamDeviceType.h"

#include <chrono>
#include <cstdio>

namespace
{
    template <typename Body>
    double nanosPerBlock (int blocks, Body&& body)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
            body();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / blocks;
    }

    void report (const char* what, double ns, int blockSize, double rate)
    {
        const double budgetNs = blockSize / rate * 1.0e9;
        std::printf ("%-34s block %4d @ %6.0f Hz: %9.1f ns/block, %6.3f %% of the real-time budget\n",
                     what, blockSize, rate, ns, 100.0 * ns / budgetNs);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = argc > 1 ? juce::String (argv[1]).getIntValue() : 256;
    const double rate = argc > 2 ? juce::String (argv[2]).getDoubleValue() : 48000.0;
    const double seconds = argc > 3 ? juce::String (argv[3]).getDoubleValue() : 60.0;
    const int blocks = (int) (seconds * rate / blockSize);

    juce::AudioBuffer<float> block (2, blockSize), out (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (ch, i, random.nextFloat() - 0.5f);

    {
        StreamOutput output;
        FakeStreamDeviceType::Options options;
        options.names = { "Bench" };
        options.rates = { rate };
        output.deviceManager.addAudioDeviceType (std::make_unique<FakeStreamDeviceType> ("ALSA", options));
        if (! output.open ("Bench", rate))
        {
            std::printf ("stream output did not open: %s\n", output.status.toRawUTF8());
            return 1;
        }
        output.gain = 0.5f;
        StreamTapProcessor tap (output);
        const double ns = nanosPerBlock (blocks, [&]
        {
            tap.processBlock (block, midi);
            output.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
        });
        report ("stream tap + stream callback", ns, blockSize, rate);
    }

    {
        DesktopLoopbackCapture capture ([] { return nullptr; });
        LoopbackSourceProcessor source (capture);
        source.prepareToPlay (rate, blockSize);
        source.enabled = true;
        capture.running = true;
        capture.captureRate = 44100.0;
        std::vector<float> packet (441);
        for (auto& v : packet)
            v = random.nextFloat() - 0.5f;

        double ns = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            // The capture side, outside the measured part: keep ~20 ms waiting.
            while (capture.getNumWaiting() < 882 + (int) (blockSize * 44100.0 / rate) + 8)
            {
                capture.pushToFifo (packet.data(), packet.data(), 441);
            }
            ns += nanosPerBlock (1, [&] { source.processBlock (out, midi); });
        }
        report ("loopback source (44.1 -> device)", ns / blocks, blockSize, rate);
    }
    return 0;
}
