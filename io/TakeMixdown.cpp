#include "io/TakeMixdown.h"

#include "platform/FileReplace.h"

#include <cmath>

namespace mixdown
{
    const char* const folderMissingText = "テイクフォルダが見つかりません。";
    const char* const nothingToMixText = "合成できる録音がありません（REC対象・ミュート・ファイルを確認）。";
    const char* const cannotCreateOutputText = "出力ファイルを作成できません。";
    const char* const cannotCreateWriterText = "WAV ライターを作成できません。";

    namespace
    {
        juce::String text (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); }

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
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (track.file));
            if (reader == nullptr || reader->lengthInSamples <= 0)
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
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

        juce::WavAudioFormat wav;
        auto& format = outputFormat != nullptr ? *outputFormat : static_cast<juce::AudioFormat&> (wav);

        {
            juce::FileOutputStream fileStream (temp.getFile(), 32768);
            if (! fileStream.openedOk())
            {
                error = text (cannotCreateOutputText);
                return {};
            }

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
            }

            writer.reset();   // writes the final header through `checked`, then deletes it
            fileStream.flush();

            if (! ok || seekFailed || fileStream.getStatus().failed())
            {
                error = text (cannotCreateOutputText);
                return {};
            }
        }

        if (! platform::replaceFileWith (target, temp.getFile()))
        {
            error = text (cannotCreateOutputText);
            return {};
        }
        return target;
    }
}
