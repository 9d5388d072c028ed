#include "band_filter.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// The audio EQ cookbook's high- and low-pass sections.
biquad section(double rate, double fc, double q, bool high) {
    const double w = 2 * std::numbers::pi * fc / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    biquad s;
    if (high) {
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

// The Q of each second-order section of a Butterworth filter: its poles lie evenly on the half
// circle, pair k at the angle (2k - 1) pi / 2n from the real axis' normal.
std::vector<double> butterworth_qs(int order) {
    if (!is_filter_order(order)) {
        throw std::invalid_argument("filter order must be even, from 2 to 16");
    }
    std::vector<double> qs;
    for (int k = 1; k <= order / 2; ++k) {
        qs.push_back(1 / (2 * std::cos((2 * k - 1) * std::numbers::pi / (2 * order))));
    }
    return qs;
}

}  // namespace

bool is_filter_order(int order) {
    return order >= 2 && order <= max_filter_order && order % 2 == 0;
}

band_filter make_band(double rate, double low, double high, int order) {
    band_filter f;
    for (const double q : butterworth_qs(order)) {
        f.sections.push_back(section(rate, low, q, true));
    }
    if (high < rate * 0.45) {
        for (const double q : butterworth_qs(order)) {
            f.sections.push_back(section(rate, high, q, false));
        }
    }
    return f;
}

band_filter make_lowpass(double rate, double cutoff, int order) {
    band_filter f;
    for (const double q : butterworth_qs(order)) {
        f.sections.push_back(section(rate, cutoff, q, false));
    }
    return f;
}

band_filter make_highpass(double rate, double cutoff) {
    // The bilinear transform of s / (s + wc), the cutoff prewarped.
    const double k = std::tan(std::numbers::pi * cutoff / rate);
    biquad s;
    s.b0 = 1 / (1 + k);
    s.b1 = -s.b0;
    s.b2 = 0;
    s.a1 = (k - 1) / (k + 1);
    s.a2 = 0;
    return band_filter{{s}};
}

band_filter make_allpass(double rate, double f0, double q) {
    // The audio EQ cookbook's all-pass: the numerator is the denominator reversed.
    const double w = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    biquad s;
    s.b0 = (1 - alpha) / a0;
    s.b1 = -2 * c / a0;
    s.b2 = 1;
    s.a1 = s.b1;
    s.a2 = s.b0;
    return band_filter{{s}};
}
