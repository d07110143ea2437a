/*
 * Writes and reads WAV files for the take tests through the framework's WAV writer and reader, and
 * also builds damaged files byte by byte. write and read round-trip sample buffers.
 * writeClaimingMore emits a raw header whose sizes exceed the bytes that follow, and
 * claimDataBytes patches the size field of an existing file's data chunk. readTakeFile and
 * expectStandInRoomSignal wrap read in gtest expectations, so they must run inside a test.
 */
#include "tests/io/WavTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wavtest
{
    bool write (const juce::File& file, int channels, int frames, double rate,
                const std::function<float (int, int)>& value, int bits)
    {
        file.getParentDirectory().createDirectory();
        // The framework's file output stream writes at the end of an existing file, so an older
        // file would otherwise keep its bytes in front of the new ones.
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer now owns and deletes the stream; releasing only after it exists keeps the
        // stream freed by unique_ptr when createWriterFor fails.
        stream.release();

        juce::AudioBuffer<float> buffer (channels, std::max (1, frames));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, value (c, i));
        return frames == 0 || writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    bool writeClaimingMore (const juce::File& file, juce::int64 claimedFrames, int realFrames, int strayBytes)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryOutputStream out;
        // Six bytes a frame is two channels of three bytes; the cap keeps claimedBytes + 36 within
        // 32 bits. For example, twoGigabytesOfFrames gives 2147483646, below the cap.
        const auto claimedBytes = (juce::uint32) std::min<juce::int64> (claimedFrames * 6, 0xffffffffLL - 36);
        out.write ("RIFF", 4);
        out.writeInt ((int) (claimedBytes + 36));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);              // PCM
        out.writeShort (2);              // stereo
        out.writeInt (48000);
        out.writeInt (48000 * 6);        // bytes a second
        out.writeShort (6);              // bytes a frame
        out.writeShort (24);
        out.write ("data", 4);
        out.writeInt ((int) claimedBytes);

        const int quarter = 1 << 21;     // 0.25 in 24 bits
        // Least significant byte first, as WAV stores samples.
        const char sample[3] = { (char) (quarter & 0xff), (char) ((quarter >> 8) & 0xff), (char) ((quarter >> 16) & 0xff) };
        for (int i = 0; i < 2 * realFrames; ++i)
            out.write (sample, 3);
        // Stray bytes repeat the sample's bytes in order, so fewer than three leave a frame cut
        // short.
        for (int i = 0; i < strayBytes; ++i)
            out.writeByte (sample[i % 3]);
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    juce::int64 claimDataBytes (const juce::File& file, juce::uint32 bytes)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        // The search starts after the 12-byte RIFF header and needs 8 bytes for the chunk id and
        // its size. The first match wins.
        for (size_t i = 12; i + 8 <= data.getSize(); ++i)
            if (std::memcmp ((const char*) data.getData() + i, "data", 4) == 0)
            {
                juce::FileOutputStream out (file);
                // Overwrites only the 4-byte size after the id; the samples begin 8 bytes past the
                // id.
                out.setPosition ((juce::int64) i + 4);
                out.writeInt ((int) bytes);
                return (juce::int64) i + 8;
            }
        return -1;
    }

    juce::AudioBuffer<float> read (const juce::File& file, double* rate, int* bits, int* channels)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        if (rate != nullptr)     *rate = reader->sampleRate;
        if (bits != nullptr)     *bits = (int) reader->bitsPerSample;
        if (channels != nullptr) *channels = (int) reader->numChannels;

        // The buffer is sized from the header's frame count.
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    juce::AudioBuffer<float> readTakeFile (const juce::File& file, double rate,
                                           double minSeconds, double maxSeconds)
    {
        double fileRate = 0;
        int bits = 0, channels = 0;
        auto audio = read (file, &fileRate, &bits, &channels);
        EXPECT_EQ (fileRate, rate);
        EXPECT_EQ (bits, 24);
        EXPECT_EQ (channels, 2);
        // The bounds are strict: at 48000 Hz with minSeconds 0.5, more than 24000 frames are
        // needed.
        EXPECT_GT (audio.getNumSamples(), (int) (minSeconds * rate));
        EXPECT_LT (audio.getNumSamples(), (int) (maxSeconds * rate));
        return audio;
    }

    void expectStandInRoomSignal (const juce::File& takeFolder)
    {
        const auto roomAudio = read (takeFolder.getChildFile (juce::String::fromUTF8 ("02_連結ルーム.wav")));
        ASSERT_GT (roomAudio.getNumSamples(), 0);
        const int last = roomAudio.getNumSamples() - 1;
        EXPECT_NEAR (roomAudio.getSample (0, last), 0.03f, 1.0e-6f);
        EXPECT_NEAR (roomAudio.getSample (1, last), 0.04f, 1.0e-6f);
    }
}
