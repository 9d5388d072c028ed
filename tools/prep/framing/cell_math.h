// Small helpers the framing units share: positions in samples as the view takes them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The sample at a position in samples, rounded half away from zero as std::llround does (never
// before the first). Inline without the library call: the sync search asks for thousands. The
// fraction x - trunc(x) of a non-negative double is exact, so the halfway test is too.
inline uint64_t sample_at(double position) {
    const double x = std::max(0.0, position);
    const double whole = std::trunc(x);
    return static_cast<uint64_t>(whole) + (x - whole >= 0.5 ? 1 : 0);
}
