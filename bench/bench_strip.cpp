// Time of ChannelStripProcessor::processBlock per block at 48 kHz, stereo, for block
// sizes 64, 256 and 1024: every effect off, each effect alone, all on, and playing a
// take from memory and streamed from disk. Prints mean and 99th percentile in
// microseconds and the share of the block's real-time budget.
#include "dsp/ChannelStripProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
    // Every scenario runs at this rate; with 20 s of audio, a 256-sample line measures 20 * 48000
    // / 256 = 3750 blocks.
    constexpr double rate = 48000.0;
    constexpr double secondsOfAudio = 20.0;

    enum class Take { none, memory, stream };

    struct Scenario
    {
        const char* name;
        float gate, vocal, comp, reverb;
        Take take;
    };

    // Writes 25 s of seeded stereo noise to the temp folder as a 24-bit WAV. That is 5 s more than
    // is measured, so 200 warm-up blocks of 1024 (about 4.3 s) plus 20 s still end inside the
    // take.
    juce::File writeTakeFile()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("bench_strip_take.wav");
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        // The writer now owns the stream and deletes it; destroying the writer on return also
        // finishes the file before any scenario reads it.
        stream.release();
        const int length = (int) ((secondsOfAudio + 5.0) * rate);
        juce::AudioBuffer<float> data (2, length);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                data.setSample (ch, i, dist (rng));
        writer->writeFromAudioSampleBuffer (data, 0, length);
        return file;
    }

    void runScenario (const Scenario& s, int blockSize, const juce::File& takeFile)
    {
        // Each scenario and block size gets a fresh strip, so no filter, envelope or take state
        // carries over between lines.
        ChannelStripProcessor strip;
        strip.prepareToPlay (rate, blockSize);
        strip.gateAmount = s.gate;
        strip.vocalAmount = s.vocal;
        strip.compAmount = s.comp;
        strip.reverbAmount = s.reverb;
        strip.reverbSize = 0.6f;
        strip.pan = 0.2f;

        if (s.take == Take::memory)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (takeFile));
            // The whole take is read into one buffer here, outside the timing, so the memory
            // scenario measures only the copying from it.
            juce::AudioBuffer<float> take (2, (int) reader->lengthInSamples);
            reader->read (&take, 0, take.getNumSamples(), 0, true, true);
            strip.loadTakeIntoMemory (take);
            strip.startTakePlayback();
        }
        else if (s.take == Take::stream)
        {
            strip.loadTakeForStreaming (takeFile);
            strip.startTakePlayback();
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
        std::vector<float> noise ((size_t) blockSize * 16);
        for (auto& x : noise)
            x = dist (rng);

        const int blocks = (int) (secondsOfAudio * rate / blockSize);
        // The pause is a tenth of the block's duration: 1e5 * 256 / 48000 gives 533 us against a
        // 5333 us block.
        const auto pause = std::chrono::microseconds ((int) (1.0e5 * blockSize / rate));
        std::vector<double> micros;
        micros.reserve ((size_t) blocks);
        int silentBlocks = 0;

        // The 200 negative blocks warm up caches, envelopes and the read-ahead; they are neither
        // timed into the results nor counted as silent.
        for (int b = -200; b < blocks; ++b)
        {
            // The source start steps through 16 offsets of half a block (0 to 1920 for 256), so
            // successive blocks differ. The right channel reads 7 samples later, and 15 *
            // blockSize / 2 + 7 + blockSize still fits in the 16-block noise vector.
            const float* src = noise.data() + (size_t) ((b & 15) * blockSize) / 2;
            buffer.copyFrom (0, 0, src, blockSize);
            buffer.copyFrom (1, 0, src + 7, blockSize);

            const auto start = std::chrono::steady_clock::now();
            strip.processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();

            if (b >= 0)
            {
                micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
                // An all-zero output block means the take supplied nothing; for a streamed take,
                // that is a read-ahead that fell behind.
                silentBlocks += buffer.getMagnitude (0, blockSize) == 0.0f ? 1 : 0;
            }
            // A pause between blocks, as between device callbacks (the blocks still
            // come ten times faster than real time); it also lets the read-ahead
            // thread keep up with a streamed take.
            std::this_thread::sleep_for (pause);
        }

        std::vector<double> sorted = micros;
        std::sort (sorted.begin(), sorted.end());
        double mean = 0.0;
        for (double m : micros)
            mean += m;
        mean /= (double) micros.size();
        // Index into the sorted times: 3750 blocks give 0.99 * 3749 = 3711.51, truncated to 3711.
        const double p99 = sorted[(size_t) (0.99 * (double) (sorted.size() - 1))];
        // Real-time budget in microseconds, 5333.3 for 256 samples at 48 kHz; both percentages
        // divide by it.
        const double budget = 1.0e6 * blockSize / rate;

        std::printf ("%-22s %6d %10.2f %10.2f %9.3f %9.3f", s.name, blockSize, mean, p99,
                     100.0 * mean / budget, 100.0 * p99 / budget);
        // Silent counts are printed only for scenarios that play a take.
        if (s.take != Take::none)
            std::printf ("   (silent blocks %d of %d)", silentBlocks, blocks);
        std::printf ("\n");
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;   // message manager for the framework's threads
    const auto takeFile = writeTakeFile();

    const Scenario scenarios[] = {
        { "all effects off",        0.0f, 0.0f, 0.0f, 0.0f, Take::none },
        { "gate only",              0.8f, 0.0f, 0.0f, 0.0f, Take::none },
        { "vocal enhancer only",    0.0f, 0.8f, 0.0f, 0.0f, Take::none },
        { "compressor only",        0.0f, 0.0f, 0.8f, 0.0f, Take::none },
        { "reverb send only",       0.0f, 0.0f, 0.0f, 0.8f, Take::none },
        { "all effects on",         0.8f, 0.8f, 0.8f, 0.8f, Take::none },
        { "memory take, fx off",    0.0f, 0.0f, 0.0f, 0.0f, Take::memory },
        { "streamed take, fx off",  0.0f, 0.0f, 0.0f, 0.0f, Take::stream },
        { "streamed take, fx on",   0.8f, 0.8f, 0.8f, 0.8f, Take::stream },
    };

    std::printf ("ChannelStripProcessor::processBlock, stereo, %.0f Hz, %.0f s of audio per line\n", rate, secondsOfAudio);
    std::printf ("%-22s %6s %10s %10s %9s %9s\n", "scenario", "block", "mean us", "p99 us", "mean %", "p99 %");
    std::printf ("(%% = share of the block's real-time budget: block / sample rate; blocks are fed at\n"
                 " ten times real time; a silent take block means the read-ahead fell behind)\n");
    // Each block size runs every scenario in order, all sharing the one take file, which is
    // deleted at the end.
    for (int blockSize : { 64, 256, 1024 })
        for (const auto& s : scenarios)
            runScenario (s, blockSize, takeFile);

    takeFile.deleteFile();
    return 0;
}
