#include "io/TakeRecorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
    constexpr int fileBufferBytes = 32768;
    constexpr int bitsPerSample = 24;
    constexpr std::int64_t bytesPerFrame = 2 * bitsPerSample / 8;
    constexpr int silenceChunkFrames = 4096;

    // The writer hands FIFO space back to the audio thread after each piece of
    // this size, not only after everything waiting has been written.
    constexpr int drainChunkFrames = 4096;

    // While recording the writer looks at the FIFO this often; the audio thread
    // never wakes it, because waking a thread takes a lock.
    constexpr int writerPollMs = 10;
}

//==============================================================================
// The take file's stream. The framework's file stream loses a short write (a full
// disk) without a word when it empties its buffer on a seek, and its WAV writer,
// after a failed write, seeks back and rewrites the header over whatever the
// failed flushes left: that is how a full disk made whole headers unreadable. Here
// every write reaches the file in one call whose result is checked, and after the
// first failure nothing more is written at all, so the file holds a valid header
// and the audio in front of the failure, which stop() then describes exactly.
class TakeRecorder::TakeFileStream : public juce::OutputStream
{
public:
    explicit TakeFileStream (const juce::File& f)
        : file (f), inner (f, minimumDirectWrite)
    {
        pending.ensureSize (fileBufferBytes);
    }

    ~TakeFileStream() override { writePending(); }

    bool openedOk() const { return inner.openedOk(); }
    bool hasFailed() const noexcept { return failed; }

    void flush() override { writePending(); }
    juce::int64 getPosition() override { return position; }

    // Cuts the file at the current position.
    bool truncate()
    {
        return writePending() && (inner.truncate().wasOk() || fail());
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! writePending() || ! inner.setPosition (newPosition))
            return fail();
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (failed)
            return false;
        if (pendingBytes + numBytes > (size_t) fileBufferBytes && ! writePending())
            return false;
        if (numBytes >= (size_t) fileBufferBytes)
        {
            if (! writeThrough (data, numBytes))
                return false;
        }
        else
        {
            pending.copyFrom (data, (int) pendingBytes, numBytes);
            pendingBytes += numBytes;
        }
        position += (juce::int64) numBytes;
        return true;
    }

private:
    // The file stream passes a write of at least its buffer's size straight to the
    // system and says whether all of it was written.
    static constexpr size_t minimumDirectWrite = 16;

    bool fail() noexcept
    {
        failed = true;
        return false;
    }

    bool writePending()
    {
        if (failed)
            return false;
        const auto n = pendingBytes;
        pendingBytes = 0;
        return n == 0 || writeThrough (pending.getData(), n);
    }

    bool writeThrough (const void* data, size_t numBytes)
    {
        if (numBytes >= minimumDirectWrite)
            return inner.write (data, numBytes) || fail();

        // A few bytes: through the stream's buffer, then out, checked by the size.
        const auto expectedEnd = inner.getPosition() + (juce::int64) numBytes;
        if (! inner.write (data, numBytes))
            return fail();
        inner.flush();
        return (inner.getStatus().wasOk() && file.getSize() >= expectedEnd) || fail();
    }

    const juce::File file;
    juce::FileOutputStream inner;
    juce::MemoryBlock pending;
    size_t pendingBytes = 0;
    juce::int64 position = 0;
    bool failed = false;
};

//==============================================================================
// One recording: the file's writer, the FIFO between the audio thread and the
// writer, and the places where dropped blocks must be filled with silence.
struct TakeRecorder::Recording : public juce::TimeSliceClient
{
    // A run of dropped frames that belongs before the frame with the running
    // number `atFrame` (counted over everything queued in this recording).
    struct Gap
    {
        std::int64_t atFrame = 0;
        std::int64_t frames = 0;
    };

    static constexpr int maxQueuedGaps = 64;

    Recording (TakeRecorder& o, std::unique_ptr<juce::AudioFormatWriter> w, TakeFileStream& s,
               double rate, const BlockGate* g, BlockGate::Ticket start)
        : owner (o), writer (std::move (w)), stream (s), sampleRate (rate), gate (g), startTicket (start)
    {
        ring.clear();
        silence.clear();
    }

    // A writer thread: moves what waits in the FIFO into the file.
    int useTimeSlice() override
    {
        const juce::ScopedLock sl (owner.recordingLock);
        if (! owner.writerPaused.load())
            owner.drain (*this);
        return writerPollMs;
    }

    // Audio thread: does this block belong to the recording?
    bool acceptsBlocks() const noexcept
    {
        if (gate == nullptr)
            return true;
        const auto stopAt = stopTicket.load (std::memory_order_acquire);
        return gate->isOpen (startTicket) && ! (stopAt != 0 && gate->isOpen (stopAt));
    }

    TakeRecorder& owner;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    TakeFileStream& stream;   // owned by the writer
    const double sampleRate;
    const BlockGate* const gate;
    const BlockGate::Ticket startTicket;
    std::atomic<BlockGate::Ticket> stopTicket { 0 };

    juce::AbstractFifo fifo { fifoFrames };
    juce::AudioBuffer<float> ring { 2, fifoFrames };

    // Gaps travel in their own FIFO. A gap is queued before the first frame that
    // follows it, so the writer, having seen frames, also sees every gap due
    // before them.
    juce::AbstractFifo gapFifo { maxQueuedGaps };
    std::array<Gap, maxQueuedGaps> gaps;

    // Audio thread only (and stop(), once the audio thread has left).
    std::int64_t framesQueued = 0;
    Gap pendingGap;   // dropped frames not yet queued as a gap

    // Writer side only (writer thread under recordingLock, or stop()).
    std::int64_t framesTaken = 0;
    std::int64_t framesSinceFlush = 0;
    bool failed = false;
    juce::AudioBuffer<float> silence { 2, silenceChunkFrames };
};

//==============================================================================
TakeRecorder::TakeRecorder()
    : writerThreads (DiskThreadPool::get ("audio recorder"))
{
}

TakeRecorder::~TakeRecorder()
{
    stop();
}

bool TakeRecorder::startRecording (const juce::File& file, double sampleRate, const BlockGate* gate,
                                   BlockGate::Ticket startTicket)
{
    stop();

    droppedBlocks.store (0);
    fifoHighWater.store (0);
    writeFailed.store (false);

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return false;

    // An existing file must go first: the stream would otherwise append to it.
    if (file.isDirectory() || (file.exists() && ! file.deleteFile()))
        return false;

    auto stream = std::make_unique<TakeFileStream> (file);

    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    auto& streamRef = *stream.release();
    const auto headerBytes = streamRef.getPosition();

    // Put the header on disk now: the file reads as an empty take from the start,
    // and a disk that cannot take it fails here rather than later.
    writer->flush();

    if (streamRef.hasFailed())
        return false;

    // The header as it stands for no audio; the length fields are what changes.
    juce::MemoryBlock header;
    {
        auto* headerStream = new juce::MemoryOutputStream (header, false);
        std::unique_ptr<juce::AudioFormatWriter> headerWriter (wav.createWriterFor (headerStream, sampleRate, 2,
                                                                                   bitsPerSample, {}, 0));
        if (headerWriter == nullptr)
            delete headerStream;
    }
    if ((juce::int64) header.getSize() != headerBytes)
        return false;
    lastFile = file;
    lastHeader = header;

    auto next = std::make_unique<Recording> (*this, std::move (writer), streamRef, sampleRate, gate, startTicket);

    {
        const juce::ScopedLock sl (recordingLock);
        recording = std::move (next);
        active.store (recording.get());
    }

    writerThreads->add (recording.get(), writerPollMs);
    return true;
}

void TakeRecorder::stopAtTicket (BlockGate::Ticket stopTicket) noexcept
{
    const juce::ScopedLock sl (recordingLock);
    if (recording != nullptr)
        recording->stopTicket.store (stopTicket, std::memory_order_release);
}

void TakeRecorder::stop()
{
    active.store (nullptr);

    // The audio thread can no longer pick the recording up; wait for a call that
    // picked it up before the store. This lasts at most one block's copy.
    while (audioThreadsInside.load() != 0)
        juce::Thread::yield();

    Recording* current = nullptr;
    {
        const juce::ScopedLock sl (recordingLock);
        current = recording.get();
    }

    // Off the writer threads first (waits for a slice of it that runs now).
    if (current != nullptr)
        writerThreads->remove (current);

    std::unique_ptr<Recording> finished;

    {
        const juce::ScopedLock sl (recordingLock);
        finished = std::move (recording);
    }

    if (finished == nullptr)
        return;

    drain (*finished);
    writeSilence (*finished, finished->pendingGap.frames);

    if (! finished->failed)
    {
        finished->writer->flush();

        if (finished->stream.hasFailed())
            writeFailed.store (true);
    }

    // Deleting the writer completes the header and closes the file (after a failure
    // the stream writes nothing more).
    const bool failed = finished->failed || finished->stream.hasFailed();
    finished->writer.reset();

    // The header then describes exactly the whole frames that reached the disk.
    if (failed)
        cutFileTo (std::numeric_limits<std::int64_t>::max());
}

std::int64_t TakeRecorder::getFramesInFile() const
{
    if (lastFile == juce::File() || lastHeader.isEmpty())
        return 0;
    const auto dataBytes = lastFile.getSize() - (juce::int64) lastHeader.getSize();
    return std::max<std::int64_t> (0, dataBytes / bytesPerFrame);
}

bool TakeRecorder::cutFileTo (std::int64_t frames)
{
    if (lastFile == juce::File() || lastHeader.isEmpty() || ! lastFile.existsAsFile())
        return false;

    // Only shortens, so it needs no new space on the disk: the header is rewritten in
    // place and the file cut after the last whole frame it keeps.
    frames = std::clamp<std::int64_t> (frames, 0, getFramesInFile());
    const auto headerBytes = (juce::int64) lastHeader.getSize();
    const auto dataBytes = frames * bytesPerFrame;
    if (dataBytes > (juce::int64) 0xffffff00 - headerBytes)
        return false;   // beyond what a plain RIFF header describes

    juce::MemoryBlock header (lastHeader);
    auto putInt = [&header] (size_t offset, std::uint32_t value)
    {
        const std::uint32_t le = juce::ByteOrder::swapIfBigEndian (value);
        header.copyFrom (&le, (int) offset, sizeof (le));
    };
    putInt (4, (std::uint32_t) (headerBytes - 8 + dataBytes));         // RIFF chunk
    putInt ((size_t) headerBytes - 4, (std::uint32_t) dataBytes);       // data chunk

    TakeFileStream out (lastFile);
    return out.openedOk() && out.setPosition (0) && out.write (header.getData(), header.getSize())
        && out.setPosition (headerBytes + dataBytes) && out.truncate();
}

void TakeRecorder::writeBlock (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    const float* const left = channels[0];
    const float* const right = numChannels > 1 ? channels[1] : channels[0];

    if (left == nullptr || right == nullptr)
        return;

    audioThreadsInside.fetch_add (1);

    if (auto* r = active.load())
    {
        if (r->acceptsBlocks())
        {
            bool fits = r->fifo.getFreeSpace() >= numSamples;

            // Silence owed for earlier drops must be queued ahead of this block.
            if (fits && r->pendingGap.frames > 0)
            {
                if (r->gapFifo.getFreeSpace() > 0)
                {
                    const auto gap = r->pendingGap;
                    r->gapFifo.write (1).forEach ([r, gap] (int index) { r->gaps[(size_t) index] = gap; });
                    r->pendingGap = {};
                }
                else
                {
                    fits = false;
                }
            }

            if (fits)
            {
                {
                    const auto scope = r->fifo.write (numSamples);
                    int offset = 0;

                    auto copy = [&] (int start, int size)
                    {
                        if (size <= 0)
                            return;

                        r->ring.copyFrom (0, start, left + offset, size);
                        r->ring.copyFrom (1, start, right + offset, size);
                        offset += size;
                    };

                    copy (scope.startIndex1, scope.blockSize1);
                    copy (scope.startIndex2, scope.blockSize2);
                }

                r->framesQueued += numSamples;

                const int waiting = r->fifo.getNumReady();

                if (waiting > fifoHighWater.load (std::memory_order_relaxed))
                    fifoHighWater.store (waiting, std::memory_order_relaxed);
            }
            else
            {
                // Nothing was queued since the pending gap began, so it ends here.
                if (r->pendingGap.frames == 0)
                    r->pendingGap.atFrame = r->framesQueued;

                r->pendingGap.frames += numSamples;
                droppedBlocks.fetch_add (1, std::memory_order_relaxed);
            }
        }
    }

    audioThreadsInside.fetch_sub (1);
}

bool TakeRecorder::drain (Recording& r)
{
    bool wroteAnything = false;

    for (;;)
    {
        // Frames first: a gap due among them was queued before them.
        int ready = std::min (r.fifo.getNumReady(), drainChunkFrames);

        if (r.gapFifo.getNumReady() > 0)
        {
            Recording::Gap gap;
            int gapIndex = 0;
            int unused1 = 0, unused2 = 0, unused3 = 0;
            r.gapFifo.prepareToRead (1, gapIndex, unused1, unused2, unused3);
            gap = r.gaps[(size_t) gapIndex];

            if (gap.atFrame <= r.framesTaken)
            {
                writeSilence (r, gap.frames);
                r.gapFifo.finishedRead (1);
                wroteAnything = true;
                continue;
            }

            ready = (int) std::min<std::int64_t> (ready, gap.atFrame - r.framesTaken);
        }

        if (ready <= 0)
            break;

        {
            const auto scope = r.fifo.read (ready);

            auto take = [&] (int start, int size)
            {
                if (size <= 0)
                    return;

                const float* data[] = { r.ring.getReadPointer (0, start), r.ring.getReadPointer (1, start) };
                writeFrames (r, data, size);
            };

            take (scope.startIndex1, scope.blockSize1);
            take (scope.startIndex2, scope.blockSize2);
        }

        r.framesTaken += ready;
        wroteAnything = true;
    }

    return wroteAnything;
}

void TakeRecorder::writeSilence (Recording& r, std::int64_t frames)
{
    const float* data[] = { r.silence.getReadPointer (0), r.silence.getReadPointer (1) };

    while (frames > 0)
    {
        const auto chunk = (int) std::min<std::int64_t> (frames, silenceChunkFrames);
        writeFrames (r, data, chunk);
        frames -= chunk;
    }
}

void TakeRecorder::writeFrames (Recording& r, const float* const* data, int frames)
{
    // After a failure the frames are still taken out of the FIFO (so the audio
    // thread does not start counting drops), but go nowhere.
    if (r.failed)
        return;

    if (! r.writer->writeFromFloatArrays (data, 2, frames))
    {
        r.failed = true;
        writeFailed.store (true);
        return;
    }

    r.framesSinceFlush += frames;

    // About once a second of audio: header and buffered data out to the file, so
    // that a killed process leaves a file that reads up to here.
    if ((double) r.framesSinceFlush >= r.sampleRate)
    {
        r.framesSinceFlush = 0;
        r.writer->flush();

        if (r.stream.hasFailed())
        {
            r.failed = true;
            writeFailed.store (true);
        }
    }
}
