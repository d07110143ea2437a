/*
 * Runs a capture thread that opens a loopback backend, converts each captured packet to two float
 * channels and pushes them into a FIFO, which the audio thread drains with read and skip. run
 * repeats open, pollPackets and close until told to exit, waiting retryDelayMs after a failed
 * set-up. The capture thread is the only writer and the audio thread the only reader of the FIFO
 * and its buffer.
 */
#include "io/DesktopLoopbackCapture.h"

#include "io/LoopbackSampleFormat.h"

DesktopLoopbackCapture::DesktopLoopbackCapture()
    : DesktopLoopbackCapture ([] { return platform::createLoopbackCaptureBackend(); })
{
}

DesktopLoopbackCapture::DesktopLoopbackCapture (BackendFactory factory)
    : juce::Thread ("DesktopLoopback"),
      backendFactory (std::move (factory))
{
    fifoBuffer.clear();
}

DesktopLoopbackCapture::~DesktopLoopbackCapture()
{
    stop();
}

void DesktopLoopbackCapture::start()
{
    // Returning early keeps the FIFO as it is while the thread runs; the reset below happens only
    // before a fresh start.
    if (isThreadRunning())
        return;

    // Old sound is never replayed.
    fifo.reset();
    startThread (juce::Thread::Priority::high);
}

void DesktopLoopbackCapture::stop()
{
    // Signalling and notifying before the unbounded stopThread wakes any wait in run or
    // pollPackets at once, so the join ends after the current backend call.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    running = false;
}

void DesktopLoopbackCapture::pushToFifo (const float* left, const float* right, int n) noexcept
{
    // Frames beyond the free space are dropped, never overwritten: with 1000 frames free, a
    // 4800-frame packet writes 1000 and loses 3800.
    const int m = juce::jmin (n, fifo.getFreeSpace());

    if (m <= 0)
        return;

    // The region may wrap: size1 frames from start1, then size2 from the buffer's start, with the
    // sources advanced by size1.
    int start1, size1, start2, size2;
    fifo.prepareToWrite (m, start1, size1, start2, size2);

    if (size1 > 0)
    {
        fifoBuffer.copyFrom (0, start1, left, size1);
        fifoBuffer.copyFrom (1, start1, right, size1);
    }

    if (size2 > 0)
    {
        fifoBuffer.copyFrom (0, start2, left + size1, size2);
        fifoBuffer.copyFrom (1, start2, right + size1, size2);
    }

    fifo.finishedWrite (size1 + size2);
}

int DesktopLoopbackCapture::read (float* left, float* right, int n) const noexcept
{
    if (n <= 0)
        return 0;

    // Peeks only: the reader consumes through skip once it knows what it used.
    int start1, size1, start2, size2;
    // prepareToRead caps the count at the frames ready, so the return value can be below n.
    fifo.prepareToRead (n, start1, size1, start2, size2);

    if (size1 > 0)
    {
        juce::FloatVectorOperations::copy (left, fifoBuffer.getReadPointer (0, start1), size1);
        juce::FloatVectorOperations::copy (right, fifoBuffer.getReadPointer (1, start1), size1);
    }

    if (size2 > 0)
    {
        juce::FloatVectorOperations::copy (left + size1, fifoBuffer.getReadPointer (0, start2), size2);
        juce::FloatVectorOperations::copy (right + size1, fifoBuffer.getReadPointer (1, start2), size2);
    }

    return size1 + size2;
}

void DesktopLoopbackCapture::skip (int n) noexcept
{
    if (n <= 0)
        return;

    int start1, size1, start2, size2;
    fifo.prepareToRead (juce::jmin (n, fifo.getNumReady()), start1, size1, start2, size2);
    fifo.finishedRead (size1 + size2);
}

void DesktopLoopbackCapture::run()
{
    // The backend is made on the capture thread and lives until run returns; with no factory or no
    // backend, every pass waits and retries.
    auto backend = backendFactory != nullptr ? backendFactory() : nullptr;
    const std::function<bool()> shouldAbort = [this] { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        platform::CaptureWaveFormat format;

        if (backend == nullptr || ! backend->open (format, shouldAbort))
        {
            if (backend != nullptr)
                backend->close();

            wait (retryDelayMs);   // returns at once when told to exit
            continue;
        }

        // pollPackets returns when the stream fails or the thread should exit; the backend is then
        // closed and, unless exiting, opened again without delay.
        pollPackets (*backend, format);

        // The stream ended or the thread was told to exit: start over at once.
        running = false;
        backend->close();
    }
}

void DesktopLoopbackCapture::pollPackets (platform::LoopbackCaptureBackend& backend,
                                          const platform::CaptureWaveFormat& format)
{
    // For a mono stream both sides read channel 0, so left and right carry the same signal.
    const auto sampleFormat = LoopbackSampleFormat::fromWaveFormat (format);
    const int rightChannel = sampleFormat.numChannels > 1 ? 1 : 0;
    captureRate = (double) format.sampleRate;
    running = true;

    for (;;)
    {
        wait (pollIntervalMs);

        if (threadShouldExit())
            return;

        // Zero leaves the inner loop until the next poll; a negative value ends the stream like a
        // failed getBuffer.
        int frames = backend.nextPacketSize();

        while (frames != 0)
        {
            if (frames < 0 || threadShouldExit())
                return;

            platform::CapturePacket packet;

            if (! backend.getBuffer (packet))
                return;

            if (packet.numFrames > 0)
            {
                const auto n = (size_t) packet.numFrames;

                // The scratch vectors only grow, so once the longest packet has been seen this
                // thread stops allocating.
                if (packetLeft.size() < n)
                {
                    packetLeft.resize (n);
                    packetRight.resize (n);
                }

                // A silent packet or one without data still pushes zeros for its length, keeping
                // the FIFO in step with captured time.
                if (packet.silent || packet.data == nullptr)
                {
                    std::fill_n (packetLeft.begin(), n, 0.0f);
                    std::fill_n (packetRight.begin(), n, 0.0f);
                }
                else
                {
                    for (size_t i = 0; i < n; ++i)
                    {
                        const auto* frame = packet.data + i * (size_t) sampleFormat.blockAlign;
                        packetLeft[i] = sampleFormat.readSample (frame, 0);
                        packetRight[i] = sampleFormat.readSample (frame, rightChannel);
                    }
                }

                pushToFifo (packetLeft.data(), packetRight.data(), packet.numFrames);
            }

            backend.releaseBuffer();
            frames = backend.nextPacketSize();
        }
    }
}
