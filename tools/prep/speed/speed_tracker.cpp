#include "speed_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "cycles/vector_paths.h"
#include "quick_turn_angles.h"

namespace {

// A hop of steady tone: most of its energy near one mixer (the tone may lie well off it until
// the speed is found); the scatter of its frequency is the real test.
constexpr double steady_purity = 0.3;
// Until a steady tone has set the speed, the loop waits this long: a loop started far off speed
// would take the mark tone for the space tone.
constexpr double unanchored_seconds = 2.0;
// How far a hop's frequency may lie from the stretch's median, as a share of it.
constexpr double steady_scatter = 0.025;
// The spread, over all hops of a stretch, above which it cannot hold a steady tone: a run of
// data spreads by about 15 %.
constexpr double rough_scatter = 0.1;
// A steady tone that disagrees with the loop by more than this resets it.
constexpr double reacquire = 0.02;
// Far more than the running sums of the hops' frequencies can be off by rounding.
constexpr double reset_margin = 0.001;
// The loop: how much of each half-bit measurement is taken; about 20 Hz of bandwidth at full
// weight, fast enough for flutter, and far less on a weak or noisy signal.
constexpr double loop_gain = 0.2;
// A half-bit window is one tone's when that tone holds this much more energy than the other.
constexpr double dominance = 4.0;
constexpr double least_purity = 0.3;
// Below this purity of the signal lately (about 8 dB of SNR in the tones' band) the loop's
// measurements scatter more than a tape's speed can change: it holds the speed instead. Above
// it, a window counts for as much as it is pure: one that noise left less pure than the signal
// around it still counts for its share (a tape with wow in 6 dB of noise needs those).
constexpr double clear_purity = 0.85;
constexpr double window_purity = 0.6;
constexpr double curve_seconds = 0.01;
// How often the deep-noise look is taken, until a steady tone is found: a quarter of its stretch.
constexpr double acquire_seconds = 0.025;
constexpr unsigned steady_every = 8;
// The most hops of mark in a row in a record: nine bits (a byte of ones and its stop bit), a
// bit of four hops; past it, a tone.
constexpr unsigned longest_mark_run = 10 * 4;
// The share of each hop's purity taken into the running clarity: about 20 ms.
constexpr double clarity_follow = 0.05;

typedef double pair __attribute__((vector_size(16)));

// The correlation turned from one window to a later one.
cplx later_by(const cplx& earlier, const cplx& later) {
    return later * std::conj(earlier);
}

// The frequencies, in Hz over the mixing frequency, at which two correlations turned between
// windows `lag` samples apart: angle * rate / (2 pi lag), the factor found off the chain of steps.
std::array<double, 2> turns_hz(const cplx& first, const cplx& second, double first_lag,
                               double second_lag, double rate) {
    const std::array<double, 2> angles = quick_turn_angles(first, second);
    const pair hz =
        pair{angles[0], angles[1]} * (rate / (2 * std::numbers::pi * pair{first_lag, second_lag}));
    return {hz[0], hz[1]};
}

// The purity of two windows of `first_n` and `second_n` samples, each as `tone_energy::purity`
// gives it.
pair purities_of(const tone_energy& a, const tone_energy& b, double first_n, double second_n) {
    const pair best = {a.mark > a.space ? a.mark : a.space, b.mark > b.space ? b.mark : b.space};
    const pair power = {a.power, b.power};
    const pair p = 2 * best / (pair{first_n, second_n} * power);
    return power > 0 ? p : pair{0, 0};
}

}  // namespace

speed_tracker::speed_tracker(const tone_plan& p)
    : plan(p),
      hop(p.hop()),
      wide(avx2_here()),
      steady_needed(static_cast<size_t>(tape_signal::tone_seconds * p.rate / p.hop())),
      curve_step(p.samples(curve_seconds)),
      acquirer(p),
      acquire_step(p.samples(acquire_seconds)) {
    // Unmeasured until filled: the hops not yet taken count as such, and go as they come.
    steady_hz.assign(steady_needed, std::numeric_limits<double>::quiet_NaN());
    unmeasured = steady_needed;
}

void speed_tracker::follow(double target, double weight) {
    target = std::clamp(target, tape_signal::lowest_speed, tape_signal::highest_speed);
    estimate.speed += weight * (target - estimate.speed);
}

template <typename F>
void speed_tracker::each_hop(F take) const {
    // While it fills, the ring's next place is the count held.
    const size_t first = steady_held < steady_needed ? 0 : steady_next;
    const size_t end = first + steady_held;
    for (size_t k = first; k < std::min(end, steady_needed); ++k) {
        take(steady_hz[k]);
    }
    for (size_t k = 0; k + steady_needed < end; ++k) {
        take(steady_hz[k]);
    }
}

const std::vector<double>& speed_tracker::sorted_hops() {
    if (!sorted_held) {
        sorted_hz.clear();
        each_hop([&](double f) {
            if (!std::isnan(f)) {
                sorted_hz.push_back(f);
            }
        });
        std::sort(sorted_hz.begin(), sorted_hz.end());
        sorted_held = true;
    } else {
        for (const hop_change& c : changes) {
            if (!std::isnan(c.gone)) {
                sorted_hz.erase(std::lower_bound(sorted_hz.begin(), sorted_hz.end(), c.gone));
            }
            if (!std::isnan(c.come)) {
                sorted_hz.insert(std::upper_bound(sorted_hz.begin(), sorted_hz.end(), c.come),
                                 c.come);
            }
        }
    }
    changes.clear();
    return sorted_hz;
}

double speed_tracker::steady_tone_hz() {
    if (steady_held < steady_needed || unmeasured > steady_needed / 10) {
        return 0;
    }
    // Data, with both tones, scatters far more than even a noisy steady tone with a few hops
    // spoilt: most hops end here, cheaply.
    const double measured = static_cast<double>(steady_needed - unmeasured);
    const double mean = steady_sum / measured;
    if (steady_sum2 / measured - mean * mean > rough_scatter * rough_scatter * mean * mean) {
        return 0;
    }
    const std::vector<double>& valid = sorted_hops();
    if (valid.size() < steady_needed / 2) {
        return 0;
    }
    const double median = valid[valid.size() / 2];
    // Noise may spoil a hop here and there; a bit of the other tone spoils several in a row.
    size_t off = 0;
    bool previous_off = false;
    double sum = 0;
    size_t n = 0;
    bool broken = false;
    each_hop([&](double f) {
        const bool fits = !std::isnan(f) && std::fabs(f - median) < steady_scatter * median;
        broken = broken || (!fits && previous_off);
        previous_off = !fits;
        off += fits ? 0 : 1;
        if (fits) {
            sum += f;
            ++n;
        }
    });
    return !broken && off * 10 <= steady_needed ? sum / static_cast<double>(n) : 0;
}

bool speed_tracker::steady_may_reset() const {
    // A steady tone's frequency is the mean of at least all but `most_off` of the measured hops,
    // which lies within sigma * sqrt(most_off / rest) of the mean of them all.
    const size_t most_off = steady_needed / 10;
    if (steady_held < steady_needed || unmeasured > most_off) {
        return false;  // no steady tone now
    }
    const double measured = static_cast<double>(steady_needed - unmeasured);
    const double rest = measured - static_cast<double>(most_off);
    if (rest <= 0) {
        return true;
    }
    const double mean = steady_sum / measured;
    const double spread = steady_sum2 / measured - mean * mean;
    // `steady_tone_hz`'s own first test, on the same sums as it takes them: where it finds no
    // tone (in a record), none resets the loop.
    if (spread > rough_scatter * rough_scatter * mean * mean) {
        return false;
    }
    const double variance = std::max(0.0, spread);
    // The running sums round a little: a margin well beyond it.
    const double mixer = tape_signal::mark_hz * estimate.speed;
    const double bound = (reacquire - reset_margin) * mixer;
    // |mean - mixer| + sqrt(variance * most_off / rest) >= bound, squared, without the root and
    // the division: their rounding is far inside the margins, which only ever say true.
    const double short_of = bound - std::fabs(mean - mixer);
    return short_of <= 1e-6 * bound ||
           variance * static_cast<double>(most_off) * (1 + 1e-6) >= short_of * short_of * rest;
}

void speed_tracker::note_change(double gone, double come) {
    // Past a few looks' worth of changes, sorting anew costs less than catching up.
    constexpr size_t most_changes = 4 * steady_every;
    if (!sorted_held) {
        return;
    }
    if (changes.size() == most_changes) {
        sorted_held = false;
        changes.clear();
        return;
    }
    changes.push_back({gone, come});
}

speed_summary speed_tracker::summarise() const {
    return summarise_speed(curve, first_measured);
}

speed_summary summarise_speed(const std::vector<speed_reading>& curve, double first_measured) {
    std::vector<double> speeds;
    for (const speed_reading& p : curve) {
        if (first_measured >= 0 && p.seconds >= first_measured) {
            speeds.push_back(p.speed);
        }
    }
    speed_summary s;
    if (speeds.empty()) {
        return s;
    }
    double sum = 0;
    for (const double v : speeds) {
        sum += v;
    }
    s.mean = sum / static_cast<double>(speeds.size());
    // The two ranks alone, as a sort would place them: a curve point every 10 ms makes a long
    // tape's curve long.
    const auto low = speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() * 2 / 100);
    const auto high = speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() * 98 / 100);
    std::nth_element(speeds.begin(), low, speeds.end());
    s.low = *low;  // before the second: it may move what lies at `low`
    std::nth_element(low, high, speeds.end());
    s.high = *high;
    return s;
}

void speed_tracker::note_measured() {
    if (!measured()) {
        first_measured = curve.empty() ? 0 : curve.back().seconds;
    }
}

__attribute__((always_inline)) inline speed_tracker::hop_look speed_tracker::look(
    const tone_view& d, uint64_t now) {
    const int half = 2 * hop;
    // Two hops, the last of them `b`, for a steady tone; the loop's two half-bit windows, the
    // last of them `second`. Those before the last are the last calls' own when these came a hop
    // apart: the same differences of the same sums (the sums a call reads live are those the
    // view holds for the same place after), so the same values, and their purities too.
    windows_held = &d == looked_view && now == last_now + static_cast<uint64_t>(hop)
                       ? std::min(windows_held + 1, 2)
                       : 0;
    looked_view = &d;
    last_now = now;
    const tone_energy b = d.energy(now - hop, now);
    const tone_energy second = d.energy(now - half, now);
    const pair purities = purities_of(b, second, hop, half);
    tone_energy a = last_hop;
    double a_purity = last_hop_purity;
    if (windows_held < 1) {
        a = d.energy(now - 2 * hop, now - hop);
        a_purity = a.purity(hop);
    }
    tone_energy first = last_halves[1];
    double first_purity = last_half_purities[1];
    if (windows_held < 2) {
        first = d.energy(now - 2 * half, now - half);
        first_purity = first.purity(half);
    }
    last_hop = b;
    last_hop_purity = purities[0];
    last_halves[1] = last_halves[0];
    last_half_purities[1] = last_half_purities[0];
    last_halves[0] = second;
    last_half_purities[0] = purities[1];

    // Measured on the nearer mixer, so that the turn stays within what one hop can tell.
    const bool by_mark = b.mark >= b.space;
    const bool mark =
        second.mark > dominance * second.space && first.mark > dominance * first.space;
    const bool space =
        second.space > dominance * second.mark && first.space > dominance * first.mark;
    const bool steady_pure = purities[0] > steady_purity && a_purity > steady_purity;
    const double purity = std::min(first_purity, purities[1]);
    // Both turns side by side, in one chain of steps for the two, taken whether used or not:
    // a select, not a branch that the data flips.
    const cplx steady_z = later_by(by_mark ? a.mark_z : a.space_z, by_mark ? b.mark_z : b.space_z);
    const cplx loop_z =
        later_by(mark ? first.mark_z : first.space_z, mark ? second.mark_z : second.space_z);
    const std::array<double, 2> turns = turns_hz(steady_z, loop_z, hop, half, d.rate);
    return {by_mark, mark, space, steady_pure, purity, std::max(first_purity, purities[1]), turns};
}

__attribute__((always_inline)) inline void speed_tracker::take(const hop_look& l,
                                                               const tone_view& d, uint64_t now,
                                                               double mixed) {
    // The speed its windows were mixed at, which its turns are measured against.
    double base = std::isnan(mixed) ? estimate.speed : mixed;
    const bool by_mark = l.by_mark, mark = l.mark, steady_pure = l.steady_pure;
    const double purity = l.purity;
    const std::array<double, 2>& turns = l.turns;
    // How clean the signal has been lately, not in this window alone: a lucky window in the
    // noise must not move the speed.
    const double next_clarity = clarity + clarity_follow * (l.purest - clarity);
    // Noise scatters the measurement: a weak or noisy signal moves the loop far less, and one
    // too noisy to move it has measured nothing. Its weight (below) is above 0 exactly when both
    // purities pass their bounds: a difference of two doubles near them is 0 or above 5e-17,
    // which neither the shares' division nor the square takes down to 0.
    static_assert(least_purity < window_purity);
    const bool loop_measures =
        (mark || l.space) && purity > window_purity && next_clarity > clear_purity;
    const double mixer = (by_mark ? tape_signal::mark_hz : tape_signal::space_hz) * base;
    const double hz = steady_pure ? mixer + turns[0] : std::numeric_limits<double>::quiet_NaN();
    // Into the ring and its sums, the oldest out (NaN while it fills: none yet), as selects:
    // adding -0 or taking 0 away keeps a sum as it is.
    const double gone = steady_hz[steady_next];
    unmeasured += steady_pure ? 0 : 1;
    steady_sum += steady_pure ? hz : -0.0;
    steady_sum2 += steady_pure ? hz * hz : -0.0;
    const bool gone_measured = !std::isnan(gone);
    unmeasured -= gone_measured ? 0 : 1;
    steady_sum -= gone_measured ? gone : 0.0;
    steady_sum2 -= gone_measured ? gone * gone : 0.0;
    note_change(gone, hz);
    steady_hz[steady_next] = hz;
    steady_next = steady_next + 1 == steady_needed ? 0 : steady_next + 1;
    steady_held += steady_held < steady_needed ? 1 : 0;
    // Once a steady tone holds the speed, a look every few hops is enough. Until one is found,
    // also a slower look that noise does not spoil.
    // Once the speed is measured, a steady tone that cannot lie off it by enough to reset the
    // loop changes nothing, and its median is not worth finding.
    double steady = steady_found && ++steady_skip % steady_every != 0   ? 0
                    : steady_found && measured() && !steady_may_reset() ? 0
                                                                        : steady_tone_hz();
    if (steady == 0 && !steady_found && now >= next_acquire) {
        next_acquire = now + static_cast<uint64_t>(acquire_step);
        steady = acquirer.steady_hz(d);
    }
    if (steady > 0) {
        const double s = steady / tape_signal::mark_hz;
        if (std::fabs(s - estimate.speed) > reacquire * estimate.speed) {
            follow(s, 1.0);
            base = estimate.speed;  // the loop then moves from the speed set
        }
        steady_found = true;
        note_measured();
    }

    // The loop, on half-bit windows.
    const bool anchored =
        steady_found || now > static_cast<uint64_t>(plan.samples(unanchored_seconds));
    if (anchored) {
        clarity = next_clarity;
        if (loop_measures) {
            const pair shares = (pair{purity, next_clarity} - pair{window_purity, clear_purity}) /
                                pair{1 - window_purity, 1 - clear_purity};
            const double clear =
                std::min(std::clamp(shares[0], 0.0, 1.0), std::clamp(shares[1], 0.0, 1.0));
            const double weight = clear * clear;
            // The speed at which the tone's mixer would have turned with it.
            const double per_hz = mark ? 1 / tape_signal::mark_hz : 1 / tape_signal::space_hz;
            follow(base + turns[1] * per_hz, loop_gain * weight);
            note_measured();
        }
    }

    if (now >= next_curve_point) {
        curve.push_back({static_cast<double>(now) / d.rate, estimate.speed});
        next_curve_point = now + static_cast<uint64_t>(curve_step);
    }
    mark_looks = l.mark ? mark_looks + 1 : 0;
}

__attribute__((always_inline)) inline speed_estimate speed_tracker::track(const tone_view& d) {
    const uint64_t now = d.count();
    if (now < static_cast<uint64_t>(4 * hop) + d.oldest()) {
        return estimate;
    }
    // In a mark tone longer than any run of equal bits in a record (a leader, a gap), every
    // other call waits for the next: the two hops' looks then run side by side, their chains of
    // steps at once, and the speed moves once for the two. In records every hop counts.
    const bool after_last = &d == last_view && now == last_call + static_cast<uint64_t>(hop);
    last_view = &d;
    last_call = now;
    if (after_last && !waiting && mark_looks > longest_mark_run) {
        waiting = true;
        return estimate;
    }
    // Both hops were mixed at the speed as it stands now.
    const double mixed = estimate.speed;
    if (waiting && after_last) {
        const hop_look before = look(d, now - static_cast<uint64_t>(hop));
        const hop_look latest = look(d, now);
        take(before, d, now - static_cast<uint64_t>(hop), mixed);
        take(latest, d, now, mixed);
    } else {
        take(look(d, now), d, now, std::numeric_limits<double>::quiet_NaN());
    }
    waiting = false;
    return estimate;
}

#if defined(TOLVANE_AVX2)
// The same steps in the same order (no product and sum fused): its selects in one instruction
// each, on the chain from the windows to the speed.
__attribute__((target("avx2"))) speed_estimate speed_tracker::track_avx2(const tone_view& d) {
    return track(d);
}
#endif

speed_estimate speed_tracker::update(const tone_view& d) {
#if defined(TOLVANE_AVX2)
    if (wide) {
        return track_avx2(d);
    }
#endif
    return track(d);
}
