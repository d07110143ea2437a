#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Writes one stereo WAV file (24-bit integer PCM) from blocks that the audio
// thread hands over, without ever making the audio thread wait: writeBlock only
// copies into a FIFO of 32768 frames per channel, and the recorder's own thread
// ("audio recorder", running for the recorder's whole life) writes the FIFO to
// the file.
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
//  - Recorders started with the same StartGate begin on the same audio block:
//    open every file first (startRecording with the gate, which is closed), then
//    call StartGate::requestStart once. The engine calls
//    StartGate::audioBlockStarting at the top of every audio device callback,
//    before the graph renders, so every recorder of the take sees the gate open
//    from the same block on. Until then a gated recorder ignores its blocks.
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
    // A shared switch that lets several recorders start writing on the same audio
    // block. Owned by whoever starts the take (the engine); it must outlive every
    // recording started with it.
    class StartGate
    {
    public:
        // Message thread: close the gate before the recorders of a new take are
        // started. Only while none of the previous take's recorders still records.
        void reset() noexcept;

        // Message thread: every recorder waiting on this gate starts with the next
        // audio block that begins after this call.
        void requestStart() noexcept;

        // Audio thread, at the top of each device callback before any recorder of
        // the block is fed: opens the gate when a start was requested.
        void audioBlockStarting() noexcept;

        // Any thread: has a started block begun?
        bool isOpen() const noexcept { return open.load (std::memory_order_acquire); }

    private:
        std::atomic<bool> startRequested { false };
        std::atomic<bool> open { false };
    };

    // Frames per channel of the FIFO; it holds at most one frame less.
    static constexpr int fifoFrames = 32768;

    TakeRecorder();
    ~TakeRecorder();

    // Message thread. Ends any recording in progress, then starts a new one on
    // `file` (replacing an existing file) at `sampleRate`. With a gate, blocks are
    // ignored until the gate is open; without one, recording starts at once.
    // Returns false, and stays idle, when the rate is not positive, the file
    // cannot be replaced or opened, or the WAV header cannot be written.
    bool startRecording (const juce::File& file, double sampleRate, const StartGate* gate = nullptr);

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

    // A write to the file failed during the current (or last) recording.
    bool hasWriteFailed() const noexcept { return writeFailed.load(); }

    // For tests: while paused the writer thread writes nothing, so the FIFO fills
    // up as it would behind a slow disk. stop() still finishes the file.
    void setWriterPausedForTesting (bool paused) noexcept { writerPaused.store (paused); }

private:
    struct Recording;
    class WriterThread;

    // Writer thread and stop(): moves what is waiting in the FIFO into the file,
    // with the silence of dropped blocks at their places. Returns whether
    // anything was written.
    bool drain (Recording&);
    void writeSilence (Recording&, std::int64_t frames);
    void writeFrames (Recording&, const float* const* data, int frames);

    std::unique_ptr<WriterThread> writerThread;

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

    JUCE_DECLARE_NON_COPYABLE (TakeRecorder)
};
