// Two small turns of the unit circle at once, e^(2 pi i a) and e^(2 pi i b), for the drift's
// spin of each tone over half a cell: a coherent reader asks for a pair at almost every cell,
// the drift having moved since the last. The same series as unit_turn's, but summed in pairs of
// terms (Estrin's scheme) instead of one after another: its latency, which a cell waits on, is
// a third. Within a few units of the last place of the library's sines and cosines; a turn of
// more than an eighth (a slow record's longer cells) goes to unit_turns.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "unit_turn.h"

inline std::array<std::complex<double>, 2> small_turns(double a, double b) {
    if (!(std::fabs(a) <= 0.125 && std::fabs(b) <= 0.125)) {
        return unit_turns(a, b);
    }
    // Both side by side, the sines' and the cosines' sums each in pairs.
    typedef double pair __attribute__((vector_size(16)));
    const pair x = {2 * std::numbers::pi * a, 2 * std::numbers::pi * b};
    const pair y = x * x, y2 = y * y, y4 = y2 * y2;
    const auto sum = [&](const double* t) {
        const pair p01 = t[0] + t[1] * y, p23 = t[2] + t[3] * y;
        const pair p45 = t[4] + t[5] * y, p67 = t[6] + t[7] * y;
        const pair low = p01 + p23 * y2, high = p45 + p67 * y2;
        return low + (high + t[8] * y4) * y4;
    };
    const pair s = x * sum(turn_series::sine_terms), c = sum(turn_series::cosine_terms);
    return {std::complex<double>{c[0], s[0]}, std::complex<double>{c[1], s[1]}};
}
