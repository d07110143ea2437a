/*
 * Loads take files for playback without trusting the header's length. audioDataStart walks WAV or
 * AIFF chunk headers to find where the samples begin. framesInFile caps the header's frame count
 * by the bytes actually present after that point. openPlayableReader wraps the reader to that
 * length. loadIntoMemory sizes the job with bytesNeeded against a budget before allocating, reads
 * in chunks, and resamples only when the rates differ.
 */
#include "io/TakeLoading.h"

#include <limits>
#include <new>

namespace takeload
{
    namespace
    {
        // AudioBuffer sizes are ints, so no take longer than this can be held.
        constexpr juce::int64 maxBufferFrames = std::numeric_limits<int>::max();
        constexpr int padFrames = 4;          // silent frames after the file for the interpolator
        // 262144 frames per read keeps each read's frame count well inside int.
        constexpr int readChunk = 1 << 18;    // frames per read call

        // Rates within 1 Hz count as equal, so 44100 and 44100.5 are copied frame for frame.
        bool sameRate (double a, double b) { return std::abs (a - b) < 1.0; }

        juce::int64 resampledLength (juce::int64 frames, double ratio)
        {
            // Input frames divided by the ratio, truncated, minus 2, and never below 1. For
            // example, 1000 frames at ratio 2 (96 kHz to 48 kHz) give 500 - 2 = 498.
            return std::max<juce::int64> (1, (juce::int64) ((double) frames / ratio) - 2);
        }

        bool readInChunks (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& dest, juce::int64 frames)
        {
            for (juce::int64 pos = 0; pos < frames; pos += readChunk)
            {
                const int n = (int) std::min<juce::int64> (readChunk, frames - pos);
                // Destination and file positions advance together. Both channel flags are set so
                // that a mono file fills both channels of a stereo buffer.
                if (! reader.read (&dest, (int) pos, n, pos, true, true))
                    return false;
            }
            return true;
        }
    }

    juce::int64 audioDataStart (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return -1;

        const auto size = in.getTotalLength();
        char form[12] = {};
        // The first 12 bytes hold the outer chunk id, its size and the form type.
        if (in.read (form, 12) != 12)
            return -1;

        const juce::String outer (form, 4), type (form + 8, 4);
        const bool riff = (outer == "RIFF" || outer == "RF64" || outer == "BW64") && type == "WAVE";
        const bool aiff = outer == "FORM" && (type == "AIFF" || type == "AIFC");
        if (! riff && ! aiff)
            return -1;

        // A damaged file can chain chunk sizes without end: the walk is bounded.
        constexpr int maxChunks = 1024;
        juce::int64 pos = 12;
        // A chunk is examined only while its whole 8-byte header lies inside the file.
        for (int n = 0; n < maxChunks && pos + 8 <= size; ++n)
        {
            char id[4] = {};
            if (! in.setPosition (pos) || in.read (id, 4) != 4)
                return -1;
            // RIFF sizes are little-endian and AIFF sizes big-endian. Going through uint32 keeps
            // sizes above 2^31 from turning negative.
            const juce::int64 chunkSize = riff ? (juce::int64) (juce::uint32) in.readInt()
                                               : (juce::int64) (juce::uint32) in.readIntBigEndian();
            const juce::String name (id, 4);

            if (riff && name == "data")
                return pos + 8;
            if (aiff && name == "SSND")
            {
                // The sound chunk starts with its own offset to the first sample.
                const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
                // Skips the 8-byte chunk header, the 4-byte offset and the 4-byte block size, then
                // adds the offset.
                return pos + 16 + offset;
            }
            // Chunks are padded to even length: a chunk at 12 with size 25 puts the next one at 12
            // + 8 + 25 + 1 = 46.
            pos += 8 + chunkSize + (chunkSize & 1);
        }
        return -1;
    }

    juce::int64 framesInFile (const juce::AudioFormatReader& reader, const juce::File& file)
    {
        auto frames = std::max<juce::int64> (0, reader.lengthInSamples);
        // 24-bit stereo gives 6. Formats reporting no bit depth keep the header's length.
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        if (bytesPerFrame <= 0)
            return frames;

        const auto start = audioDataStart (file);
        if (start >= 0)
            return std::min (frames, std::max<juce::int64> (0, file.getSize() - start) / bytesPerFrame);

        // A WAV or AIFF reader opened it, yet no sample chunk was found: at least
        // the file's size bounds it.
        const auto format = reader.getFormatName();
        if (format.containsIgnoreCase ("WAV") || format.containsIgnoreCase ("AIFF"))
            return std::min (frames, file.getSize() / bytesPerFrame);
        return frames;
    }

    std::unique_ptr<juce::AudioFormatReader> openPlayableReader (const juce::File& file,
                                                                 juce::AudioFormatManager& formats)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        const auto frames = framesInFile (*reader, file);
        if (frames <= 0)
            return {};
        if (frames == reader->lengthInSamples)
            return reader;
        // The subsection reader takes ownership of the released reader and limits its length.
        return std::make_unique<juce::AudioSubsectionReader> (reader.release(), 0, frames, true);
    }

    juce::int64 bytesNeeded (juce::int64 frames, int fileChannels, double fileRate, double stripRate)
    {
        if (frames <= 0)
            return 0;
        // Leaves room for the silent pad frames in an int-sized buffer.
        if (frames > maxBufferFrames - padFrames)
            return -1;

        const juce::int64 sampleBytes = (juce::int64) sizeof (float);
        if (sameRate (fileRate, stripRate))
            return 2 * frames * sampleBytes;

        const auto outFrames = resampledLength (frames, fileRate / stripRate);
        if (outFrames > maxBufferFrames)
            return -1;
        const juce::int64 readChannels = juce::jlimit (1, 2, fileChannels);
        // At the peak of resampling, source and result coexist. Mono, 1000 frames, 96 kHz to 48
        // kHz: 1 × 1004 × 4 + 2 × 498 × 4 = 8000 bytes.
        return readChannels * (frames + padFrames) * sampleBytes + 2 * outFrames * sampleBytes;
    }

    Result loadIntoMemory (const juce::File& file,
                           juce::AudioFormatManager& formats,
                           double stripRate,
                           juce::int64 budgetBytes,
                           juce::AudioBuffer<float>& take,
                           juce::int64& bytesUsed)
    {
        bytesUsed = 0;
        auto reader = openPlayableReader (file, formats);
        if (reader == nullptr)
            return Result::failed;

        const auto frames = reader->lengthInSamples;

        // A reader reporting rate 0 is treated as already at the strip's rate.
        const double fileRate = reader->sampleRate > 0 ? reader->sampleRate : stripRate;
        const auto needed = bytesNeeded (frames, (int) reader->numChannels, fileRate, stripRate);
        if (needed < 0 || needed > budgetBytes)
            return Result::tooLarge;

        try
        {
            if (sameRate (fileRate, stripRate))
            {
                juce::AudioBuffer<float> result (2, (int) frames);
                if (! readInChunks (*reader, result, frames))
                    return Result::failed;
                // `take` is replaced only after a complete read, so a failed read leaves it
                // unchanged.
                take = std::move (result);
            }
            else
            {
                const int readChannels = juce::jlimit (1, 2, (int) reader->numChannels);
                juce::AudioBuffer<float> source (readChannels, (int) (frames + padFrames));
                // Clearing makes the pad frames past the file silent.
                source.clear();
                if (! readInChunks (*reader, source, frames))
                    return Result::failed;
                // Releases the file before interpolating.
                reader.reset();

                const double ratio = fileRate / stripRate;
                const auto outFrames = (int) resampledLength (frames, ratio);
                juce::AudioBuffer<float> result (2, outFrames);
                for (int c = 0; c < 2; ++c)
                {
                    juce::LagrangeInterpolator interpolator;
                    interpolator.reset();
                    // A mono source feeds both outputs through min (c, readChannels - 1).
                    interpolator.process (ratio, source.getReadPointer (std::min (c, readChannels - 1)),
                                          result.getWritePointer (c), outFrames);
                }
                take = std::move (result);
            }
        }
        catch (const std::bad_alloc&)
        {
            // An allocation that fails is reported as tooLarge, so the caller streams the take
            // instead.
            return Result::tooLarge;
        }

        // Counts only the kept take, not the peak used during resampling.
        bytesUsed = 2 * (juce::int64) take.getNumSamples() * (juce::int64) sizeof (float);
        return Result::loaded;
    }

    juce::int64 defaultBudgetBytes()
    {
        // 16384 MB gives 4 GiB.
        return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024 / 4;
    }
}
