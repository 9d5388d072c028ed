// Small helpers the framing units share: positions in samples as the view takes them, and the
// length of a correlation.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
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

// |z| as std::abs (the library's hypot) gives it, to the last bit, inline: a coherent decision
// takes a dozen. The square root of the sum of squares, then the library's own correction step
// for its last bit (C. F. Borges, "An improved algorithm for hypot(a, b)"), done the same way,
// no fused multiply-add. Zero, a part far smaller than the other, huge, tiny, infinite or NaN
// parts: the library itself.
inline double length(std::complex<double> z) {
    const double x = std::fabs(z.real()), y = std::fabs(z.imag());
    const double big = x < y ? y : x, small = x < y ? x : y;
    if (!(small > big * 0x1p-54 && big < 0x1p500 && small > 0x1p-500)) {
        return std::hypot(z.real(), z.imag());
    }
    double h = std::sqrt(big * big + small * small);
    double t1, t2;
    if (h <= 2.0 * small) {
        const double delta = h - small;
        t1 = big * (2.0 * delta - big);
        t2 = (delta - 2.0 * (big - small)) * delta;
    } else {
        const double delta = h - big;
        t1 = 2.0 * delta * (big - 2.0 * small);
        t2 = (4.0 * delta - small) * small + delta * delta;
    }
    h -= (t1 + t2) / (2.0 * h);
    return h;
}
