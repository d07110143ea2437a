#pragma once

#include <cstdint>

// What the record-and-be-killed child feeds the engine, and what it reports.
namespace recordkill
{
    constexpr int blockSize = 256;
    constexpr int numInputs = 4;       // the fake "Fake 4x2" device
    constexpr int blocksBefore = 5;    // fed before the take starts

    // Device input `input`, frame `frame` (counted from the first block fed):
    // k / 2^23 for an integer k of at most 2^19, which a 24-bit file keeps
    // exactly. Each input runs its own offset, so files cannot be mistaken for
    // each other, and every frame differs from its neighbours.
    inline float inputSample (int input, std::int64_t frame)
    {
        const auto k = ((frame + (std::int64_t) input * 200003) % (1 << 20)) - (1 << 19);
        return (float) k / 8388608.0f;
    }

    // The child writes one line on this descriptor once the files are flushed:
    // "<frames recorded> <blocks dropped>\n".
    constexpr int reportFd = 3;
}
