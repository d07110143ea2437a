#include "io/TakeLoading.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>

using testsupport::ProfileTest;

namespace
{
    constexpr juce::int64 plenty = juce::int64 (1) << 30;

    juce::File testFile (const char* name) { return testsupport::profileRoot().getChildFile (name); }

    // Overwrites the size of the file's "data" chunk; returns the offset of its samples.
    juce::int64 setDataChunkSize (const juce::File& f, juce::uint32 size)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp ((const char*) bytes.getData() + i, "data", 4) == 0)
            {
                juce::FileOutputStream out (f);
                out.setPosition ((juce::int64) i + 4);
                out.writeInt ((int) size);
                return (juce::int64) i + 8;
            }
        return -1;
    }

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
        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    }
}

class TakeLoading : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        formats.registerBasicFormats();
    }

    takeload::Result load (const juce::File& f, double stripRate, juce::AudioBuffer<float>& take,
                           juce::int64 budget = plenty)
    {
        juce::int64 used = 0;
        return takeload::loadIntoMemory (f, formats, stripRate, budget, take, used);
    }

    juce::AudioFormatManager formats;
};

TEST_F (TakeLoading, AtTheStripRateTheTakeIsCopiedFrameForFrame)
{
    struct Case { const char* what; int channels; double fileRate; double stripRate; };
    const Case cases[] = {
        { "stereo at the strip rate",         2, 48000.0, 48000.0 },
        { "mono plays on both sides",         1, 48000.0, 48000.0 },
        { "under 1 Hz apart counts as equal", 2, 48000.0, 48000.5 },
        { "three channels: the first two",    3, 44100.0, 44100.0 },
    };
    for (auto& c : cases)
    {
        auto f = testFile ("copy.wav");
        ASSERT_TRUE (wavtest::write (f, c.channels, 1000, c.fileRate,
                                     [] (int ch, int i) { return wavtest::steps ((ch + 1) * 1000 + i); }));
        juce::AudioBuffer<float> take;
        ASSERT_EQ (load (f, c.stripRate, take), takeload::Result::loaded) << c.what;
        ASSERT_EQ (take.getNumChannels(), 2) << c.what;
        ASSERT_EQ (take.getNumSamples(), 1000) << c.what;
        for (int i = 0; i < 1000; i += 97)
        {
            EXPECT_EQ (take.getSample (0, i), wavtest::steps (1000 + i)) << c.what;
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
    EXPECT_NEAR (measuredFrequency (take.getReadPointer (0), take.getNumSamples(), 48000.0), 1000.0, 0.5);
    EXPECT_NEAR (measuredFrequency (take.getReadPointer (1), take.getNumSamples(), 48000.0), 1000.0, 0.5);
    EXPECT_NEAR (take.getMagnitude (0, 100, 40000), 0.5f, 0.01f);
}

TEST_F (TakeLoading, ATakeThatDoesNotFitStreamsInstead)
{
    auto f = testFile ("big.wav");
    ASSERT_TRUE (wavtest::write (f, 2, 10000, 48000.0, [] (int, int) { return 0.25f; }));

    juce::AudioBuffer<float> take;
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
    ASSERT_TRUE (wavtest::write (f, 2, 1000, 48000.0, [] (int, int) { return 0.1f; }, 16));
    ASSERT_GT (setDataChunkSize (f, 0x7ffffff0u), 0);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, 100000000);
    EXPECT_EQ (takeload::framesInFile (*reader, f.getSize()), (f.getSize()) / 4);
    juce::AudioBuffer<float> take;
    EXPECT_EQ (load (f, 48000.0, take), takeload::Result::loaded);
    EXPECT_EQ (take.getNumSamples(), f.getSize() / 4);
    EXPECT_NEAR (take.getSample (0, 999), 0.1f, 1.0 / 32768);

    // Beyond 2^31 frames nothing fits a buffer, whatever the budget.
    const juce::int64 huge = (juce::int64) 3 << 30;
    EXPECT_EQ (takeload::bytesNeeded (huge, 2, 48000.0, 48000.0), -1);
    EXPECT_EQ (takeload::bytesNeeded (huge, 1, 8000.0, 48000.0), -1);
    EXPECT_EQ (takeload::bytesNeeded ((juce::int64) 1 << 30, 2, 48000.0, 48000.0), (juce::int64) 8 << 30);
    EXPECT_EQ (takeload::bytesNeeded ((juce::int64) 1 << 30, 2, 96000.0, 48000.0),
              2 * (((juce::int64) 1 << 30) + 4) * 4 + 2 * (((juce::int64) 1 << 29) - 2) * 4);

    // A sparse file of more than 2^31 real frames: refused before anything is allocated.
    auto sparse = testFile ("sparse.wav");
    ASSERT_TRUE (wavtest::write (sparse, 1, 10, 48000.0, [] (int, int) { return 0.0f; }, 8));
    const auto dataStart = setDataChunkSize (sparse, 0xfffffff0u);
    ASSERT_GT (dataStart, 0);
    std::error_code ec;
    std::filesystem::resize_file (sparse.getFullPathName().toStdString(),
                                  (std::uintmax_t) dataStart + 0xfffffff0ull, ec);
    ASSERT_FALSE (ec);
    EXPECT_EQ (load (sparse, 48000.0, take, (juce::int64) 1 << 62), takeload::Result::tooLarge);
}

TEST_F (TakeLoading, FilesThatDoNotReadLeaveNoTake)
{
    auto junk = testFile ("junk.wav");
    junk.replaceWithText ("not audio");
    auto empty = testFile ("empty.wav");
    ASSERT_TRUE (wavtest::write (empty, 2, 0, 48000.0, [] (int, int) { return 0.0f; }));

    for (auto& f : { junk, empty, testFile ("missing.wav") })
    {
        juce::AudioBuffer<float> take;
        EXPECT_EQ (load (f, 48000.0, take), takeload::Result::failed) << f.getFileName();
    }
}
