// Samples whose level tracker cycles have exactly the given lengths: each cycle falls from just
// after a peak to a trough and rises to the next peak, A cos(2 pi (k + 1) / L) around 128.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

inline std::vector<uint8_t> cycles_signal(const std::vector<uint32_t>& lengths) {
    std::vector<uint8_t> samples;
    for (const uint32_t len : lengths) {
        for (uint32_t k = 0; k < len; ++k) {
            const double v = 128.0 + 100.0 * std::cos(2.0 * std::numbers::pi * (k + 1) / len);
            samples.push_back(static_cast<uint8_t>(std::lround(v)));
        }
    }
    return samples;
}

// `count` cycles of length `len`.
inline std::vector<uint32_t> repeat(uint32_t len, uint32_t count) {
    return std::vector<uint32_t>(count, len);
}
