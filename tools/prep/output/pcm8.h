// One sample, full scale 1, as 8-bit unsigned PCM.
#pragma once

#include <cmath>
#include <cstdint>

inline uint8_t pcm8(double x) {
    // 127.5 + 127.5 x, rounded: never negative, so a cast after adding a half rounds it.
    return static_cast<uint8_t>(128.0 + 127.5 * std::fmax(-1.0, std::fmin(1.0, x)));
}
