#pragma once

#include "io/BlockGate.h"
#include "io/DiskThreadPool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Writes one stereo WAV file (24-bit integer PCM) from blocks that the audio
// thread hands over, without ever making the audio thread wait: writeBlock only
// copies into a FIFO of 32768 frames per channel, and one of the shared
// "audio recorder" threads (a small set that every recorder of the process uses
// while it records) writes the FIFO to the file.
//
// Threads:
//  - startRecording, stop and the destructor: message thread.
//  - writeBlock: audio thread. It never allocates, never touches the file and
//    never waits: the current recording is published through an atomic pointer,
//    and stop() waits (on the message thread) until the audio thread has left
//    writeBlock before it finishes the file.
//  - the accessors: any thread.
//
// Alignment of one take's tracks:
//  - A block that does not fit into the FIFO (the disk thread has fallen behind)
//    is dropped whole and counted; the writer thread writes the same number of
//    frames of silence in its place, so the file keeps its length and stays
//    sample-aligned with the take's other files.
//  - Recorders started with one ticket of a BlockGate begin on the same audio
//    block: open every file first (startRecording with the gate and a ticket not
//    yet released), then release the ticket once. The engine calls
//    BlockGate::audioBlockStarting at the top of every audio device callback,
//    before the graph renders, so every recorder of the take sees the ticket open
//    from the same block on. Until then a gated recorder ignores its blocks.
//  - They end on the same block the same way: stopAtTicket on each with one
//    new ticket, release it, and once it is open (the next block has begun)
//    stop() each; blocks from the one where it opened on are ignored.
//
// Durability: the WAV header and the buffered data are written out after every
// second of audio, so a crash or kill leaves a readable file holding everything
// up to the last such point.
//
// Failures: startRecording returns false when the file cannot be made; a write
// that fails while recording sets hasWriteFailed(), which stays set until the next
// startRecording.
class TakeRecorder
{
public:
    // Frames per channel of the FIFO; it holds at most one frame less.
    static constexpr int fifoFrames = 32768;

    TakeRecorder();
    ~TakeRecorder();

    // Message thread. Ends any recording in progress, then starts a new one on
    // `file` (replacing an existing file) at `sampleRate`. With a gate, blocks are
    // ignored until `startTicket` is open; without one, recording starts at once.
    // Returns false, and stays idle, when the rate is not positive, the file
    // cannot be replaced or opened, or the WAV header cannot be written.
    bool startRecording (const juce::File& file, double sampleRate, const BlockGate* gate = nullptr,
                         BlockGate::Ticket startTicket = 0);

    // Message thread. A recording started with a gate ignores every block from the
    // one where `stopTicket` opens on; stop() then completes the file.
    void stopAtTicket (BlockGate::Ticket stopTicket) noexcept;

    // Message thread. Ends the current recording, if any: writes what is still
    // queued (and the silence of blocks dropped at the end) and completes the
    // file. Harmless when idle.
    void stop();

    // Audio thread. Hands over one block. Reads two channels: a one-channel block
    // is recorded on both sides, a block without channels is ignored, as is a
    // block of 0 samples or a block while idle.
    void writeBlock (const float* const* channels, int numChannels, int numSamples) noexcept;

    // Any thread.
    bool isRecording() const noexcept { return active.load() != nullptr; }

    // Blocks dropped because the FIFO was full, since the last startRecording.
    std::int64_t getDroppedBlocks() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }

    // Largest number of frames that waited in the FIFO, since the last startRecording.
    int getFifoHighWaterMark() const noexcept { return fifoHighWater.load (std::memory_order_relaxed); }

    // A write to the file failed during the current (or last) recording. The file
    // then holds a valid header and the audio written before the failure.
    bool hasWriteFailed() const noexcept { return writeFailed.load(); }

    // Message thread, after stop(): the whole frames the last file holds.
    std::int64_t getFramesInFile() const;
    // Message thread, after stop(): shortens the last file to `frames` (never
    // lengthens it), so that the tracks of a take cut short end together.
    bool cutFileTo (std::int64_t frames);

    // For tests: while paused the writer thread writes nothing, so the FIFO fills
    // up as it would behind a slow disk. stop() still finishes the file.
    void setWriterPausedForTesting (bool paused) noexcept { writerPaused.store (paused); }

private:
    struct Recording;
    class TakeFileStream;

    // Writer thread and stop(): moves what is waiting in the FIFO into the file,
    // with the silence of dropped blocks at their places. Returns whether
    // anything was written.
    bool drain (Recording&);
    void writeSilence (Recording&, std::int64_t frames);
    void writeFrames (Recording&, const float* const* data, int frames);

    // The shared writer threads; the current recording is their client.
    std::shared_ptr<DiskThreadPool> writerThreads;

    // The recording that the writer thread works on; guarded by recordingLock
    // (message thread and writer thread only, never the audio thread).
    std::unique_ptr<Recording> recording;
    juce::CriticalSection recordingLock;

    // What the audio thread writes to (null while idle), and how many audio
    // threads are inside writeBlock right now; stop() clears the pointer and then
    // waits for the count to reach 0 before it touches the recording.
    std::atomic<Recording*> active { nullptr };
    std::atomic<int> audioThreadsInside { 0 };

    std::atomic<std::int64_t> droppedBlocks { 0 };
    std::atomic<int> fifoHighWater { 0 };
    std::atomic<bool> writeFailed { false };
    std::atomic<bool> writerPaused { false };

    // The last file started, and its header for no audio (message thread).
    juce::File lastFile;
    juce::MemoryBlock lastHeader;

    JUCE_DECLARE_NON_COPYABLE (TakeRecorder)
};
