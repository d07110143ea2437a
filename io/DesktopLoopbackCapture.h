#pragma once

#include "platform/LoopbackCaptureBackend.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The thread "DesktopLoopback": captures what the default playback device plays
// and writes it, as stereo float at the device's own rate, into a FIFO that the
// loopback source reads on the audio thread. It runs only while desktop sending
// is on; on any failure it starts over (at once after a lost stream, 1 s later
// after a failed set-up).
class DesktopLoopbackCapture : public juce::Thread
{
public:
    using BackendFactory = std::function<std::unique_ptr<platform::LoopbackCaptureBackend>()>;

    DesktopLoopbackCapture();                                  // the platform's backend
    explicit DesktopLoopbackCapture (BackendFactory factory);  // tests give their own
    ~DesktopLoopbackCapture() override;

    static constexpr int fifoFrames = 131072;
    static constexpr int retryDelayMs = 1000;
    static constexpr int pollIntervalMs = 5;

    // Message thread. Starts the thread at high priority with an empty FIFO, unless
    // it is already running.
    void start();
    // Message thread. Stops the thread, waiting without a time limit: every wait of
    // the thread and of its backend is bounded and ends early when the thread is told
    // to exit, and a thread killed by force would end the whole process. running := false.
    void stop();

    // Capture thread: writes min(n, free space) frames; the rest is dropped.
    void pushToFifo (const float* left, const float* right, int n) noexcept;
    // Audio thread: copies up to n waiting frames without consuming them.
    int read (float* left, float* right, int n) const noexcept;
    // Audio thread: consumes min(n, waiting) frames; a negative n does nothing.
    void skip (int n) noexcept;
    // Frames waiting in the FIFO.
    int getNumWaiting() const noexcept { return fifo.getNumReady(); }

    // A capture stream is started and being read.
    std::atomic<bool> running { false };
    // Sample rate of the captured format (Hz).
    std::atomic<double> captureRate { 48000.0 };

private:
    void run() override;
    // Reads packets until the stream fails or the thread is told to exit.
    void pollPackets (platform::LoopbackCaptureBackend& backend, const platform::CaptureWaveFormat& format);

    juce::AbstractFifo fifo { fifoFrames };
    juce::AudioBuffer<float> fifoBuffer { 2, fifoFrames };
    BackendFactory backendFactory;
    // Capture thread only: one packet converted to float; grows to the longest packet.
    std::vector<float> packetLeft, packetRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopLoopbackCapture)
};
