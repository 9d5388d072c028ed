// A turn of the unit circle by a number of cycles, e^(2 pi i cycles), for the mixers and the
// tones' relative turn, which ask for one at every hop and every cell. The cycles (fewer than
// 2^60) are brought to within an eighth of a turn of a quarter and the sine and cosine summed
// from their series there: as close as the library's (within a few units of the last place),
// without its rounding-mode guards and general argument reduction.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace turn_series {

// (-1)^k / (2k + 1)! and (-1)^k / (2k)!, from k = 0.
constexpr double factorial(int n) {
    return n <= 1 ? 1.0 : n * factorial(n - 1);
}
constexpr double term(int k, int odd) {
    return (k % 2 == 0 ? 1.0 : -1.0) / factorial(2 * k + odd);
}
constexpr double sine_terms[9] = {term(0, 1), term(1, 1), term(2, 1), term(3, 1), term(4, 1),
                                  term(5, 1), term(6, 1), term(7, 1), term(8, 1)};
constexpr double cosine_terms[9] = {term(0, 0), term(1, 0), term(2, 0), term(3, 0), term(4, 0),
                                    term(5, 0), term(6, 0), term(7, 0), term(8, 0)};

// The turn by `quarters` quarter turns of the one whose sine is s and cosine c.
inline std::complex<double> by_quarters(long long quarters, double s, double c) {
    switch (quarters & 3) {
        case 0:
            return {c, s};
        case 1:
            return {-s, c};
        case 2:
            return {-c, -s};
        default:
            return {s, -c};
    }
}

// The nearest quarter turn, by a plain conversion (no library call for rounding).
inline long long nearest_quarter(double cycles) {
    const double t = 4 * cycles;
    return static_cast<long long>(t + (t >= 0 ? 0.5 : -0.5));
}

}  // namespace turn_series

inline std::complex<double> unit_turn(double cycles) {
    // r is within an eighth of a turn of the nearest quarter, and exact, the quarter being a
    // short binary fraction.
    const long long quarters = turn_series::nearest_quarter(cycles);
    const double x = 2 * std::numbers::pi * (cycles - static_cast<double>(quarters) / 4);
    // |x| <= pi / 4: the first terms left out (x^17 / 17!, x^18 / 18!) are below 1e-16.
    const double x2 = x * x;
    double s = 0, c = 0;
    for (int k = 8; k >= 1; --k) {
        s = (s + turn_series::sine_terms[k]) * x2;
        c = (c + turn_series::cosine_terms[k]) * x2;
    }
    s = x * (1 + s);
    c = 1 + c;
    return turn_series::by_quarters(quarters, s, c);
}

// Two turns at once, each exactly the one `unit_turn` gives: the same arithmetic for both, side
// by side, one instruction for the two (the mixers are tuned two at a time). Both within an
// eighth of a turn of none, as the mixers' steps are, is taken as the likely case: there the
// series does not wait for the quarters to be rounded and converted (x is the same, the
// quarters being 0), only the branch does.
inline std::array<std::complex<double>, 2> unit_turns(double first, double second) {
    typedef double pair __attribute__((vector_size(16)));
    const pair cycles = {first, second};
    const auto series = [](pair x) {
        const pair x2 = x * x;
        pair s = {0, 0}, c = {0, 0};
        for (int k = 8; k >= 1; --k) {
            s = (s + turn_series::sine_terms[k]) * x2;
            c = (c + turn_series::cosine_terms[k]) * x2;
        }
        s = x * (1 + s);
        c = 1 + c;
        return std::array<pair, 2>{s, c};
    };
    const long long q0 = turn_series::nearest_quarter(first);
    const long long q1 = turn_series::nearest_quarter(second);
    if (q0 == 0 && q1 == 0) [[likely]] {
        const auto [s, c] = series(2 * std::numbers::pi * cycles);
        return {std::complex<double>{c[0], s[0]}, std::complex<double>{c[1], s[1]}};
    }
    const pair quarters = {static_cast<double>(q0), static_cast<double>(q1)};
    const auto [s, c] = series(2 * std::numbers::pi * (cycles - quarters / 4));
    return {turn_series::by_quarters(q0, s[0], c[0]), turn_series::by_quarters(q1, s[1], c[1])};
}
