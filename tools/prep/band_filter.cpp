/*
 * Builds a band as a chain of biquads: high-pass sections at the low edge, then low-pass sections
 * at the high edge, one per Q in the table for the order.
 */
#include "band_filter.h"

#include <cmath>
#include <numbers>

namespace {

// The audio EQ cookbook's high- and low-pass sections.
biquad section(double rate, double fc, double q, bool high) {
    const double w = 2 * std::numbers::pi * fc / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    biquad s;
    if (high) {
        // Dividing by a0 here lets biquad::run() do without it.
        s.b0 = (1 + c) / 2 / a0;
        s.b1 = -(1 + c) / a0;
    } else {
        s.b0 = (1 - c) / 2 / a0;
        s.b1 = (1 - c) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2 * c / a0;
    s.a2 = (1 - alpha) / a0;
    return s;
}

}  // namespace

band_filter make_band(double rate, double low, double high, int order) {
    // The Q of each second-order section of a Butterworth filter of that order.
    const std::vector<double> qs = order == 8 ? std::vector<double>{0.5098, 0.6013, 0.9000, 2.5629}
                                   : order == 6 ? std::vector<double>{0.5176, 0.7071, 1.9319}
                                   : order == 4 ? std::vector<double>{0.5412, 1.3066}
                                                : std::vector<double>{0.7071};
    band_filter f;
    for (const double q : qs) {
        f.sections.push_back(section(rate, low, q, true));
    }
    // At 11025 Hz the limit is 4961 Hz, so a 6100 Hz edge is left out and an order of 8 gives four
    // sections instead of eight.
    if (high < rate * 0.45) {
        for (const double q : qs) {
            f.sections.push_back(section(rate, high, q, false));
        }
    }
    return f;
}
