#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform
{
    // The format of captured frames as the system describes it: tag, channels,
    // rate, bits, bytes per frame and, for the extensible tag, the sub-format id
    // (16 bytes in the system's little-endian layout).
    struct CaptureWaveFormat
    {
        static constexpr std::uint16_t tagPcm = 1;
        static constexpr std::uint16_t tagIeeeFloat = 3;
        static constexpr std::uint16_t tagExtensible = 0xFFFE;

        using SubFormat = std::array<std::uint8_t, 16>;
        static constexpr SubFormat pcmSubFormat        { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
        static constexpr SubFormat ieeeFloatSubFormat  { 0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };

        std::uint16_t formatTag = tagPcm;
        std::uint16_t numChannels = 2;
        std::uint32_t sampleRate = 48000;
        std::uint16_t bitsPerSample = 16;
        std::uint16_t blockAlign = 4;
        SubFormat subFormat {};
    };

    // One packet of captured frames, valid until releaseBuffer.
    struct CapturePacket
    {
        const std::uint8_t* data = nullptr;
        int numFrames = 0;
        bool silent = false;   // the frames are silence; data may be null
    };

    // A capture stream of what the default playback device plays. Used by one
    // thread only (the capture thread); no call blocks for long: open polls
    // shouldAbort while it waits and returns false soon after it answers true.
    class LoopbackCaptureBackend
    {
    public:
        virtual ~LoopbackCaptureBackend() = default;

        // Connects to the default playback device and starts capturing it.
        // False when any step fails (nothing stays open then).
        virtual bool open (CaptureWaveFormat& mixFormat, const std::function<bool()>& shouldAbort) = 0;

        // Frames in the next packet; 0 when none is waiting; negative when the
        // stream has ended (device gone, default device changed, server lost).
        virtual int nextPacketSize() = 0;

        // The next packet; false when the stream has failed.
        virtual bool getBuffer (CapturePacket& packet) = 0;

        // Hands the packet of the last getBuffer back.
        virtual void releaseBuffer() = 0;

        // Stops and releases what open obtained; harmless when nothing is open.
        virtual void close() = 0;
    };

    // The system's backend (PulseAudio on Linux, which PipeWire also serves).
    std::unique_ptr<LoopbackCaptureBackend> createLoopbackCaptureBackend();
}
