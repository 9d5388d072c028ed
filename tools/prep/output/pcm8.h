// One sample, full scale 1, as 8-bit unsigned PCM.
#pragma once

#include <cstdint>

inline uint8_t pcm8(double x) {
    // Clipped to full scale (NaN as full scale, never undefined), then 127.5 + 127.5 x rounded:
    // never negative, so a cast after adding a half rounds it. Comparisons, not fmin and fmax:
    // those are calls, once per sample.
    const double clipped = !(x < 1.0) ? 1.0 : x > -1.0 ? x : -1.0;
    return static_cast<uint8_t>(128.0 + 127.5 * clipped);
}
