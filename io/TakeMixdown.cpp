#include "io/TakeMixdown.h"

#include "io/TakeLoading.h"
#include "persistence/TextFiles.h"
#include "platform/FileReplace.h"

#include <cmath>

namespace mixdown
{
    const char* const folderMissingText = "テイクフォルダが見つかりません。";
    const char* const nothingToMixText = "合成できる録音がありません（REC対象・ミュート・ファイルを確認）。";
    const char* const cannotCreateOutputText = "出力ファイルを作成できません。";
    const char* const cannotCreateWriterText = "WAV ライターを作成できません。";
    const char* const diskFullText = "ディスクの空きが足りないため、合成ファイルを書き込めません。";

    namespace
    {
        juce::String text (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); }

        // What a 24-bit stereo WAV of `frames` frames takes on the disk: the
        // samples and a generous allowance for the header.
        juce::int64 wavBytes (juce::int64 frames) { return frames * 6 + 4096; }

        // The volume cannot take `bytes` more. A volume whose free space cannot be
        // read reports 0 here, which a write that failed then confirms.
        bool volumeLacks (const juce::File& folder, juce::int64 bytes)
        {
            constexpr juce::int64 nearlyFullBytes = 1024 * 1024;
            const auto free = folder.getBytesFreeOnVolume();
            return free < bytes || free < nearlyFullBytes;
        }

        // Deletes the temporary file on every way out; it is named as every
        // temporary file of the program, so a mixdown killed half-way leaves
        // a file that the next reading of the take list removes.
        struct TemporaryMix
        {
            explicit TemporaryMix (const juce::File& target) : file (textfile::temporaryFileFor (target)) {}
            ~TemporaryMix() { file.deleteFile(); }
            juce::File file;
        };

        // Forwards to a file stream that the mixdown keeps, so that the writer's
        // last header write can still be checked after the writer is gone, and
        // remembers any seek that failed.
        class CheckedStream final : public juce::OutputStream
        {
        public:
            CheckedStream (juce::FileOutputStream& target, bool& seekFailedFlag)
                : out (target), seekFailed (seekFailedFlag) {}

            void flush() override                        { out.flush(); }
            juce::int64 getPosition() override           { return out.getPosition(); }
            bool write (const void* data, size_t size) override { return out.write (data, size); }

            bool setPosition (juce::int64 pos) override
            {
                const bool ok = out.setPosition (pos);
                if (! ok)
                    seekFailed = true;
                return ok;
            }

        private:
            juce::FileOutputStream& out;
            bool& seekFailed;
        };

        struct Source
        {
            std::unique_ptr<juce::AudioFormatReader> reader;
            juce::int64 length = 0;
            juce::int64 offset = 0;   // output frame of the file's first frame
            float gainLeft = 0, gainRight = 0;
        };
    }

    juce::File mixTake (const juce::File& takeFolder,
                        const std::vector<Track>& tracks,
                        float masterGain,
                        juce::String& error,
                        juce::AudioFormat* outputFormat,
                        int chunkFrames)
    {
        error = {};
        if (! takeFolder.isDirectory())
        {
            error = text (folderMissingText);
            return {};
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        std::vector<Source> sources;
        double rate = 0;
        juce::int64 mixLength = 0;

        for (const auto& track : tracks)
        {
            // A header may claim more than the file holds: only what is there is mixed.
            auto reader = takeload::openPlayableReader (track.file, formats);
            if (reader == nullptr)
                continue;

            if (rate == 0)
                rate = reader->sampleRate;

            Source s;
            s.length = reader->lengthInSamples;
            s.offset = (juce::int64) (track.delayMs * reader->sampleRate / 1000.0);
            const double angle = ((double) track.pan + 1.0) * 0.25 * juce::MathConstants<double>::pi;
            s.gainLeft = (float) (std::cos (angle) * track.gain);
            s.gainRight = (float) (std::sin (angle) * track.gain);
            s.reader = std::move (reader);

            mixLength = std::max (mixLength, s.length + std::max<juce::int64> (s.offset, 0));
            sources.push_back (std::move (s));
        }

        if (mixLength <= 0)
        {
            error = text (nothingToMixText);
            return {};
        }

        const auto target = takeFolder.getChildFile (outputFileName);
        // A mix that cannot fit is refused before a byte is written; the disk is
        // left as it was, an earlier mix included.
        const auto free = takeFolder.getBytesFreeOnVolume();
        if (free > 0 && free < wavBytes (mixLength))
        {
            error = text (diskFullText);
            return {};
        }
        TemporaryMix temp (target);
        juce::int64 framesWritten = 0;
        auto writeFailed = [&]
        {
            error = text (volumeLacks (takeFolder, wavBytes (mixLength - framesWritten)) ? diskFullText
                                                                                          : cannotCreateOutputText);
            return juce::File();
        };

        juce::WavAudioFormat wav;
        auto& format = outputFormat != nullptr ? *outputFormat : static_cast<juce::AudioFormat&> (wav);

        {
            juce::FileOutputStream fileStream (temp.file, 32768);
            if (! fileStream.openedOk())
                return writeFailed();

            bool seekFailed = false;
            auto* checked = new CheckedStream (fileStream, seekFailed);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (checked, rate > 0 ? rate : 48000.0,
                                        juce::AudioChannelSet::stereo(), 24, {}, 0));
            if (writer == nullptr)
            {
                delete checked;
                error = text (cannotCreateWriterText);
                return {};
            }

            chunkFrames = std::max (1, chunkFrames);
            juce::AudioBuffer<float> mix (2, chunkFrames);
            juce::AudioBuffer<float> scratch (2, chunkFrames);
            bool ok = true;

            for (juce::int64 start = 0; ok && start < mixLength; start += chunkFrames)
            {
                const int frames = (int) std::min<juce::int64> (chunkFrames, mixLength - start);
                mix.clear();

                for (auto& s : sources)
                {
                    // File frames that land in [start, start + frames).
                    const auto first = std::max<juce::int64> (0, start - s.offset);
                    const auto last = std::min<juce::int64> (s.length, start + frames - s.offset);
                    if (last <= first)
                        continue;

                    const int count = (int) (last - first);
                    const int at = (int) (first + s.offset - start);
                    // A mono file comes back on both channels.
                    s.reader->read (&scratch, 0, count, first, true, true);
                    mix.addFrom (0, at, scratch, 0, 0, count, s.gainLeft);
                    mix.addFrom (1, at, scratch, 1, 0, count, s.gainRight);
                }

                if (masterGain != 1.0f)
                    mix.applyGain (0, frames, masterGain);

                ok = writer->writeFromAudioSampleBuffer (mix, 0, frames);
                if (ok)
                    framesWritten += frames;
            }

            writer.reset();   // writes the final header through `checked`, then deletes it
            fileStream.flush();

            if (! ok || seekFailed || fileStream.getStatus().failed())
                return writeFailed();
        }

        // The stream's last flush does not report a short write: the size on the
        // disk says whether the file holds every frame.
        if (temp.file.getSize() < framesWritten * 6)
            return writeFailed();

        if (! platform::replaceFileWith (target, temp.file))
        {
            error = text (cannotCreateOutputText);
            return {};
        }
        return target;
    }
}
