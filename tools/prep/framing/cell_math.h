// Small helpers the framing units share: positions in samples as the view takes them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The sample at a position in samples, rounded half away from zero as std::llround does (never
// before the first). Inline without the library call: the sync search asks for thousands. The
// fraction x - trunc(x) of a non-negative double is exact, so the halfway test is too. Below
// 2^63 the processor's own truncation to an integer is trunc(x), and back to a double exactly
// x's whole part: the generic trunc and the conversion of a double to uint64_t each cost a
// few branches more.
inline uint64_t sample_at(double position) {
    const double x = std::max(0.0, position);
    constexpr double wide = 9223372036854775808.0;  // 2^63
    if (x < wide) {
        const auto whole = static_cast<int64_t>(x);
        return static_cast<uint64_t>(whole) + (x - static_cast<double>(whole) >= 0.5 ? 1 : 0);
    }
    const double whole = std::trunc(x);
    return static_cast<uint64_t>(whole) + (x - whole >= 0.5 ? 1 : 0);
}
