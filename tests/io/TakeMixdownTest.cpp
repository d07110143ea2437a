/*
 * Tests mixdown::mixTake, which sums a take's track files into one 24-bit stereo WAV in the take
 * folder. It applies each track's gain, constant-power pan and delay, then the master gain, and
 * reports failures as error text. The fixture's track helper writes ramp content into the take
 * folder, so expected samples can be computed from the same ramp. Two helper formats replace the
 * default writer, one never making a writer and one noting the folder's files when its writer is
 * made. Further tests compare against sox and, on Linux, mix onto a small private tmpfs to reach
 * the disk-full path.
 */
#include "tests/support/SpawnedProcess.h"
#include "io/TakeMixdown.h"
#include "persistence/TextFiles.h"
#include "persistence/AppDataPaths.h"
#include "tests/io/WavTestFiles.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using testsupport::ProfileTest;

namespace
{
    // The sox program of this system: Debian's, or a Windows build on the PATH.
    juce::File soxProgram()
    {
       #if JUCE_WINDOWS
        // Entries are split on ';' with double quotes as quote marks, and only absolute
        // directories are searched, so a relative entry is never resolved against the working
        // directory.
        const juce::String path (std::getenv ("PATH"));
        for (auto& dir : juce::StringArray::fromTokens (path, ";", "\""))
            if (dir.isNotEmpty() && juce::File::isAbsolutePath (dir))
                if (auto sox = juce::File (dir).getChildFile ("sox.exe"); sox.existsAsFile())
                    return sox;
        // An empty File; the caller sees existsAsFile false and skips the test.
        return {};
       #else
        return juce::File ("/usr/bin/sox");
       #endif
    }

    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // A format whose writer cannot be made.
    class NoWriterFormat final : public juce::AudioFormat
    {
    public:
        // Registered under the .wav extension so it can be passed to mixTake in place of WAV.
        NoWriterFormat() : juce::AudioFormat ("none", ".wav") {}
        juce::Array<int> getPossibleSampleRates() override { return {}; }
        juce::Array<int> getPossibleBitDepths() override { return {}; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteOnFail) override
        {
            // A failing reader must delete the stream when deleteOnFail is set, as the AudioFormat
            // interface requires.
            if (deleteOnFail)
                delete in;
            return nullptr;
        }
        // Always null: the case whose error text the test checks. The using declaration after it
        // keeps the base's other overloads visible despite this override.
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }
        using juce::AudioFormat::createWriterFor;
    };

    // WAV, but the writer is made only after the folder's names were noted:
    // the mixdown's temporary file is in place by then.
    class ListingWavFormat final : public juce::WavAudioFormat
    {
    public:
        explicit ListingWavFormat (juce::File f) : folder (std::move (f)) {}

        using juce::WavAudioFormat::createWriterFor;
        // Only the channel-layout overload is overridden. The test needs mixTake to reach it once
        // the temporary output file exists, so the listing sees that file.
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* out, double rate,
                                                  const juce::AudioChannelSet& layout, int bits,
                                                  const juce::StringPairArray& metadata, int quality) override
        {
            // Only files directly in the folder are listed, so the names are the tracks plus
            // whatever mixTake created before asking for a writer.
            for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
                namesWhileWriting.add (f.getFileName());
            return juce::WavAudioFormat::createWriterFor (out, rate, layout, bits, metadata, quality);
        }

        juce::File folder;
        juce::StringArray namesWhileWriting;
    };

    // Track content: left k steps, right -k steps, where k grows from `base`.
    float ramp (int base, int channel, int frame)
    {
        // frame % 2000 keeps k within base to base + 1999. Left and right have opposite signs, so
        // a swapped side or a lost channel shows in the per-side check.
        const int k = base + (frame % 2000);
        return wavtest::steps (channel == 0 ? k : -k);
    }
}

class TakeMixdown : public ProfileTest
{
protected:
    // One take folder per test.
    juce::File folder = getRecordingsRoot().getChildFile ("2026-12-13_20-00-00");

    // Uses EXPECT rather than ASSERT, so a failed write is reported while the helper still returns
    // the file.
    juce::File track (const char* name, int channels, int frames, int base, double rate = 48000.0)
    {
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (wavtest::write (f, channels, frames, rate,
                                     [base] (int c, int i) { return ramp (base, c, i); }));
        return f;
    }
};

TEST_F (TakeMixdown, MixesGainPanDelayAndMasterAsTheFormulaSays)
{
    struct Input { int channels; int frames; int base; float gain; float pan; double delayMs; };
    struct Case { const char* what; std::vector<Input> inputs; float master; int expectedLength; };
    // The expected length is the latest track end after delay. 10 ms at 48 kHz is 480 frames,
    // giving 4800 + 480, and 5 ms is 240, giving 9600 + 240. 0.03 ms is 1.44 frames, truncated to
    // 1, giving 101. A -10 ms delay drops the first 480 frames, but the mix keeps 4800 frames, the
    // last 480 silent.
    const Case cases[] = {
        { "hard left, 10 ms late",      { { 2, 4800, 1000, 1.0f, -1.0f, 10.0 } },  1.0f, 4800 + 480 },
        { "centre is -3 dB each side",  { { 2, 4800, 1000, 0.5f, 0.0f, 0.0 } },    1.0f, 4800 },
        { "hard right",                 { { 2, 4800, 1000, 1.0f, 1.0f, 0.0 } },    1.0f, 4800 },
        { "early: first frames dropped", { { 2, 4800, 1000, 1.0f, 0.0f, -10.0 } }, 1.0f, 4800 },
        { "mono file feeds both sides", { { 1, 4800, 3000, 1.0f, 0.0f, 0.0 } },    1.0f, 4800 },
        { "master gain after the sum",  { { 2, 4800, 1000, 1.0f, 0.0f, 0.0 },
                                          { 2, 9600, 500, 2.0f, 0.5f, 5.0 } },     0.25f, 9600 + 240 },
        { "fractional delay truncates", { { 2, 100, 1000, 1.0f, 0.0f, 0.03 } },    1.0f, 101 },
    };

    for (auto& c : cases)
    {
        folder.deleteRecursively();
        std::vector<mixdown::Track> tracks;
        int n = 1;
        for (auto& in : c.inputs)
        {
            const auto name = juce::String (n++).paddedLeft ('0', 2) + "_t.wav";
            tracks.push_back ({ track (name.toRawUTF8(), in.channels, in.frames, in.base), in.gain, in.pan, in.delayMs });
        }

        for (int chunk : { 65536, 333 })   // the chunk size does not change the result
        {
            juce::String error;
            // The last argument is the chunk size in frames. 333 divides none of the lengths, so
            // chunk boundaries fall mid-track. nullptr keeps the default format.
            auto out = mixdown::mixTake (folder, tracks, c.master, error, nullptr, chunk);
            // The mix always goes to the fixed mix file name in the take folder.
            ASSERT_EQ (out, folder.getChildFile ("MORVADE_mix.wav")) << c.what << " " << error;
            EXPECT_TRUE (error.isEmpty());

            double rate = 0; int bits = 0, channels = 0;
            auto mix = wavtest::read (out, &rate, &bits, &channels);
            // Inputs are 48 kHz; the mix is written at that rate, 24-bit, stereo.
            EXPECT_EQ (rate, 48000.0);
            EXPECT_EQ (bits, 24);
            EXPECT_EQ (channels, 2);
            ASSERT_EQ (mix.getNumSamples(), c.expectedLength) << c.what;

            // The formula, frame by frame.
            juce::AudioBuffer<double> expected (2, c.expectedLength);
            expected.clear();
            for (auto& in : c.inputs)
            {
                // Pan -1 to 1 maps to an angle of 0 to pi/2. So -1 gives left gain 1 and right 0,
                // 0 gives cos(pi/4) = sin(pi/4) ≈ 0.707 per side, and +1 gives right only.
                const double angle = (in.pan + 1.0) * 0.25 * juce::MathConstants<double>::pi;
                const double gl = std::cos (angle) * in.gain, gr = std::sin (angle) * in.gain;
                // Truncation toward zero: 10 ms gives 480, 0.03 ms gives 1 (from 1.44), and -10 ms
                // gives -480.
                const int offset = (int) (in.delayMs * 48000.0 / 1000.0);
                for (int i = 0; i < in.frames; ++i)
                {
                    const int j = offset + i;
                    // Frames moved before the start by a negative delay, or past the mix length,
                    // are dropped.
                    if (j < 0 || j >= c.expectedLength)
                        continue;
                    expected.getWritePointer (0)[j] += gl * ramp (in.base, 0, i);
                    // A mono file's only channel feeds the right side too.
                    expected.getWritePointer (1)[j] += gr * ramp (in.base, in.channels == 1 ? 0 : 1, i);
                }
            }
            int worst = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.expectedLength; ++i)
                {
                    // The master gain scales the sum, not each track, which the two-track case
                    // with master 0.25 checks.
                    const double diff = std::abs (mix.getSample (ch, i) - expected.getSample (ch, i) * c.master);
                    // The difference in 24-bit steps, rounded; at most one step is allowed.
                    worst = std::max (worst, (int) std::lround (diff / wavtest::lsb24));
                }
            EXPECT_LE (worst, 1) << c.what << " chunk " << chunk;
        }
    }
}

TEST_F (TakeMixdown, ErrorsAreReportedWithTheirTexts)
{
    juce::String error;

    // No folder.
    EXPECT_EQ (mixdown::mixTake (folder, {}, 1.0f, error), juce::File());
    // The message is compared byte for byte with the text mixTake sets.
    EXPECT_EQ (error, utf8 ("\xe3\x83\x86\xe3\x82\xa4\xe3\x82\xaf\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x81\x8c\xe8\xa6\x8b\xe3\x81\xa4\xe3\x81\x8b\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82"));

    // Nothing readable: missing, empty and non-audio files.
    folder.createDirectory();
    // A zero-frame WAV, a text file under a .wav name and a file never created: none yields audio,
    // so mixTake returns no file.
    auto empty = track ("01_empty.wav", 2, 0, 0);
    auto junk = folder.getChildFile ("02_junk.wav");
    junk.replaceWithText ("junk");
    EXPECT_EQ (mixdown::mixTake (folder, { { folder.getChildFile ("03_x.wav") }, { empty }, { junk } }, 1.0f, error),
               juce::File());
    EXPECT_EQ (error, utf8 ("\xe5\x90\x88\xe6\x88\x90\xe3\x81\xa7\xe3\x81\x8d\xe3\x82\x8b\xe9\x8c\xb2\xe9\x9f\xb3\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xef\xbc\x88REC\xe5\xaf\xbe\xe8\xb1\xa1\xe3\x83\xbb\xe3\x83\x9f\xe3\x83\xa5\xe3\x83\xbc\xe3\x83\x88\xe3\x83\xbb\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe7\xa2\xba\xe8\xaa\x8d\xef\xbc\x89\xe3\x80\x82"));
    // An empty track list in an existing folder also fails; its text is not checked here.
    EXPECT_EQ (mixdown::mixTake (folder, {}, 1.0f, error), juce::File());

    // No writer.
    auto good = track ("04_good.wav", 2, 480, 100);
    // With a format that never gives a writer, no mix file may appear.
    NoWriterFormat none;
    EXPECT_EQ (mixdown::mixTake (folder, { { good } }, 1.0f, error, &none), juce::File());
    EXPECT_EQ (error, utf8 ("WAV \xe3\x83\xa9\xe3\x82\xa4\xe3\x82\xbf\xe3\x83\xbc\xe3\x82\x92\xe4\xbd\x9c\xe6\x88\x90\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82"));
    EXPECT_FALSE (folder.getChildFile ("MORVADE_mix.wav").exists());

    // The mix cannot take its place: a folder of that name with something in it.
    auto blocker = folder.getChildFile ("MORVADE_mix.wav");
    // create() makes the parent too, so the mix name becomes a non-empty folder that a file cannot
    // be moved onto.
    blocker.getChildFile ("keep.txt").create();
    EXPECT_EQ (mixdown::mixTake (folder, { { good } }, 1.0f, error), juce::File());
    EXPECT_EQ (error, utf8 ("\xe5\x87\xba\xe5\x8a\x9b\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe4\xbd\x9c\xe6\x88\x90\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82"));
    // The failure must leave the blocking folder's content untouched.
    EXPECT_TRUE (blocker.getChildFile ("keep.txt").existsAsFile());

    // No temporary file is left behind by any of these.
    juce::StringArray left;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        left.add (f.getFileName());
    left.sort (false);
    // Only the three inputs remain after the failed calls in the folder. The blocker is a folder,
    // so findFiles does not list it.
    EXPECT_EQ (left.joinIntoString (","), "01_empty.wav,02_junk.wav,04_good.wav");
}

TEST_F (TakeMixdown, OnlyTheFramesAFileHoldsAreMixed)
{
    // Headers that claim a minute of audio over what the files really hold.
    struct Case { const char* what; std::vector<int> realFrames; int mixFrames; };
    // Each header claims a minute (60 * 48000 frames) while realFrames follow. mixFrames is the
    // expected length; zero means mixTake must fail with nothingToMixText and write nothing. An
    // empty track beside a cut one does not stop the mix.
    const Case cases[] = {
        { "one header without samples",      { 0 },        0 },
        { "two headers without samples",     { 0, 0 },     0 },
        { "one cut file",                    { 480 },      480 },
        { "a cut file beside an empty one",  { 0, 960 },   960 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        std::vector<mixdown::Track> tracks;
        for (size_t i = 0; i < c.realFrames.size(); ++i)
        {
            auto f = folder.getChildFile ("0" + juce::String ((int) i + 1) + "_t.wav");
            ASSERT_TRUE (wavtest::writeClaimingMore (f, 60 * 48000, c.realFrames[i], 3));
            // Gain 1, hard left: the left side carries the file's samples unchanged.
            tracks.push_back ({ f, 1.0f, -1.0f });
        }

        juce::String error;
        const auto out = mixdown::mixTake (folder, tracks, 1.0f, error);
        if (c.mixFrames == 0)
        {
            EXPECT_EQ (out, juce::File());
            EXPECT_EQ (error, utf8 (mixdown::nothingToMixText));
            EXPECT_FALSE (folder.getChildFile ("MORVADE_mix.wav").exists());
            continue;
        }
        ASSERT_TRUE (out.existsAsFile()) << error;
        const auto mix = wavtest::read (out);
        ASSERT_EQ (mix.getNumSamples(), c.mixFrames);
        // The last real frame must read 0.25 within one 24-bit step, so the mix ends on data from
        // the file.
        EXPECT_NEAR (mix.getSample (0, c.mixFrames - 1), 0.25f, wavtest::lsb24);
    }
}

TEST_F (TakeMixdown, TheTemporaryFileIsNamedAsTheProgramNamesItsOwn)
{
    // A mixdown killed half-way leaves its temporary file; only a name of the
    // program's own form is found and removed later.
    auto a = track ("01_a.wav", 2, 4800, 1000);
    // Passing this format makes the folder listing happen while the temporary file is open.
    ListingWavFormat format (folder);
    juce::String error;
    ASSERT_TRUE (mixdown::mixTake (folder, { { a } }, 1.0f, error, &format).existsAsFile()) << error;

    // Removing the track's name leaves only what mixTake added before writing, which must be one
    // temporary file.
    format.namesWhileWriting.removeString ("01_a.wav");
    ASSERT_EQ (format.namesWhileWriting.size(), 1) << format.namesWhileWriting.joinIntoString (",");
    const auto temp = format.namesWhileWriting[0];
    // isLeftoverTemporaryName must accept the name, so later cleanup can find the file a killed
    // mixdown leaves.
    EXPECT_TRUE (temp.startsWith (".MORVADE_mix.wav.tmp-")) << temp;
    EXPECT_TRUE (textfile::isLeftoverTemporaryName (temp)) << temp;
    // After success the temporary file no longer exists under its own name.
    EXPECT_FALSE (folder.getChildFile (temp).exists());
}

#if JUCE_LINUX
TEST_F (TakeMixdown, AMixThatTheDiskCannotHoldSaysTheDiskIsFull)
{
    // The mix of one second of stereo (288 kB) goes to a file system of its own
    // that the child process mounts, small or partly taken by an earlier mix.
    testsupport::SpawnedProcess probe;
    // Checks whether an unprivileged process may create a mount namespace (unshare -m -r) and
    // mount tmpfs there; if not, the test is skipped rather than failed.
    if (! probe.start (juce::StringArray { "unshare", "-m", "-r", "sh", "-c", "mount -t tmpfs none /mnt" })
        || (probe.waitForProcessToFinish (10000), probe.getExitCode() != 0))
        SKIP_WITHOUT_SERVICE ("no mount namespace here for a small file system");

    auto take = track ("01_take.wav", 2, 48000, 100);
    auto earlier = track ("earlier.wav", 2, 34000, 7);   // about 200 kB
    const auto disk = testsupport::profileRoot().getChildFile ("small-disk");
    ASSERT_TRUE (disk.createDirectory());

    // Arguments: $0 mount point, $1 tmpfs size, $2 earlier mix to copy in or -, $3 the mixdown
    // child, $4 the take file. Exit 9 means setup failed and 8 that the child failed. The script
    // then prints the folder's entries and, with an earlier mix, whether that file is
    // byte-identical after the run.
    const char* script =
        "mount -t tmpfs -o size=\"$1\" none \"$0\" || exit 9\n"
        "if [ \"$2\" != - ]; then cp \"$2\" \"$0/MORVADE_mix.wav\" || exit 9; fi\n"
        "\"$3\" \"$0\" \"$4\" || exit 8\n"
        "echo \"$(ls -A \"$0\")\"\n"
        "if [ \"$2\" != - ]; then cmp -s \"$2\" \"$0/MORVADE_mix.wav\" && echo kept || echo changed; fi\n";

    struct Case { const char* what; const char* size; bool earlierMix; const char* said; const char* left; };
    // 256k cannot hold the 288 kB mix. At 400k, about 200 kB is already taken, so it fails too and
    // the earlier mix must be kept unchanged. 1m succeeds.
    const Case cases[] = {
        { "a disk smaller than the mix",    "256k", false, mixdown::diskFullText, "" },
        { "an earlier mix takes the room",  "400k", true,  mixdown::diskFullText, "MORVADE_mix.wav\nkept" },
        { "room enough",                    "1m",   false, "ok",                  "MORVADE_mix.wav" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testsupport::SpawnedProcess child;
        // MIXDOWN_CHILD is the program the script runs as $3 with the mount point and take file.
        ASSERT_TRUE (child.start (juce::StringArray { "unshare", "-m", "-r", "sh", "-c", script,
                                                      disk.getFullPathName(), c.size,
                                                      c.earlierMix ? earlier.getFullPathName() : juce::String ("-"),
                                                      MIXDOWN_CHILD, take.getFullPathName() }));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        // The disk-full cases also expect exit 0, so the child reports failure in its output,
        // whose first line is the message.
        EXPECT_EQ (child.getExitCode(), 0u) << output;

        auto lines = juce::StringArray::fromLines (output.trim());
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_EQ (lines[0], utf8 (c.said));
        lines.remove (0);
        EXPECT_EQ (lines.joinIntoString ("\n"), c.left) << "no temporary file stays, an earlier mix is kept";
    }
}
#endif

TEST_F (TakeMixdown, ASecondMixdownReplacesTheFirst)
{
    auto a = track ("01_a.wav", 2, 4800, 1000);
    juce::String error;
    // Pan and delay take their defaults. A first sample near 1000 steps * sqrt(0.5) shows the
    // default pan is centre.
    auto out = mixdown::mixTake (folder, { { a, 1.0f } }, 1.0f, error);
    ASSERT_TRUE (out.existsAsFile());
    EXPECT_NEAR (wavtest::read (out).getSample (0, 0), 1000 * wavtest::lsb24 * std::sqrt (0.5), wavtest::lsb24);

    auto b = track ("02_b.wav", 2, 9600, 5000);
    // The second mix, hard left, must fully replace the first: length 9600 from track b alone and
    // a right side of exactly 0.
    out = mixdown::mixTake (folder, { { b, 1.0f, -1.0f } }, 1.0f, error);
    ASSERT_TRUE (out.existsAsFile()) << error;
    auto mix = wavtest::read (out);
    EXPECT_EQ (mix.getNumSamples(), 9600);
    EXPECT_NEAR (mix.getSample (0, 0), 5000 * wavtest::lsb24, wavtest::lsb24);
    EXPECT_EQ (mix.getSample (1, 0), 0.0f);
    // Three files: two tracks and one mix, so the first mix was replaced and no temporary file
    // remains.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
}

TEST_F (TakeMixdown, MatchesSoxMixWithTheSameGains)
{
    const auto soxFile = soxProgram();
    if (! soxFile.existsAsFile())
        SKIP_WITHOUT_SERVICE ("sox is not installed");

    // Three tracks of different lengths, at pan 0, so each side gets gain x cos(pi/4).
    struct T { const char* name; int channels; int frames; float gain; };
    const T inputs[] = { { "01_a.wav", 2, 48000, 0.8f }, { "02_b.wav", 1, 30000, 1.3f }, { "03_c.wav", 2, 45000, 0.5f } };

    // A fixed seed gives the same random content on every run.
    juce::Random random (42);
    std::vector<mixdown::Track> tracks;
    // -D turns dithering off and -m sums the inputs, so the sox output is deterministic and
    // comparable sample for sample.
    juce::StringArray soxArgs { soxFile.getFullPathName(), "-D", "-m" };
    for (auto& in : inputs)
    {
        auto f = folder.getChildFile (in.name);
        ASSERT_TRUE (wavtest::write (f, in.channels, in.frames, 48000.0, [&random] (int, int)
                                     { return wavtest::steps (random.nextInt ({ -2000000, 2000000 })); }));
        tracks.push_back ({ f, in.gain, 0.0f, 0.0 });
        // -v scales each sox input by gain * cos(pi/4), the per-side gain pan 0 gives in mixTake.
        soxArgs.addArray ({ "-v", juce::String (in.gain * std::cos (0.25 * juce::MathConstants<double>::pi), 9),
                            f.getFullPathName() });
    }
    // sox wants every input with the same channel count: give the mono one two.
    auto stereoB = folder.getChildFile ("b_stereo.wav");
    testsupport::SpawnedProcess convert;
    ASSERT_TRUE (convert.start (juce::StringArray { soxFile.getFullPathName(), "-D", tracks[1].file.getFullPathName(),
                                                   stereoB.getFullPathName(), "channels", "2" }));
    convert.waitForProcessToFinish (30000);
    // Only the sox arguments take the stereo copy; mixTake still gets the mono file.
    soxArgs.set (soxArgs.indexOf (tracks[1].file.getFullPathName()), stereoB.getFullPathName());

    auto soxOut = testsupport::profileRoot().getChildFile ("sox_mix.wav");
    // -b 24 gives the mix's bit depth, so the two outputs compare in 24-bit steps.
    soxArgs.addArray ({ "-b", "24", soxOut.getFullPathName() });
    testsupport::SpawnedProcess sox;
    ASSERT_TRUE (sox.start (soxArgs));
    const auto soxText = sox.readAllProcessOutput();
    ASSERT_EQ (sox.getExitCode(), 0u) << soxText;

    juce::String error;
    auto ours = mixdown::mixTake (folder, tracks, 1.0f, error);
    ASSERT_TRUE (ours.existsAsFile()) << error;

    auto a = wavtest::read (ours);
    auto b = wavtest::read (soxOut);
    // sox -m pads shorter inputs with silence to the longest, as mixTake does for zero-delay
    // tracks, so the lengths must agree.
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    ASSERT_EQ (b.getNumChannels(), 2);
    int worst = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, (int) std::lround (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) / wavtest::lsb24));
    EXPECT_LE (worst, 1);
}
