// Small helpers the framing units share: positions in samples as the view takes them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The sample at a position in samples, rounded (never before the first).
inline uint64_t sample_at(double position) {
    return static_cast<uint64_t>(std::llround(std::max(0.0, position)));
}
