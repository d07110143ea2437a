#pragma once

#include <random>
#include <vector>

// Input for an effect compared sample for sample with a reference: one block of
// stereo noise into two identical copies, one for each side of the comparison.
// A quiet block is silence, so that tails and feedback decay towards the
// denormal range, where the two could part.
struct StereoNoise
{
    explicit StereoNoise (unsigned seed) : random (seed) {}

    void nextBlock (int n, bool quiet)
    {
        l1.resize ((size_t) n);
        r1.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l1[(size_t) i] = quiet ? 0.0f : noise (random);
            r1[(size_t) i] = quiet ? 0.0f : noise (random);
        }
        l2 = l1;
        r2 = r1;
    }

    std::vector<float> l1, r1, l2, r2;

private:
    std::mt19937 random;
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
};
