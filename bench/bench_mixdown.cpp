// Mixdown of a take against `sox -m` on the same files, and the memory-mode load
// of one track.
//
// Makes 8 stereo 24-bit tracks of 10 minutes at 48 kHz (noise at about -20 dBFS)
// in a temporary folder, then:
//  - times mixdown::mixTake (gains and pans like a session) and `sox -D -m` with
//    explicit per-input gains, in the same run; prints the time ratio;
//  - reads the peak resident memory of this process around the mixdown and of
//    the sox child (getrusage);
//  - loads one track into memory at the strip's rate and with resampling from
//    44.1 kHz, and prints milliseconds per track-minute.
// Usage: bench_mixdown [minutes=10] [tracks=8]
#include "io/TakeLoading.h"
#include "io/TakeMixdown.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>
#include <cstdio>

namespace
{
    double peakRssMB (int who)
    {
        rusage usage {};
        getrusage (who, &usage);
        return (double) usage.ru_maxrss / 1024.0;   // kilobytes on Linux
    }

    // User plus system CPU time in milliseconds: on a busy machine the wall time
    // also counts the time other processes had the cores.
    double cpuMs (int who)
    {
        rusage usage {};
        getrusage (who, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
             + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    double currentRssMB()
    {
        auto status = juce::File ("/proc/self/status").loadFileAsString();
        auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.trim().getDoubleValue() / 1024.0;
    }

    bool writeTrack (const juce::File& file, juce::int64 frames, double rate, int seed)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();

        juce::Random random (seed);
        juce::AudioBuffer<float> block (2, 65536);
        for (juce::int64 pos = 0; pos < frames; pos += block.getNumSamples())
        {
            const int n = (int) std::min<juce::int64> (block.getNumSamples(), frames - pos);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, (random.nextFloat() - 0.5f) * 0.2f);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
        }
        return true;
    }
}

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 10.0;
    const int trackCount = argc > 2 ? juce::String (argv[2]).getIntValue() : 8;
    const double rate = 48000.0;
    const auto frames = (juce::int64) (minutes * 60.0 * rate);

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("morvade-bench-mixdown", "");
    folder.createDirectory();
    std::printf ("mixdown benchmark: %d stereo 24-bit tracks of %.1f min at %.0f Hz in %s\n",
                 trackCount, minutes, rate, folder.getFullPathName().toRawUTF8());

    std::vector<mixdown::Track> tracks;
    juce::StringArray sox { "/usr/bin/sox", "-D", "-m" };
    for (int t = 0; t < trackCount; ++t)
    {
        auto f = folder.getChildFile (juce::String (t + 1).paddedLeft ('0', 2) + "_track.wav");
        if (! writeTrack (f, frames, rate, t + 1))
        {
            std::printf ("could not write %s\n", f.getFullPathName().toRawUTF8());
            return 1;
        }
        const float gain = 0.5f + 0.1f * (float) t;
        tracks.push_back ({ f, gain, 0.0f, 0.0 });
        sox.addArray ({ "-v", juce::String (gain * std::sqrt (0.5), 9), f.getFullPathName() });
    }
    const double trackAsFloatMB = (double) frames * 2 * sizeof (float) / (1024.0 * 1024.0);

    // Ours.
    const double rssBefore = currentRssMB();
    juce::String error;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const auto c0 = cpuMs (RUSAGE_SELF);
    auto out = mixdown::mixTake (folder, tracks, 0.9f, error);
    const auto oursMs = juce::Time::getMillisecondCounterHiRes() - t0;
    const auto oursCpuMs = cpuMs (RUSAGE_SELF) - c0;
    const double oursPeakMB = peakRssMB (RUSAGE_SELF);
    if (out == juce::File())
    {
        std::printf ("mixdown failed: %s\n", error.toRawUTF8());
        return 1;
    }

    // sox on the same files, with the same per-input gains (pan 0: gain x cos(pi/4)).
    sox.addArray ({ "-b", "24", folder.getChildFile ("sox_mix.wav").getFullPathName(), "vol", "0.9" });
    juce::ChildProcess child;
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    if (! child.start (sox))
    {
        std::printf ("sox did not start\n");
        return 1;
    }
    child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    const auto soxMs = juce::Time::getMillisecondCounterHiRes() - t1;
    const auto soxCpuMs = cpuMs (RUSAGE_CHILDREN);
    const double soxPeakMB = peakRssMB (RUSAGE_CHILDREN);

    const double audioSeconds = minutes * 60.0;
    std::printf ("mixdown   : %8.0f ms wall, %8.0f ms CPU (%.4f of the audio's real time in CPU)\n",
                 oursMs, oursCpuMs, oursCpuMs / (audioSeconds * 1000.0));
    std::printf ("sox -m    : %8.0f ms wall, %8.0f ms CPU\n", soxMs, soxCpuMs);
    std::printf ("time ratio ours / sox: %.2f wall, %.2f CPU (target below 1)\n",
                 oursMs / soxMs, oursCpuMs / soxCpuMs);
    std::printf ("peak memory: ours %.0f MB (process, %.0f MB before the mixdown), sox %.0f MB;"
                 " one track as float %.0f MB, target below %.0f MB\n",
                 oursPeakMB, rssBefore, soxPeakMB, trackAsFloatMB, trackAsFloatMB + 64.0);

    // Memory-mode load of one track.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (double stripRate : { 48000.0, 44100.0 })
    {
        juce::AudioBuffer<float> take;
        juce::int64 used = 0;
        const auto t2 = juce::Time::getMillisecondCounterHiRes();
        const auto c2 = cpuMs (RUSAGE_SELF);
        const auto result = takeload::loadIntoMemory (tracks[0].file, formats, stripRate,
                                                      takeload::defaultBudgetBytes(), take, used);
        const auto loadMs = juce::Time::getMillisecondCounterHiRes() - t2;
        const auto loadCpuMs = cpuMs (RUSAGE_SELF) - c2;
        std::printf ("memory load (%s): %.0f ms wall, %.0f ms CPU for %.1f min:"
                     " %.1f ms wall, %.1f ms CPU per track-minute%s\n",
                     stripRate == rate ? "same rate" : "48 kHz file on a 44.1 kHz strip",
                     loadMs, loadCpuMs, minutes, loadMs / minutes, loadCpuMs / minutes,
                     result == takeload::Result::loaded ? "" : " (not loaded)");
    }

    folder.deleteRecursively();
    return 0;
}
