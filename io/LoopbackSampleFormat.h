#pragma once

#include "platform/LoopbackCaptureBackend.h"

#include <cstdint>

// How to read one sample of a captured frame, derived from the capture format.
struct LoopbackSampleFormat
{
    bool isFloat = false;
    int bitsPerSample = 16;
    int numChannels = 2;
    int blockAlign = 4;   // bytes per frame

    static LoopbackSampleFormat fromWaveFormat (const platform::CaptureWaveFormat& format) noexcept;

    // Sample `channel` of the frame at `frame`, as a float in -1..1; 0 for sample
    // sizes other than 2, 3 or 4 bytes (and for 4-byte samples only float or int).
    float readSample (const std::uint8_t* frame, int channel) const noexcept;
};
