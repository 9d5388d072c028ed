/*
 * Adds unwanted signals to blocks of samples in place. Noise carries on through its generator and
 * clicks through the `next` cursor, so their blocks must come in order; hum works from the
 * absolute sample number and keeps its phase however the signal is cut.
 */
#include "added_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace {

// Standard normal deviate by Box-Muller, from the generator alone.
double gaussian(std::mt19937& rng) {
    // The added half keeps u1 above 0, where the logarithm has no finite value.
    const double u1 = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace

void noise_stage::run(double* x, size_t count, uint64_t) {
    for (size_t i = 0; i < count; ++i) {
        x[i] += sigma * gaussian(rng);
    }
}

click_stage::click_stage(uint32_t count, double level, uint64_t frames, uint32_t seed) {
    // A generator of its own, so that clicks leave the noise of a seed as it was.
    std::mt19937_64 rng(seed ^ 0x636c69636bULL);
    std::set<uint64_t> times;
    // The cap at `frames` ends the loop when more clicks are asked for than there are distinct
    // times.
    while (frames > 0 && times.size() < std::min<uint64_t>(count, frames)) {
        times.insert(rng() % frames);
    }
    // A set is walked in ascending order, which the one-way cursor in run relies on.
    for (const uint64_t t : times) {
        at.push_back(t);
        value.push_back(rng() & 1 ? level : -level);
    }
}

void click_stage::run(double* x, size_t count, uint64_t first) {
    while (next < at.size() && at[next] < first + count) {
        if (at[next] >= first) {
            x[at[next] - first] += value[next];
        }
        ++next;
    }
}

void hum_stage::run(double* x, size_t count, uint64_t first) {
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        x[i] += level * std::sin(2.0 * std::numbers::pi * hz * t);
    }
}

void offset_stage::run(double* x, size_t count, uint64_t) {
    for (size_t i = 0; i < count; ++i) {
        x[i] += offset;
    }
}
