/*
 * Tests takeload, which reads a recorded take into a two-channel float buffer at the strip's
 * sample rate. It resamples only when the rates differ by 1 Hz or more, and returns tooLarge when
 * the memory needed exceeds a byte budget. The fixture registers the basic formats for each test,
 * and load wraps loadIntoMemory with a large default budget, ignoring the bytes-used count.
 * Several tests write WAV or AIFF files whose headers claim more frames than follow them. These
 * check that framesInFile, openPlayableReader and the loader count only the whole frames really
 * present.
 */
#include "io/TakeLoading.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>

using testsupport::ProfileTest;

namespace
{
    // 2^30 bytes, more than any take here needs, unless a test passes its own budget.
    constexpr juce::int64 plenty = juce::int64 (1) << 30;

    juce::File testFile (const char* name) { return testsupport::profileRoot().getChildFile (name); }

    // Frequency of the signal from its upward zero crossings.
    double measuredFrequency (const float* x, int n, double rate)
    {
        int first = -1, last = -1, crossings = 0;
        for (int i = 1; i < n; ++i)
            if (x[i - 1] < 0 && x[i] >= 0)
            {
                if (first < 0) first = i;
                last = i;
                ++crossings;
            }
        // The first-to-last crossing span holds crossings - 1 whole periods. For example, 1001
        // crossings spanning 48000 frames at 48 kHz give 1000 * 48000 / 48000 = 1000 Hz. Fewer
        // than two crossings give 0.
        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    }
}

class TakeLoading : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // Adds WAV and AIFF readers, among others; without them no test file could be opened and
        // every load would fail.
        formats.registerBasicFormats();
    }

    takeload::Result load (const juce::File& f, double stripRate, juce::AudioBuffer<float>& take,
                           juce::int64 budget = plenty)
    {
        juce::int64 used = 0;
        // used receives the bytes the take occupies; these tests look only at the result and the
        // buffer.
        return takeload::loadIntoMemory (f, formats, stripRate, budget, take, used);
    }

    juce::AudioFormatManager formats;
};

TEST_F (TakeLoading, AtTheStripRateTheTakeIsCopiedFrameForFrame)
{
    struct Case { const char* what; int channels; double fileRate; double stripRate; };
    // The 0.5 Hz gap in the third case is below the 1 Hz threshold, so no resampling happens and
    // frames compare exactly. A three-channel file keeps only its first two channels.
    const Case cases[] = {
        { "stereo at the strip rate",         2, 48000.0, 48000.0 },
        { "mono plays on both sides",         1, 48000.0, 48000.0 },
        { "under 1 Hz apart counts as equal", 2, 48000.0, 48000.5 },
        { "three channels: the first two",    3, 44100.0, 44100.0 },
    };
    for (auto& c : cases)
    {
        auto f = testFile ("copy.wav");
        // Channel ch carries steps((ch + 1) * 1000 + i), so every channel and frame has its own
        // value and a swapped or shifted channel shows.
        ASSERT_TRUE (wavtest::write (f, c.channels, 1000, c.fileRate,
                                     [] (int ch, int i) { return wavtest::steps ((ch + 1) * 1000 + i); }));
        juce::AudioBuffer<float> take;
        ASSERT_EQ (load (f, c.stripRate, take), takeload::Result::loaded) << c.what;
        ASSERT_EQ (take.getNumChannels(), 2) << c.what;
        ASSERT_EQ (take.getNumSamples(), 1000) << c.what;
        // 97 does not divide 1000, so the probes spread over the whole take.
        for (int i = 0; i < 1000; i += 97)
        {
            EXPECT_EQ (take.getSample (0, i), wavtest::steps (1000 + i)) << c.what;
            // Mono copies the file's only channel, whose values start at 1000, to the right side.
            // Otherwise the right side is the second channel, starting at 2000.
            EXPECT_EQ (take.getSample (1, i), wavtest::steps ((c.channels == 1 ? 1000 : 2000) + i)) << c.what;
        }
    }
}

TEST_F (TakeLoading, A44k1TakeOnA48kStripKeepsItsPitchAndDuration)
{
    const int frames = 44100;   // one second
    auto f = testFile ("441.wav");
    ASSERT_TRUE (wavtest::write (f, 1, frames, 44100.0, [] (int, int i)
                                 { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0); }));

    juce::AudioBuffer<float> take;
    ASSERT_EQ (load (f, 48000.0, take), takeload::Result::loaded);
    // (int) (44100 / (44100 / 48000)) - 2 frames.
    EXPECT_EQ (take.getNumSamples(), 48000 - 2);
    // Both sides must still measure 1000 Hz after resampling; the magnitude check from frame 100
    // over 40000 frames shows the 0.5 amplitude was kept.
    EXPECT_NEAR (measuredFrequency (take.getReadPointer (0), take.getNumSamples(), 48000.0), 1000.0, 0.5);
    EXPECT_NEAR (measuredFrequency (take.getReadPointer (1), take.getNumSamples(), 48000.0), 1000.0, 0.5);
    EXPECT_NEAR (take.getMagnitude (0, 100, 40000), 0.5f, 0.01f);
}

TEST_F (TakeLoading, ATakeThatDoesNotFitStreamsInstead)
{
    auto f = testFile ("big.wav");
    ASSERT_TRUE (wavtest::write (f, 2, 10000, 48000.0, [] (int, int) { return 0.25f; }));

    juce::AudioBuffer<float> take;
    // Two channels of 10000 float frames need 2 * 10000 * 4 = 80000 bytes. One byte less gives
    // tooLarge and leaves the buffer empty, while exactly 80000 loads.
    EXPECT_EQ (load (f, 48000.0, take, 2 * 10000 * 4 - 1), takeload::Result::tooLarge);
    EXPECT_EQ (take.getNumSamples(), 0);
    EXPECT_EQ (load (f, 48000.0, take, 2 * 10000 * 4), takeload::Result::loaded);
    // Resampling needs the file and the result at once.
    EXPECT_EQ (load (f, 44100.0, take, 2 * 10000 * 4), takeload::Result::tooLarge);
}

TEST_F (TakeLoading, HeaderLengthsAreCheckedAgainstTheFileAndTheBufferLimit)
{
    // A header that claims far more frames than the file holds (as a crash can
    // leave it) counts only what is there.
    auto f = testFile ("cut.wav");
    // 16-bit stereo. claimDataBytes then writes a data size of 0x7ffffff0 bytes into the header,
    // which a reader turns into well over 100 million frames.
    ASSERT_TRUE (wavtest::write (f, 2, 1000, 48000.0, [] (int, int) { return 0.1f; }, 16));
    ASSERT_GT (wavtest::claimDataBytes (f, 0x7ffffff0u), 0);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, 100000000);
    // framesInFile checks the header against the file's real size and gives the 1000 frames
    // actually written.
    EXPECT_EQ (takeload::framesInFile (*reader, f), 1000);
    juce::AudioBuffer<float> take;
    EXPECT_EQ (load (f, 48000.0, take), takeload::Result::loaded);
    EXPECT_EQ (take.getNumSamples(), 1000);
    // Tolerance of one 16-bit step, since 0.1 was stored at 16 bits.
    EXPECT_NEAR (take.getSample (0, 999), 0.1f, 1.0 / 32768);

    // Beyond 2^31 frames nothing fits a buffer, whatever the budget.
    const juce::int64 huge = (juce::int64) 3 << 30;
    // bytesNeeded returns -1 when a frame count cannot fit a buffer. 3 * 2^30 frames is over 2^31,
    // so both calls fail whatever the rates.
    EXPECT_EQ (takeload::bytesNeeded (huge, 2, 48000.0, 48000.0), -1);
    EXPECT_EQ (takeload::bytesNeeded (huge, 1, 8000.0, 48000.0), -1);
    // 2^30 frames at equal rates: 2 channels * 4 bytes * 2^30 = 8 * 2^30 bytes, for the output
    // buffer alone.
    EXPECT_EQ (takeload::bytesNeeded ((juce::int64) 1 << 30, 2, 48000.0, 48000.0), (juce::int64) 8 << 30);
    // Resampling 96 kHz to 48 kHz counts both buffers: the file's frames plus 4, and half as many
    // output frames minus 2, each at 2 channels of 4 bytes.
    EXPECT_EQ (takeload::bytesNeeded ((juce::int64) 1 << 30, 2, 96000.0, 48000.0),
              2 * (((juce::int64) 1 << 30) + 4) * 4 + 2 * (((juce::int64) 1 << 29) - 2) * 4);

    // A sparse file of more than 2^31 real frames: refused before anything is allocated.
    auto sparse = testFile ("sparse.wav");
    // 8-bit mono, so each frame is one byte and 0xfffffff0 bytes of data make over 4 billion
    // frames.
    ASSERT_TRUE (wavtest::write (sparse, 1, 10, 48000.0, [] (int, int) { return 0.0f; }, 8));
    const auto dataStart = wavtest::claimDataBytes (sparse, 0xfffffff0u);
    ASSERT_GT (dataStart, 0);
    std::error_code ec;
    // Extends the file so its real size backs the header's claim; where the file system supports
    // it, the added range is sparse and takes no disk space.
    std::filesystem::resize_file (sparse.getFullPathName().toStdString(),
                                  (std::uintmax_t) dataStart + 0xfffffff0ull, ec);
    ASSERT_FALSE (ec);
    // Even a budget of 2^62 bytes gives tooLarge, so the frame limit is checked separately from
    // the budget.
    EXPECT_EQ (load (sparse, 48000.0, take, (juce::int64) 1 << 62), takeload::Result::tooLarge);
}

TEST_F (TakeLoading, OnlyTheFramesAfterTheHeaderCount)
{
    // Headers that claim more than follows them, as a crash, a full disk or a
    // cut copy leaves them: the take is what is really in the file, and a file
    // with no whole frame is no take at all.
    auto aiff = [] (const juce::File& f, int frames, int keepFrames)
    {
        // Writes a 16-bit stereo AIFF at 0.25, then truncates it so the header keeps its frame
        // count while fewer frames follow.
        f.deleteFile();
        juce::AiffAudioFormat format;
        // The released stream is handed to the writer, which owns and closes it once created.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (f.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> b (2, frames);
        for (int i = 0; i < frames; ++i)
            b.setSample (0, i, 0.25f), b.setSample (1, i, 0.25f);
        writer->writeFromAudioSampleBuffer (b, 0, frames);
        // Resetting the writer completes the header and closes the file before it is truncated.
        writer.reset();
        // Cut the sound data after `keepFrames` frames; the header still says `frames`.
        const auto start = takeload::audioDataStart (f);
        // 4 bytes per frame: two channels of 16 bits.
        std::filesystem::resize_file (f.getFullPathName().toStdString(), (std::uintmax_t) (start + keepFrames * 4));
    };

    // file defaults to a .wav name; only the AIFF case sets its own.
    struct Case { const char* what; std::function<bool (const juce::File&)> make; juce::int64 frames; const char* file = "claims.wav"; };
    // frames is the count really present, not the header's claim; zero means no whole frame, so
    // loading must fail.
    const Case cases[] = {
        { "44 bytes that claim 2 GB", [] (const juce::File& f) { return wavtest::writeClaimingMore (f, wavtest::twoGigabytesOfFrames, 0); }, 0 },
        { "a frame cut short only",   [] (const juce::File& f) { return wavtest::writeClaimingMore (f, wavtest::twoGigabytesOfFrames, 0, 5); }, 0 },
        { "7 frames that claim 2 GB", [] (const juce::File& f) { return wavtest::writeClaimingMore (f, wavtest::twoGigabytesOfFrames, 7); }, 7 },
        { "1000 frames and a stray",  [] (const juce::File& f) { return wavtest::writeClaimingMore (f, 5000, 1000, 4); }, 1000 },
        { "whole file",               [] (const juce::File& f) { return wavtest::writeClaimingMore (f, 1000, 1000); }, 1000 },
        { "AIFF cut to 300 of 1000",  [&] (const juce::File& f) { aiff (f, 1000, 300); return true; }, 300, "claims.aiff" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto f = testFile (c.file);
        ASSERT_TRUE (c.make (f));

        // The reader's lengthInSamples must equal the real frame count; no reader counts as 0
        // frames.
        auto reader = takeload::openPlayableReader (f, formats);
        EXPECT_EQ (reader != nullptr ? reader->lengthInSamples : 0, c.frames);

        // Each file loads both without and with resampling, so the cut length is honoured on both
        // paths. Length and last sample are compared only at 48 kHz, where frames map one to one.
        for (double stripRate : { 48000.0, 44100.0 })
        {
            juce::AudioBuffer<float> take;
            const auto result = load (f, stripRate, take);
            if (c.frames == 0)
            {
                EXPECT_EQ (result, takeload::Result::failed);
                continue;
            }
            ASSERT_EQ (result, takeload::Result::loaded);
            if (stripRate == 48000.0)
            {
                ASSERT_EQ (take.getNumSamples(), c.frames);
                // The last real frame must still read 0.25, so the take ends on data from the
                // file.
                EXPECT_NEAR (take.getSample (1, (int) c.frames - 1), 0.25f, 1.0e-4f);
            }
        }
    }
}

TEST_F (TakeLoading, FilesThatDoNotReadLeaveNoTake)
{
    auto junk = testFile ("junk.wav");
    junk.replaceWithText ("not audio");
    auto empty = testFile ("empty.wav");
    // A valid WAV header with zero frames.
    ASSERT_TRUE (wavtest::write (empty, 2, 0, 48000.0, [] (int, int) { return 0.0f; }));

    // A text file, a zero-frame WAV and a missing file must all give failed, not tooLarge or an
    // empty loaded take.
    for (auto& f : { junk, empty, testFile ("missing.wav") })
    {
        juce::AudioBuffer<float> take;
        EXPECT_EQ (load (f, 48000.0, take), takeload::Result::failed) << f.getFileName();
    }
}
