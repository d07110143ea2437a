#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// A smoothed value's next `n` values; while it rests, its target without
// stepping (as getNextValue gives it), so the loops that read them are free of
// the per-sample check. Audio thread; allocates nothing.
inline void fillSmoothed (juce::SmoothedValue<float>& value, float* out, int n) noexcept
{
    if (value.isSmoothing())
        for (int i = 0; i < n; ++i)
            out[i] = value.getNextValue();
    else
        std::fill (out, out + n, value.getTargetValue());
}
