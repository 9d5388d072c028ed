// Turns of the unit circle for a coherent reader, which waits on them at almost every cell: the
// same series as unit_turn's, but summed in pairs of terms (Estrin's scheme) instead of one
// after another, which takes about a third of the latency.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "unit_turn.h"

// The nine terms t(0) .. t(8) of a series in y, summed in pairs (Estrin's scheme): y a double or
// a pair of them, the terms doubles or pairs.
template <typename Y, typename Term>
inline auto series_in_pairs(Y y, Term t) {
    const Y y2 = y * y, y4 = y2 * y2;
    const auto p01 = t(0) + t(1) * y, p23 = t(2) + t(3) * y;
    const auto p45 = t(4) + t(5) * y, p67 = t(6) + t(7) * y;
    const auto low = p01 + p23 * y2, high = p45 + p67 * y2;
    return low + (high + t(8) * y4) * y4;
}

// A turn of the unit circle, e^(2 pi i cycles), by the same reduction to a quarter turn as
// unit_turn's and the same series, its sine and cosine summed side by side in pairs of terms
// (Estrin's scheme): the reader's turn of the mixers at a cell's edge, which the cell's phase
// waits on. Within a few units of the last place of unit_turn's.
inline std::complex<double> quick_turn(double cycles) {
    typedef double pair __attribute__((vector_size(16)));
    const long long quarters = turn_series::nearest_quarter(cycles);
    const double x = 2 * std::numbers::pi * (cycles - static_cast<double>(quarters) / 4);
    const pair p = series_in_pairs(x * x, [](int k) {
        return pair{turn_series::sine_terms[k], turn_series::cosine_terms[k]};
    });
    return turn_series::by_quarters(quarters, x * p[0], p[1]);
}

// Two small turns at once, e^(2 pi i a) and e^(2 pi i b), for the drift's spin of each tone over
// half a cell, the drift having moved since the last cell. Within a few units of the last place
// of the library's sines and cosines; a turn of more than an eighth (a slow record's longer
// cells) goes to unit_turns.
inline std::array<std::complex<double>, 2> small_turns(double a, double b) {
    if (!(std::fabs(a) <= 0.125 && std::fabs(b) <= 0.125)) {
        return unit_turns(a, b);
    }
    // Both side by side, the sines' and the cosines' sums each in pairs.
    typedef double pair __attribute__((vector_size(16)));
    const pair x = {2 * std::numbers::pi * a, 2 * std::numbers::pi * b};
    const pair y = x * x;
    const pair s = x * series_in_pairs(y, [](int k) { return turn_series::sine_terms[k]; });
    const pair c = series_in_pairs(y, [](int k) { return turn_series::cosine_terms[k]; });
    return {std::complex<double>{c[0], s[0]}, std::complex<double>{c[1], s[1]}};
}
