/*
 * Each sample passes through two band filters: one output only adds up energy, the other feeds a
 * level histogram and a detector of rising zero crossings. The periods between crossings gather
 * into windows, each window yields one frequency, and consecutive windows that agree grow a
 * stretch, which is kept as a tone once it is long enough. The last stretch reaches `tones` only
 * through `finish`, so that call must follow the last `add`.
 */
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>

#include "tape_signal.h"
#include "tone_bands.h"

namespace {

constexpr double window_seconds = 0.010;
constexpr size_t steady_windows = 10;  // 100 ms of steady tone is a gap, not data
constexpr double steady_tolerance = 0.015;
constexpr double lowest_mark = tape_signal::mark_hz * tape_signal::steady_lowest_speed;
constexpr double highest_mark = tape_signal::mark_hz * tape_signal::steady_highest_speed;
constexpr int histogram_steps = 4096;

}  // namespace

tone_analysis::tone_analysis(double r)
    : rate(r),
      energy_band(make_energy_band(r)),
      tone_band(make_search_band(r)),
      histogram(histogram_steps + 1, 0) {
    window_samples = std::max<uint64_t>(1, static_cast<uint64_t>(std::lround(r * window_seconds)));
    window_end = window_samples;
}

void tone_analysis::add(double x) {
    const double e = energy_band.run(x);
    band_energy += e * e;
    const double y = tone_band.run(x);
    const double magnitude = std::fabs(y);
    ++histogram[std::min<size_t>(histogram_steps,
                                 static_cast<size_t>(magnitude * histogram_steps))];

    envelope += (magnitude - envelope) * (1.0 / (0.002 * rate));
    if (y < -0.3 * envelope) {
        armed = true;
    } else if (armed && y >= 0) {
        // The crossing between the last sample (negative) and this one.
        const double at = static_cast<double>(n) - 1 + last / (last - y);
        // The last crossing outlives its window, so a period that spans a boundary counts in the
        // window where it ends.
        if (last_crossing >= 0) {
            period_sum += at - last_crossing;
            ++period_count;
        }
        last_crossing = at;
        armed = false;
    }
    last = y;
    ++n;
    if (n >= window_end) {
        close_window();
        window_end += window_samples;
    }
}

void tone_analysis::close_window() {
    // Too few periods give 0, which fails the mark test and also avoids dividing by zero. At 44100
    // Hz, 20 periods over 441 samples give 2000 Hz.
    const double hz = period_count >= 10 ? rate * period_count / period_sum : 0;
    period_sum = 0;
    period_count = 0;
    const bool mark = hz >= lowest_mark && hz <= highest_mark;
    if (mark && !stretch.empty()) {
        double mean = 0;
        for (const double f : stretch) {
            mean += f;
        }
        mean /= static_cast<double>(stretch.size());
        // Comparing with the mean of the whole stretch, not the previous window, stops a slow
        // drift from being followed without limit: a mean of 2000 Hz takes 1970 to 2030.
        if (std::fabs(hz - mean) <= steady_tolerance * mean) {
            stretch.push_back(hz);
            return;
        }
    }
    close_stretch();
    if (mark) {
        stretch_start = static_cast<double>(n - window_samples) / rate;
        stretch.push_back(hz);
    }
}

void tone_analysis::close_stretch() {
    if (stretch.size() >= steady_windows) {
        // The median keeps a few odd windows from shifting the frequency.
        std::vector<double> sorted = stretch;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        tones.push_back({stretch_start, static_cast<double>(n) / rate, sorted[sorted.size() / 2]});
    }
    stretch.clear();
}

void tone_analysis::finish() {
    close_stretch();
}

double tone_analysis::level_below(double fraction) const {
    uint64_t total = 0;
    for (const uint64_t count : histogram) {
        total += count;
    }
    const auto wanted = static_cast<uint64_t>(fraction * static_cast<double>(total));
    uint64_t seen = 0;
    for (size_t i = 0; i < histogram.size(); ++i) {
        seen += histogram[i];
        // Returns the upper edge of the step where the count passes the share. With no samples
        // nothing passes, and the result is 1.
        if (seen > wanted) {
            return static_cast<double>(i + 1) / histogram_steps;
        }
    }
    return 1.0;
}
