#include "sync_search.h"

#include <algorithm>
#include <cmath>

#include "cell_math.h"
#include "tape_signal.h"

namespace {

// A sync field at least this strong against the tone before it.
constexpr double sync_strength = 0.3;
// How many cells before the first that looked like space the sync field is looked for.
constexpr double search_cells = 3;
// The sync field must match this well (see sync_fit).
constexpr double sync_match = 0.45;

// How well a sync field of 20 cells from `start` matches, from -1 to 1: the correlations'
// magnitudes, signed by the bit expected (space first). Unlike decisions by cell, which stay
// sure over a wide range of offsets, this falls off as soon as the cells slide off the bits.
double sync_fit(const tone_view& d, double start, double period) {
    double sum = 0, total = 0;
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        const double a = start + k * period;
        const tone_energy e = d.energy(sample_at(a), sample_at(a + period));
        const double m = std::sqrt(e.mark), s = std::sqrt(e.space);
        sum += k % 2 == 0 ? s - m : m - s;
        total += m + s;
    }
    return total > 0 ? sum / total : -1;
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
    double best = -2, best_start = 0, best_period = 0;
    for (double period = shortest; period <= longest; period *= 1.02) {
        for (double start = earliest; start <= near + w / 2; start += 4) {
            const double f = sync_fit(d, start, period);
            if (f > best) {
                best = f, best_start = start, best_period = period;
            }
        }
    }
    if (best < sync_match * 0.8) {
        return std::nullopt;
    }
    const double coarse_start = best_start, coarse_period = best_period;
    for (double period = coarse_period * 0.98; period <= coarse_period * 1.02; period *= 1.0025) {
        for (double start = coarse_start - 4; start <= coarse_start + 4; start += 1) {
            const double f = sync_fit(d, start, period);
            if (f > best) {
                best = f, best_start = start, best_period = period;
            }
        }
    }
    if (best < sync_match) {
        return std::nullopt;
    }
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
