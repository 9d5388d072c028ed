#include "sync_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cell_math.h"
#include "sync_fit.h"
#include "tape_signal.h"

namespace {

// A sync field at least this strong against the tone before it.
constexpr double sync_strength = 0.3;
// How many cells before the first that looked like space the sync field is looked for.
constexpr double search_cells = 3;
// The sync field must match this well (see sync_fit).
constexpr double sync_match = 0.45;

// The best fit so far, in the order the search goes: period by period, start by start, the
// first of equal fits kept.
struct best_fit {
    double fit = -2, start = 0, period = 0;
};

// Every start from `first` while not beyond `last`, `step` apart, at one period.
void fit_starts(const tone_view& d, double period, double first, double last, double step,
                sync_row& row, std::vector<double>& starts, best_fit& best) {
    starts.clear();
    for (double start = first; start <= last; start += step) {
        starts.push_back(start);
    }
    const std::vector<double>& fits = row.fits(d, starts, period);
    for (size_t i = 0; i < starts.size(); ++i) {
        if (fits[i] > best.fit) {
            best = {fits[i], starts[i], period};
        }
    }
}

}  // namespace

std::optional<sync_field> find_sync(const tone_view& d, const tone_plan& plan, uint64_t near,
                                    double tone_level) {
    const double speed = d.speed_at(near);
    const double shortest = plan.bit_samples(speed, tape_signal::highest_baud);
    const double longest = plan.bit_samples(speed, tape_signal::lowest_baud);
    const double w = std::round(plan.bit_samples(d.speed_at(near)));
    // Coarse: the start every few samples, the period in steps of 2 %; then finer around the best.
    // In noise the field's first cells may not have looked like space: its start may lie a few
    // cells back. Starting late by two cells fits all but two of them and loses the record;
    // starting early only adds cells of leader, which are taken as idle.
    const double earliest = std::max(static_cast<double>(d.oldest()), near - search_cells * w);
    best_fit best;
    sync_row row;
    std::vector<double> starts;
    for (double period = shortest; period <= longest; period *= 1.02) {
        fit_starts(d, period, earliest, near + w / 2, 4, row, starts, best);
    }
    if (best.fit < sync_match * 0.8) {
        return std::nullopt;
    }
    const best_fit coarse = best;
    for (double period = coarse.period * 0.98; period <= coarse.period * 1.02; period *= 1.0025) {
        fit_starts(d, period, coarse.start - 4, coarse.start + 4, 1, row, starts, best);
    }
    if (best.fit < sync_match) {
        return std::nullopt;
    }
    const double best_start = best.start, best_period = best.period;
    // The tones' strengths start out equal, at the sync field's mean: too few cells to tell
    // them apart in noise.
    double level = 0;
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        const double a = best_start + k * best_period;
        const tone_energy e = d.energy(sample_at(a), sample_at(a + best_period));
        level += std::sqrt(k % 2 == 0 ? e.space : e.mark) / tape_signal::sync_bits;
    }
    // Noise where the tone fades out (a dropout, the end of a leader) may fit now and then; a
    // sync field is as strong as the tone before it.
    if (level / best_period < sync_strength * tone_level) {
        return std::nullopt;
    }
    return sync_field{best_start, best_period, level};
}
