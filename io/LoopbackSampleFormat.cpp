/*
 * Turns a capture wave format into a sample layout and reads single samples from raw little-endian
 * frames as floats.
 */
#include "io/LoopbackSampleFormat.h"

#include <algorithm>
#include <cstring>

LoopbackSampleFormat LoopbackSampleFormat::fromWaveFormat (const platform::CaptureWaveFormat& format) noexcept
{
    using WF = platform::CaptureWaveFormat;

    LoopbackSampleFormat f;
    // Channels and blockAlign are held at 1 or more, so readSample never divides by zero.
    f.numChannels = std::max ((int) format.numChannels, 1);
    f.bitsPerSample = format.bitsPerSample;
    f.blockAlign = std::max ((int) format.blockAlign, 1);
    // Float is recognised by the plain float tag, or by the extensible tag with the float
    // sub-format.
    f.isFloat = format.formatTag == WF::tagIeeeFloat
             || (format.formatTag == WF::tagExtensible && format.subFormat == WF::ieeeFloatSubFormat);
    return f;
}

float LoopbackSampleFormat::readSample (const std::uint8_t* frame, int channel) const noexcept
{
    // Sample size comes from blockAlign: a 6-byte stereo frame gives 3-byte samples.
    const int bytes = blockAlign / numChannels;
    const std::uint8_t* p = frame + bytes * channel;

    if (bytes == 4 && isFloat)
    {
        float v;
        std::memcpy (&v, p, 4);
        return v;
    }

    if (bytes == 2)
    {
        const auto v = (std::int16_t) (std::uint16_t) (p[0] | (p[1] << 8));
        return (float) v / 32768.0f;
    }

    if (bytes == 3)
    {
        // Little-endian 24 bits placed in the upper three bytes of a 32-bit integer.
        const auto u = ((std::uint32_t) p[0] << 8) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 24);
        // Shifted into the top bytes, the sign lands in bit 31, so one divisor serves 24 and 32
        // bits: 0x7FFFFF becomes 0x7FFFFF00, just under 1.
        return (float) ((double) (std::int32_t) u / 2147483648.0);
    }

    if (bytes == 4)
    {
        const auto u = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8)
                     | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
        return (float) ((double) (std::int32_t) u / 2147483648.0);
    }

    return 0.0f;
}
