#include "dsp/ChannelStripProcessor.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    const float centre = std::cos (juce::MathConstants<float>::pi * 0.25f);   // pan 0, either side

    std::unique_ptr<ChannelStripProcessor> makeStrip (double rate = 48000.0, int block = 256)
    {
        auto strip = std::make_unique<ChannelStripProcessor>();
        strip->prepareToPlay (rate, block);
        return strip;
    }

    void process (ChannelStripProcessor& strip, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        strip.processBlock (buffer, midi);
    }

    // Runs `signal` (one function per sample index and channel) through the strip in
    // blocks and returns the whole output.
    juce::AudioBuffer<float> run (ChannelStripProcessor& strip, int channels, int length, int block,
                                  const std::function<float (int, int)>& signal)
    {
        juce::AudioBuffer<float> out (channels, length);
        juce::AudioBuffer<float> buffer (channels, block);
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, signal (start + i, ch));
            process (strip, buffer);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, buffer, ch, 0, n);
        }
        return out;
    }

    // Brings the gain ramps to their end values, so later blocks have a constant gain.
    void settleRamps (ChannelStripProcessor& strip, int channels = 2, int block = 256)
    {
        juce::AudioBuffer<float> silence (channels, block);
        silence.clear();
        process (strip, silence);
    }

    float noise (int i, int ch)
    {
        // Deterministic white noise in -0.5..0.5, different per channel.
        std::uint32_t x = (std::uint32_t) i * 2654435761u + (std::uint32_t) ch * 40503u + 12345u;
        x ^= x >> 13; x *= 0x5bd1e995u; x ^= x >> 15;
        return (float) (x & 0xffffff) / (float) 0xffffff - 0.5f;
    }

    // Alternating +a, -a: a square wave at Nyquist, which the side-chain high-passes
    // pass with a gain of exactly 1, so every detector envelope settles on a.
    std::function<float (int, int)> nyquistSquare (float amplitude)
    {
        return [amplitude] (int i, int) { return (i & 1) ? -amplitude : amplitude; };
    }

    float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }

    void setAllEffects (ChannelStripProcessor& strip, float amount)
    {
        strip.gateAmount = amount;
        strip.vocalAmount = amount;
        strip.compAmount = amount;
        strip.reverbAmount = amount;
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return true;
    }

    // Magnitude of a biquad with the framework's normalised coefficients at `hz`.
    double magnitude (const juce::IIRCoefficients& c, double hz, double rate)
    {
        const std::complex<double> z = std::polar (1.0, 2.0 * pi * hz / rate);
        const auto zi = 1.0 / z;
        const auto num = (double) c.coefficients[0] + (double) c.coefficients[1] * zi + (double) c.coefficients[2] * zi * zi;
        const auto den = 1.0 + (double) c.coefficients[3] * zi + (double) c.coefficients[4] * zi * zi;
        return std::abs (num / den);
    }

    // Amplitude of a steady sine in `x` (RMS times sqrt 2) over [from, to).
    double amplitude (const juce::AudioBuffer<float>& x, int ch, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x.getSample (ch, i) * x.getSample (ch, i);
        return std::sqrt (2.0 * sum / (to - from));
    }
}

//==============================================================================
// Each effect is off at an amount of 0.001 (the output is bit-identical to a strip
// with every effect off) and on just above it.
TEST (ChannelStrip, EffectThresholds)
{
    struct Case { const char* name; std::atomic<float> ChannelStripProcessor::* amount; float quietLevel; };
    const Case cases[] = {
        { "gate",   &ChannelStripProcessor::gateAmount,   0.00001f },   // -100 dB: below any threshold
        { "vocal",  &ChannelStripProcessor::vocalAmount,  1.0f },
        { "comp",   &ChannelStripProcessor::compAmount,   1.0f },
        { "reverb", &ChannelStripProcessor::reverbAmount, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto signal = [&c] (int i, int ch) { return c.quietLevel * noise (i, ch); };
        auto reference = makeStrip();
        const auto dry = run (*reference, 2, 8192, 256, signal);

        for (const auto& [amount, expectOn] : { std::pair { 0.001f, false }, std::pair { 0.0011f, true } })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (amount, 4));
            auto strip = makeStrip();
            ((*strip).*(c.amount)).store (amount);
            const auto out = run (*strip, 2, 8192, 256, signal);

            int differing = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    differing += out.getSample (ch, i) != dry.getSample (ch, i) ? 1 : 0;
            if (expectOn)
                EXPECT_GT (differing, 0);
            else
                EXPECT_EQ (differing, 0);
        }
    }
}

//==============================================================================
// Constant-power pan: cos/sin of (pan + 1) pi/4, times the gain.
TEST (ChannelStrip, GainAndPanAreConstantPower)
{
    struct Case { float gain, pan, left, right; };
    const Case cases[] = {
        { 1.0f, -1.0f, 1.0f, 0.0f },
        { 1.0f,  0.0f, 0.70710678f, 0.70710678f },
        { 1.0f,  1.0f, 0.0f, 1.0f },
        { 0.5f,  0.5f, 0.5f * 0.38268343f, 0.5f * 0.92387953f },
        { 2.0f, -0.5f, 2.0f * 0.92387953f, 2.0f * 0.38268343f },
        { 0.0f,  0.3f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("gain ") + juce::String (c.gain) + " pan " + juce::String (c.pan));
        auto strip = makeStrip();
        strip->gain = c.gain;
        strip->pan = c.pan;
        settleRamps (*strip);
        const auto out = run (*strip, 2, 256, 256, [] (int, int) { return 1.0f; });
        for (int i : { 0, 100, 255 })
        {
            EXPECT_NEAR (out.getSample (0, i), c.left, 1e-6);
            EXPECT_NEAR (out.getSample (1, i), c.right, 1e-6);
        }
        EXPECT_NEAR (strip->peakL.load(), c.left, 1e-6);
        EXPECT_NEAR (strip->peakR.load(), c.right, 1e-6);
        EXPECT_NEAR (c.left * c.left + c.right * c.right, c.gain * c.gain, 1e-5);
    }
}

// A parameter change ramps linearly across the next block from the previous end gain.
TEST (ChannelStrip, GainChangesRampAcrossOneBlock)
{
    auto strip = makeStrip();
    strip->pan = -1.0f;            // left = gain, right = 0
    settleRamps (*strip);          // left 1, right 0
    strip->gain = 0.5f;
    strip->pan = 1.0f;             // left -> 0, right -> 0.5
    const int n = 200;
    const auto out = run (*strip, 2, n, n, [] (int, int) { return 1.0f; });
    for (int i : { 0, 50, 100, 199 })
    {
        EXPECT_NEAR (out.getSample (0, i), 1.0f - (float) i / n, 1e-5) << i;
        EXPECT_NEAR (out.getSample (1, i), 0.5f * (float) i / n, 1e-5) << i;
    }
    const auto next = run (*strip, 2, n, n, [] (int, int) { return 1.0f; });
    EXPECT_NEAR (next.getSample (0, 0), 0.0f, 1e-6);
    EXPECT_NEAR (next.getSample (1, 0), 0.5f, 1e-6);
}

// One channel: the ramp uses the gain alone, and both meters read that channel.
TEST (ChannelStrip, MonoBlockUsesGainWithoutPan)
{
    auto strip = makeStrip();
    strip->gain = 0.25f;
    strip->pan = 1.0f;
    settleRamps (*strip, 1);
    const auto out = run (*strip, 1, 128, 128, [] (int i, int) { return i == 7 ? -2.0f : 1.0f; });
    EXPECT_NEAR (out.getSample (0, 0), 0.25f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 7), -0.5f, 1e-6);
    EXPECT_NEAR (strip->peakL.load(), 0.5f, 1e-6);
    EXPECT_EQ (strip->peakR.load(), strip->peakL.load());
}

TEST (ChannelStrip, BlockWithoutChannelsOrSamplesGivesZeroPeaks)
{
    auto strip = makeStrip();
    setAllEffects (*strip, 1.0f);
    run (*strip, 2, 256, 256, [] (int, int) { return 1.0f; });
    ASSERT_GT (strip->peakL.load(), 0.0f);

    for (const auto& [channels, samples] : { std::pair { 0, 256 }, std::pair { 2, 0 } })
    {
        juce::AudioBuffer<float> empty (channels, samples);
        process (*strip, empty);
        EXPECT_EQ (strip->peakL.load(), 0.0f);
        EXPECT_EQ (strip->peakR.load(), 0.0f);
    }
}

//==============================================================================
// Muting ramps from the current gain to 0 across one block, then stays silent with
// zero meters, skips the effects, and the recorder still receives the input.
TEST (ChannelStrip, MuteRampsToSilenceWhileRecorderKeepsInput)
{
    auto strip = makeStrip();
    setAllEffects (*strip, 1.0f);
    strip->gain = 0.8f;
    strip->pan = -1.0f;
    settleRamps (*strip);

    const auto file = testsupport::profileRoot().getChildFile ("mute.wav");
    ASSERT_TRUE (strip->recorder.startRecording (file, 48000.0));

    strip->mute = true;
    auto input = [] (int i, int ch) { return 0.5f * std::sin (0.01f * (float) i) + (ch == 1 ? 0.25f : 0.0f); };
    const int n = 256;
    const auto first = run (*strip, 2, n, n, input);
    // The effects are skipped, so the block is the input under a ramp from 0.8 to 0.
    for (int i : { 0, 64, 128, 255 })
        EXPECT_NEAR (first.getSample (0, i), input (i, 0) * 0.8f * (1.0f - (float) i / n), 1e-6) << i;

    for (int block = 0; block < 7; ++block)
    {
        const auto later = run (*strip, 2, n, n, [&] (int i, int ch) { return input (i + (block + 1) * n, ch); });
        EXPECT_EQ (later.getMagnitude (0, 0, n), 0.0f);
        EXPECT_EQ (later.getMagnitude (1, 0, n), 0.0f);
        EXPECT_EQ (strip->peakL.load(), 0.0f);
        EXPECT_EQ (strip->peakR.load(), 0.0f);
    }

    strip->recorder.stop();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 8 * n);
    juce::AudioBuffer<float> recorded (2, 8 * n);
    reader->read (&recorded, 0, 8 * n, 0, true, true);
    const float lsb = 1.0f / 8388608.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8 * n; ++i)
            ASSERT_NEAR (recorded.getSample (ch, i), input (i, ch), 1.5f * lsb) << ch << " " << i;
}

// A one-channel block is recorded on both sides of the take file.
TEST (ChannelStrip, MonoBlockIsRecordedOnBothSides)
{
    auto strip = makeStrip();
    const auto file = testsupport::profileRoot().getChildFile ("mono.wav");
    ASSERT_TRUE (strip->recorder.startRecording (file, 48000.0));
    run (*strip, 1, 1024, 256, [] (int i, int) { return 0.001f * (float) (i % 100); });
    strip->recorder.stop();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 1024);
    juce::AudioBuffer<float> recorded (2, 1024);
    reader->read (&recorded, 0, 1024, 0, false, false);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_NEAR (recorded.getSample (0, i), 0.001f * (float) (i % 100), 1e-6f);
        ASSERT_EQ (recorded.getSample (1, i), recorded.getSample (0, i));
    }
}

//==============================================================================
// The compressor's static curve: a settled envelope at `level` gives the gain
// (P + 10^((M + reduction) / 20)) / (1 + P).
TEST (ChannelStrip, CompressorStaticCurve)
{
    struct Case { float amount, levelDb, expectedDb; };
    // amount 1: T -30, M +10, P 0.25.  amount 0.5: T -15, M +5, P 0.
    auto withParallel = [] (double p, double db) { return 20.0 * std::log10 ((p + std::pow (10.0, db / 20.0)) / (1.0 + p)); };
    const Case cases[] = {
        { 0.5f, -40.0f, 5.0f },                                           // below the knee: make-up only
        { 0.5f, -19.0f, 5.0f },                                           // knee start
        { 0.5f, -15.0f, 5.0f - 0.6666666f * 16.0f * 0.0625f },            // threshold: middle of the knee
        { 0.5f, -11.0f, 5.0f - 0.6666666f * 4.0f },                       // knee end
        { 0.5f,  -3.0f, 5.0f - 0.6666666f * 12.0f },                      // 3:1 above
        { 1.0f, -40.0f, (float) withParallel (0.25, 10.0) },
        { 1.0f, -30.0f, (float) withParallel (0.25, 10.0 - 0.6666666 * 16.0 * 0.0625) },
        { 1.0f, -10.0f, (float) withParallel (0.25, 10.0 - 0.6666666 * 20.0) },
        { 0.85f, -6.0f, (float) withParallel (0.125, 8.5 - 0.6666666 * 19.5) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("amount ") + juce::String (c.amount) + " level " + juce::String (c.levelDb));
        auto strip = makeStrip();
        strip->compAmount = c.amount;
        const float a = dbToGain (c.levelDb);
        const auto out = run (*strip, 2, 48000, 256, nyquistSquare (a));
        const float measured = std::abs (out.getSample (0, 47999)) / (a * centre);
        EXPECT_NEAR (20.0f * std::log10 (measured), c.expectedDb, 0.01f);
    }
}

// The gate's levels for a settled envelope: full gain above the threshold and within
// 4 dB below it, then 1.5 dB per dB down to -60 dB.
TEST (ChannelStrip, GateLevels)
{
    struct Case { float amount, levelDb, expectedDb; };
    const Case cases[] = {
        { 1.0f, -30.0f, 0.0f },      // threshold -40
        { 1.0f, -43.5f, 0.0f },      // within 4 dB
        { 1.0f, -50.0f, -9.0f },
        { 1.0f, -70.0f, -39.0f },
        { 1.0f, -100.0f, -60.0f },   // deepest
        { 0.5f, -62.0f, 0.0f },      // threshold -60
        { 0.5f, -70.0f, -9.0f },
        { 0.0011f, -83.0f, 0.0f },   // threshold about -80, attenuation below about -84
        { 0.0011f, -90.0f, (float) ((-90.0 - (40.0 * 0.0011 - 84.0)) * 1.5) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("amount ") + juce::String (c.amount) + " level " + juce::String (c.levelDb));
        auto strip = makeStrip();
        strip->gateAmount = c.amount;
        const float a = dbToGain (c.levelDb);
        // The gain closes with a 200 ms time constant; four seconds settle it.
        const auto out = run (*strip, 2, 4 * 48000, 512, nyquistSquare (a));
        const float measured = std::abs (out.getSample (1, 4 * 48000 - 1)) / (a * centre);
        EXPECT_NEAR (20.0f * std::log10 (measured), c.expectedDb, 0.02f);
    }
}

// After the signal falls below the threshold the gate holds full gain for 50 ms.
TEST (ChannelStrip, GateHoldsFiftyMilliseconds)
{
    auto strip = makeStrip();
    strip->gateAmount = 1.0f;   // threshold -40 dB
    const int loud = 9600;
    const float quiet = dbToGain (-80.0);
    auto signal = [&] (int i, int ch) { return nyquistSquare (i < loud ? 0.5f : quiet) (i, ch); };
    const auto out = run (*strip, 2, 24000, 256, signal);

    auto gainAt = [&] (int i) { return std::abs (out.getSample (0, i)) / (std::abs (signal (i, 0)) * centre); };
    // The envelope falls by 10 ms per time constant from 0.5 to the threshold
    // (about 26 dB, 30 ms), then the hold keeps 0 dB for 2400 samples.
    const int envelopeFall = (int) std::ceil (std::log (0.01 / 0.5) / std::log (std::exp (-1.0 / 480.0)));
    const int holdEnd = loud + envelopeFall + 2400;
    EXPECT_NEAR (gainAt (holdEnd - 10), 1.0f, 1e-4f);
    EXPECT_LT (gainAt (holdEnd + 4800), 0.7f);      // closing towards -60 dB with 200 ms
    EXPECT_GT (gainAt (holdEnd + 4800), 0.4f);
}

//==============================================================================
// Vocal enhancer at amount 1: high-pass 90 Hz, -2 dB at 300 Hz, +3 dB at 3.5 kHz and
// a +2.5 dB shelf from 9 kHz; a quiet signal leaves the de-esser out.
TEST (ChannelStrip, EnhancerMagnitudes)
{
    struct Case { double rate; double hz; };
    const Case cases[] = {
        { 48000.0, 60.0 }, { 48000.0, 90.0 }, { 48000.0, 300.0 }, { 48000.0, 1000.0 },
        { 48000.0, 3500.0 }, { 48000.0, 9000.0 }, { 48000.0, 15000.0 },
        { 16000.0, 300.0 }, { 16000.0, 3500.0 }, { 16000.0, 6000.0 },   // shelf moved to 7.2 kHz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz rate, " + juce::String (c.hz) + " Hz");
        const double shelf = std::min (9000.0, 0.45 * c.rate);
        const double expected = magnitude (juce::IIRCoefficients::makeHighPass (c.rate, 90.0, 1.0 / std::sqrt (2.0)), c.hz, c.rate)
                              * magnitude (juce::IIRCoefficients::makePeakFilter (c.rate, 300.0, 1.2, dbToGain (-2.0)), c.hz, c.rate)
                              * magnitude (juce::IIRCoefficients::makePeakFilter (c.rate, 3500.0, 1.0, dbToGain (3.0)), c.hz, c.rate)
                              * magnitude (juce::IIRCoefficients::makeHighShelf (c.rate, shelf, 0.7, dbToGain (2.5)), c.hz, c.rate);

        auto strip = makeStrip (c.rate, 256);
        strip->vocalAmount = 1.0f;
        strip->pan = -1.0f;
        settleRamps (*strip);
        const int length = (int) c.rate;
        const auto out = run (*strip, 2, length, 256, [&] (int i, int) {
            return 0.01f * (float) std::sin (2.0 * pi * c.hz * i / c.rate); });
        EXPECT_NEAR (amplitude (out, 0, length / 2, length) / 0.01, expected, 0.01 * expected);
    }

}

// A loud 7 kHz band is taken down by 85 % of the band-pass signal at amount 1.
TEST (ChannelStrip, DeEsserRemovesUpToEightyFivePercent)
{
    auto levelAt = [] (float input) {
        auto strip = makeStrip();
        strip->vocalAmount = 1.0f;
        strip->pan = -1.0f;
        settleRamps (*strip);
        const auto out = run (*strip, 2, 48000, 256, [&] (int i, int) {
            return input * (float) std::sin (2.0 * pi * 7000.0 * i / 48000.0); });
        return amplitude (out, 0, 24000, 48000) / input;
    };
    // Quiet: the envelope stays below 0.02, nothing is removed. Loud: e - 0.85 b with
    // b equal to e at the band's centre.
    EXPECT_NEAR (levelAt (0.5f) / levelAt (0.005f), 0.15, 0.01);
}

//==============================================================================
// Reverb send: the wet return starts after the pre-delay (20 ms at size 0, 60 ms at
// size 1) plus the reverb's own first echo, and grows with the square of the amount.
TEST (ChannelStrip, ReverbPreDelay)
{
    const double rate = 48000.0;
    for (const auto& [size, preDelayMs] : { std::pair { 0.0f, 20.0 }, std::pair { 1.0f, 60.0 }, std::pair { 0.5f, 40.0 } })
    {
        SCOPED_TRACE (juce::String ("size ") + juce::String (size));
        // The reverb alone on an impulse, with the same settings, gives its first echo.
        juce::Reverb bare;
        bare.setSampleRate (rate);
        juce::Reverb::Parameters p;
        p.roomSize = 0.3f + 0.6f * size;
        p.damping = 0.2f + 0.45f * size;
        p.wetLevel = 1.0f;
        p.dryLevel = 0.0f;
        p.width = 0.65f + 0.35f * size;
        bare.setParameters (p);
        std::vector<float> l (8192, 0.0f), r (8192, 0.0f);
        l[0] = r[0] = 1.0f;
        bare.processStereo (l.data(), r.data(), 8192);
        int echo = 1;
        while (echo < 8192 && l[(size_t) echo] == 0.0f)
            ++echo;

        auto strip = makeStrip (rate, 256);
        strip->reverbAmount = 1.0f;
        strip->reverbSize = size;
        strip->pan = -1.0f;
        settleRamps (*strip);
        const auto out = run (*strip, 2, 16384, 256, [] (int i, int) { return i == 0 ? 1.0f : 0.0f; });
        int onset = 1;
        while (onset < 16384 && out.getSample (0, onset) == 0.0f)
            ++onset;
        EXPECT_EQ (onset, (int) (preDelayMs * rate / 1000.0) + echo);
    }
}

TEST (ChannelStrip, ReverbReturnFollowsSquareOfAmount)
{
    auto tail = [] (float amount) {
        auto strip = makeStrip();
        strip->reverbAmount = amount;
        strip->pan = -1.0f;
        settleRamps (*strip);
        const auto out = run (*strip, 2, 24000, 256, [] (int i, int) { return i == 0 ? 1.0f : 0.0f; });
        return amplitude (out, 0, 2000, 24000);
    };
    // After a single impulse the ducking stays below 0.2 % of the amount.
    for (float amount : { 0.25f, 0.5f, 0.8f })
        EXPECT_NEAR (tail (amount) / tail (1.0f), amount * amount, 0.003 * amount * amount) << amount;
}

//==============================================================================
// Low device rates keep every filter below Nyquist: outputs stay finite.
TEST (ChannelStrip, LowSampleRatesStayFinite)
{
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, channels " + juce::String (channels));
            auto strip = makeStrip (rate, 256);
            setAllEffects (*strip, 1.0f);
            strip->reverbSize = 1.0f;
            const auto out = run (*strip, channels, (int) (2 * rate), 256, [&] (int i, int ch) {
                return 0.5f * noise (i, ch) + 0.4f * (float) std::sin (2.0 * pi * 3000.0 * i / rate); });
            EXPECT_TRUE (allFinite (out));
            EXPECT_TRUE (std::isfinite (strip->peakL.load()));
            EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);
            EXPECT_LT (out.getMagnitude (0, 0, out.getNumSamples()), 10.0f);
        }
    }
}

// A block longer than prepared goes through every effect without overflow, exactly as
// the same samples in prepared-size blocks would.
TEST (ChannelStrip, OversizeBlockMatchesPreparedBlocks)
{
    auto signal = [] (int i, int ch) { return 0.6f * noise (i, ch) * (float) std::sin (0.001 * i); };
    auto configure = [] (ChannelStripProcessor& s) {
        setAllEffects (s, 0.9f);
        s.reverbSize = 0.7f;
        s.gain = 0.9f;
        s.pan = 0.2f;
    };
    auto small = makeStrip (48000.0, 256);
    configure (*small);
    settleRamps (*small);
    auto big = makeStrip (48000.0, 256);
    configure (*big);
    settleRamps (*big);

    const auto expected = run (*small, 2, 4 * 4096, 256, signal);
    const auto actual = run (*big, 2, 4 * 4096, 4096, signal);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (actual.getSample (ch, i), expected.getSample (ch, i), 1e-5f) << ch << " " << i;
}

//==============================================================================
namespace
{
    // A take whose samples tell their index: left i + 1, right -(i + 1), scaled.
    juce::AudioBuffer<float> indexTake (int channels, int length)
    {
        juce::AudioBuffer<float> take (channels, length);
        for (int i = 0; i < length; ++i)
        {
            take.setSample (0, i, (float) (i + 1) * 1e-5f);
            if (channels > 1)
                take.setSample (1, i, -(float) (i + 1) * 1e-5f);
        }
        return take;
    }

    // Output sample back to the take index it came from (-1 for silence).
    int takeIndex (float outputSample, float gain)
    {
        if (outputSample == 0.0f)
            return -1;
        return (int) std::lround (std::abs (outputSample) / gain / 1e-5f) - 1;
    }
}

// A memory take replaces the input, shifted by the playback delay (positive delays,
// negative advances); a mono take plays on both sides; past its end it plays silence.
TEST (ChannelStrip, MemoryTakePlayback)
{
    struct Case { double delayMs; int takeChannels; int firstSample; int firstIndex; };
    const Case cases[] = {
        { 0.0, 2, 0, 0 },
        { 500.0, 2, 24000, 0 },        // 24000 silent samples first
        { -500.0, 2, 0, 24000 },       // starts 24000 samples into the take
        { 10.0, 1, 480, 0 },
        { 0.0208, 2, 0, 0 },           // 0.998 samples truncates to no shift
        { -0.0417, 2, 0, 2 },          // -2.0016 samples truncates toward zero to -2
    };
    const int takeLength = 60000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("delay ") + juce::String (c.delayMs) + " channels " + juce::String (c.takeChannels));
        auto strip = makeStrip();
        settleRamps (*strip);
        strip->playbackDelayMs = c.delayMs;
        auto take = indexTake (c.takeChannels, takeLength);
        strip->loadTakeIntoMemory (take);
        ASSERT_TRUE (strip->startTakePlayback());

        const auto out = run (*strip, 2, 96000, 480, [] (int, int) { return 0.9f; });   // the input is replaced
        for (int i = 0; i < 96000; ++i)
        {
            const int expected = i < c.firstSample ? -1 : c.firstIndex + (i - c.firstSample);
            const int expectedIndex = expected >= takeLength ? -1 : expected;
            ASSERT_EQ (takeIndex (out.getSample (0, i), centre), expectedIndex) << i;
            ASSERT_EQ (takeIndex (out.getSample (1, i), centre), expectedIndex) << i;
            // A mono take plays its one channel on both sides.
            if (c.takeChannels == 1)
                ASSERT_GE (out.getSample (1, i), 0.0f) << i;
            else
                ASSERT_LE (out.getSample (1, i), 0.0f) << i;
        }
        EXPECT_EQ (strip->getPlayPosition(), 96000);
        EXPECT_TRUE (strip->isTakeFinished());
    }
}

// A muted take keeps time; seeking moves it; stopping frees it and the input passes again.
TEST (ChannelStrip, MemoryTakeMuteSeekAndStop)
{
    auto strip = makeStrip();
    settleRamps (*strip);
    auto take = indexTake (2, 48000);
    strip->loadTakeIntoMemory (take);
    EXPECT_EQ (take.getNumSamples(), 0);   // swapped in, not copied
    ASSERT_TRUE (strip->startTakePlayback());
    EXPECT_DOUBLE_EQ (strip->getTakeLength(), 1.0);

    strip->playbackMuted = true;
    auto out = run (*strip, 2, 4800, 480, [] (int, int) { return 0.9f; });
    EXPECT_EQ (out.getMagnitude (0, 4800), 0.0f);
    EXPECT_EQ (strip->getPlayPosition(), 4800);

    strip->playbackMuted = false;
    out = run (*strip, 2, 480, 480, [] (int, int) { return 0.9f; });
    EXPECT_EQ (takeIndex (out.getSample (0, 0), centre), 4800);

    strip->setTakePosition (0.5);
    out = run (*strip, 2, 480, 480, [] (int, int) { return 0.9f; });
    EXPECT_EQ (takeIndex (out.getSample (0, 0), centre), 24000);
    EXPECT_NEAR (strip->getTakePosition(), 24480.0 / 48000.0, 1e-9);
    EXPECT_FALSE (strip->isTakeFinished());

    strip->stopTakePlayback();
    EXPECT_FALSE (strip->playing.load());
    EXPECT_EQ (strip->getTakeLengthSamples(), 0);
    EXPECT_FALSE (strip->startTakePlayback());
    out = run (*strip, 2, 480, 480, [] (int, int) { return 0.9f; });
    EXPECT_NEAR (out.getSample (0, 0), 0.9f * centre, 1e-6);
}

namespace
{
    juce::File writeTakeFile (const juce::String& name, int channels, int length, double rate)
    {
        const auto file = testsupport::profileRoot().getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));
        stream.release();
        juce::AudioBuffer<float> data (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                data.setSample (ch, i, noise (i, ch));
        writer->writeFromAudioSampleBuffer (data, 0, length);
        return file;
    }

    juce::AudioBuffer<float> readWhole (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> data ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&data, 0, data.getNumSamples(), 0, true, true);
        return data;
    }

    // Runs a block and sleeps a little, so the read-ahead thread keeps well ahead.
    juce::AudioBuffer<float> runPaced (ChannelStripProcessor& strip, int length, int block)
    {
        juce::AudioBuffer<float> out (2, length);
        juce::AudioBuffer<float> buffer (2, block);
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            process (strip, buffer);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, buffer, ch, 0, n);
            juce::Thread::sleep (2);
        }
        return out;
    }
}

// A streamed take at the device rate plays exactly what the same take plays from
// memory; a positive delay shifts both alike, a negative one leaves the stream as is.
TEST (ChannelStrip, StreamedTakeEqualsMemoryTake)
{
    struct Case { int channels; double delayMs; double streamDelayMs; };
    const Case cases[] = {
        { 2, 0.0, 0.0 },
        { 2, 250.0, 250.0 },
        { 1, 0.0, 0.0 },
        { 2, 0.0, -300.0 },    // a streamed take ignores a negative delay
    };
    const int length = 3 * 48000;   // longer than the read-ahead ring

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("channels ") + juce::String (c.channels) + " delay " + juce::String (c.streamDelayMs));
        const auto file = writeTakeFile ("take.wav", c.channels, length, 48000.0);

        auto memory = makeStrip();
        settleRamps (*memory);
        memory->playbackDelayMs = c.delayMs;
        auto take = readWhole (file);
        memory->loadTakeIntoMemory (take);
        ASSERT_TRUE (memory->startTakePlayback());

        auto streamed = makeStrip();
        settleRamps (*streamed);
        streamed->playbackDelayMs = c.streamDelayMs;
        ASSERT_TRUE (streamed->loadTakeForStreaming (file));
        ASSERT_TRUE (streamed->startTakePlayback());
        EXPECT_FALSE (streamed->takeInMemory.load());
        EXPECT_NEAR (streamed->getTakeLength(), 3.0, 1e-9);

        const auto expected = runPaced (*memory, length + 2400, 512);
        const auto actual = runPaced (*streamed, length + 2400, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
        EXPECT_TRUE (streamed->isTakeFinished());
        streamed->stopTakePlayback();   // returns at once; the file is released
        EXPECT_TRUE (file.deleteFile());
    }
}

// Seeking a streamed take plays from the new place at once; a block that the read-ahead
// has not reached plays silence, and the position stays with the clock.
TEST (ChannelStrip, StreamedTakeSeekAndShortfall)
{
    const int length = 20 * 48000;
    const auto file = writeTakeFile ("seek.wav", 2, length, 48000.0);
    const auto data = readWhole (file);

    auto strip = makeStrip (48000.0, 512);
    settleRamps (*strip, 2, 512);
    ASSERT_TRUE (strip->loadTakeForStreaming (file));
    ASSERT_TRUE (strip->startTakePlayback());

    // Every block is either silence (the read-ahead thread has not read that far
    // yet) or exactly the file at its position: the take keeps its clock, and gets
    // back in step (how soon depends on how busy the machine is).
    auto playInPlace = [&] (juce::int64& position, int blocks)
    {
        int exactBlocks = 0;
        for (int block = 0; block < blocks && exactBlocks <= 40 && position + 512 <= length; ++block)
        {
            juce::AudioBuffer<float> b (2, 512);
            b.clear();
            process (*strip, b);
            bool exact = true;
            for (int i = 0; i < 512; ++i)
            {
                const float s = b.getSample (0, i);
                if (s != 0.0f)
                    EXPECT_EQ (s, data.getSample (0, (int) position + i) * centre) << block << " " << i;
                exact = exact && s == data.getSample (0, (int) position + i) * centre;
            }
            exactBlocks += exact ? 1 : 0;
            position += 512;
            juce::Thread::sleep (2);
        }
        return exactBlocks;
    };

    // A seek is read on the read-ahead thread, not on the caller's.
    strip->setTakePosition (1.5);
    EXPECT_NEAR (strip->getTakePosition(), 1.5, 1e-9);
    juce::int64 position = 72000;
    EXPECT_GT (playInPlace (position, 4000), 40);
    EXPECT_NEAR (strip->getTakePosition(), (double) position / 48000.0, 1e-9);

    // One block longer than the read-ahead ring: what was read ahead plays, the rest is
    // silence, and the position moves by the whole block.
    juce::Thread::sleep (300);
    juce::AudioBuffer<float> huge (2, 65536);
    huge.clear();
    process (*strip, huge);
    EXPECT_EQ (huge.getSample (0, 0), data.getSample (0, (int) position) * centre);
    EXPECT_EQ (huge.getMagnitude (0, 40000, 25536), 0.0f);
    position += 65536;
    EXPECT_NEAR (strip->getTakePosition(), (double) position / 48000.0, 1e-9);

    EXPECT_GT (playInPlace (position, 4000), 40);
}

// A file at another rate is played at the device rate: its length in seconds holds.
TEST (ChannelStrip, StreamedTakeCorrectsFileRate)
{
    const auto file = writeTakeFile ("rate.wav", 2, 44100, 44100.0);
    auto strip = makeStrip (48000.0, 512);
    ASSERT_TRUE (strip->loadTakeForStreaming (file));
    EXPECT_NEAR (strip->getTakeLength(), 1.0, 1e-6);
    ASSERT_TRUE (strip->startTakePlayback());
    const auto out = runPaced (*strip, 48000 + 4096, 512);
    EXPECT_GT (out.getMagnitude (0, 40000, 7000), 0.05f);
    EXPECT_EQ (out.getMagnitude (0, 48100, 3000), 0.0f);
    EXPECT_TRUE (strip->isTakeFinished());
    EXPECT_FALSE (strip->loadTakeForStreaming (testsupport::profileRoot().getChildFile ("missing.wav")));
}

//==============================================================================
// processBlock never allocates, with every effect on and the recorder running,
// including while it plays a take from memory or from disk.
TEST (ChannelStrip, ProcessBlockDoesNotAllocate)
{
    const auto file = writeTakeFile ("alloc.wav", 2, 2 * 48000, 48000.0);
    enum class Source { input, memory, stream };

    for (auto source : { Source::input, Source::memory, Source::stream })
    {
        SCOPED_TRACE ((int) source);
        auto strip = makeStrip (48000.0, 256);
        setAllEffects (*strip, 1.0f);
        strip->playbackDelayMs = 20.0;
        if (source == Source::memory)
        {
            auto take = readWhole (file);
            strip->loadTakeIntoMemory (take);
            ASSERT_TRUE (strip->startTakePlayback());
        }
        else if (source == Source::stream)
        {
            ASSERT_TRUE (strip->loadTakeForStreaming (file));
            ASSERT_TRUE (strip->startTakePlayback());
        }

        ASSERT_TRUE (strip->recorder.startRecording (testsupport::profileRoot().getChildFile ("alloc_rec.wav"), 48000.0));

        juce::AudioBuffer<float> buffer (2, 256);
        juce::AudioBuffer<float> longer (2, 1000);
        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        for (int block = 0; block < 200; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, noise (block * 256 + i, ch));
            strip->vocalAmount = block % 2 == 0 ? 1.0f : 0.5f;   // recomputes the enhancer
            auto& b = block % 50 == 49 ? longer : buffer;
            testsupport::AllocationCounter counter;
            strip->processBlock (b, midi);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0u);
        strip->recorder.stop();
    }
}

// Loading, starting, moving and stopping takes on the message thread while the audio
// thread keeps processing: nothing blocks the audio thread for good, nothing crashes,
// and every block is finite. (Run under the thread sanitizer as well.)
TEST (ChannelStrip, TakeChangesWhileAudioRuns)
{
    const auto file = writeTakeFile ("storm.wav", 2, 48000, 48000.0);
    auto strip = makeStrip (48000.0, 256);
    setAllEffects (*strip, 0.5f);
    strip->playbackDelayMs = 30.0;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, noise (i, ch));
            strip->processBlock (buffer, midi);
            if (! allFinite (buffer))
                finite = false;
            ++blocks;
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        if (round % 2 == 0)
        {
            auto take = readWhole (file);
            strip->loadTakeIntoMemory (take);
        }
        else
        {
            ASSERT_TRUE (strip->loadTakeForStreaming (file));
        }
        ASSERT_TRUE (strip->startTakePlayback());
        const int before = blocks.load();
        while (blocks.load() < before + 3)
            std::this_thread::yield();
        strip->setTakePosition (0.25 * (round % 4));
        strip->playbackMuted = round % 3 == 0;
        (void) strip->getTakePosition();
        (void) strip->isTakeFinished();
        strip->stopTakePlayback();
    }

    running = false;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_FALSE (strip->playing.load());
    EXPECT_GT (blocks.load(), 180);
}
