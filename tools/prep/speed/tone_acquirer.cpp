#include "tone_acquirer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double stretch_seconds = 0.1;
// The hop-to-hop turns must add up to this share of their sizes: a steady tone in noise of
// -5 dB still reaches about half; noise and most data stay far below.
constexpr double least_agreement = 0.3;
// No bit-long window may hold less than this share of the median window's tone.
constexpr double least_fill = 0.35;

}  // namespace

tone_acquirer::tone_acquirer(const tone_plan& p)
    : stretch(static_cast<uint64_t>(p.samples(stretch_seconds))), plan(p), hop(p.hop()) {}

double tone_acquirer::steady_hz(const tone_view& d) {
    const uint64_t now = d.count();
    if (now < stretch + d.oldest()) {
        return 0;
    }
    const uint64_t from = now - stretch;
    const auto h = static_cast<uint64_t>(hop);
    // The turns on each mixer; the nearer mixer sees the tone better.
    cplx turns[2] = {};
    double sizes[2] = {};
    cplx last[2] = {};
    for (uint64_t at = from; at + h <= now; at += h) {
        const tone_energy e = d.energy(at, at + h);
        const cplx z[2] = {e.mark_z, e.space_z};
        for (int m = 0; m < 2; ++m) {
            if (at > from) {
                turns[m] += z[m] * std::conj(last[m]);
                sizes[m] += std::sqrt(std::norm(z[m]) * std::norm(last[m]));
            }
            last[m] = z[m];
        }
    }
    const int m = std::abs(turns[0]) >= std::abs(turns[1]) ? 0 : 1;
    if (sizes[m] <= 0 || std::abs(turns[m]) < least_agreement * sizes[m]) {
        return 0;
    }
    const double mixing_hz = (m == 0 ? tape_signal::mark_hz : tape_signal::space_hz) * d.mixing_speed();
    const double hz =
        mixing_hz + std::arg(turns[m]) * d.rate / (2 * std::numbers::pi * static_cast<double>(hop));
    const double speed = hz / tape_signal::mark_hz;
    if (speed < tape_signal::lowest_speed || speed > tape_signal::highest_speed) {
        return 0;
    }

    // Every bit-long window at that frequency, from running sums over the stretch.
    mixer at_tone;
    at_tone.tune(hz, d.rate);
    cplx acc{0, 0};
    sums.assign(1, acc);
    for (uint64_t at = from; at < now; ++at) {
        acc += at_tone.mix(d.sample(at));
        sums.push_back(acc);
    }
    const auto bit = static_cast<size_t>(std::lround(plan.bit_samples(speed)));
    magnitudes.clear();
    for (size_t a = 0; a + bit < sums.size(); a += static_cast<size_t>(hop)) {
        magnitudes.push_back(std::norm(sums[a + bit] - sums[a]));
    }
    if (magnitudes.empty()) {
        return 0;
    }
    const double least = *std::min_element(magnitudes.begin(), magnitudes.end());
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2,
                     magnitudes.end());
    return least >= least_fill * least_fill * magnitudes[magnitudes.size() / 2] ? hz : 0;
}
