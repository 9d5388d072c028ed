#include "bit_clock.h"

#include <algorithm>
#include <cmath>

#include "cell_math.h"
#include "tape_signal.h"

namespace {

// A sync field this near 600 baud is taken as 600 baud.
constexpr double nominal_tolerance = 0.04;
// How many hops later the tracker's speed is taken for a cell's length.
constexpr double speed_lead = 8;

}  // namespace

// A trim of the bit period after a change of tone found `offset` samples late.
double bit_clock::trimmed(double trim, double offset, double period) const {
    return std::clamp(trim * (1 + gains.period * offset / period), 0.9, 1.1);
}

namespace {

// Each tone's correlation, |z|^2 (mark, space), between two entries' running sums, as
// tone_view::energy takes it.
typedef double pair __attribute__((vector_size(16)));
pair energies(const double* from, const double* to) {
    const pair re = pair{to[0], to[1]} - pair{from[0], from[1]};
    const pair im = pair{to[2], to[3]} - pair{from[2], from[3]};
    return re * re + im * im;
}

// The plain form over the view's energies: where a trial point's half cell reaches the newest
// sample, whose sums the view holds apart from its entries.
double change_score(const tone_view& d, double v, double half, bool to_mark) {
    const tone_energy left = d.energy(sample_at(v - half), sample_at(v));
    const tone_energy right = d.energy(sample_at(v), sample_at(v + half));
    const double l = to_mark ? left.space - left.mark : left.mark - left.space;
    const double r = to_mark ? right.mark - right.space : right.space - right.mark;
    const double total = left.mark + left.space + right.mark + right.space;
    return total > 0 ? (l + r) / total : 0;
}

}  // namespace

double change_offset(const tone_view& d, double u, double period, bool to_mark) {
    const double half = period / 2;
    const double step = period / 6;
    // How well a change at each trial point splits the half cells either side of it. A point's
    // two halves share its own entry, so each of the nine entries is read once.
    const double trials[3] = {u - step, u, u + step};
    double score[3];
    const bool held = sample_at(trials[2] + half) < d.count();
    if (!held) {
        for (int k = 0; k < 3; ++k) {
            score[k] = change_score(d, trials[k], half, to_mark);
        }
    } else {
        double split[3], total[3];
        for (int k = 0; k < 3; ++k) {
            const double v = trials[k];
            const double* at = d.sums_at(sample_at(v));
            const pair left = energies(d.sums_at(sample_at(v - half)), at);
            const pair right = energies(at, d.sums_at(sample_at(v + half)));
            const double l = to_mark ? left[1] - left[0] : left[0] - left[1];
            const double r = to_mark ? right[0] - right[1] : right[1] - right[0];
            split[k] = l + r;
            total[k] = left[0] + left[1] + right[0] + right[1];
        }
        // The first two points' divisions in one instruction, to the last bit the same.
        const pair first = pair{split[0], split[1]} /
                           pair{total[0] > 0 ? total[0] : 1, total[1] > 0 ? total[1] : 1};
        score[0] = total[0] > 0 ? first[0] : 0;
        score[1] = total[1] > 0 ? first[1] : 0;
        score[2] = total[2] > 0 ? split[2] / total[2] : 0;
    }
    const double m = score[0], c = score[1], p = score[2];
    const double curve = m - 2 * c + p;
    if (curve >= 0) {
        return 0;
    }
    return std::clamp(step * (m - p) / (2 * curve), -period / 4, period / 4);
}

double bit_clock::lock(const tone_view& d, const tone_plan& plan, const sync_field& field) {
    moved();
    at = field.start;
    lead = speed_lead * plan.hop();  // the plan's hop is a division and a rounding
    sync_period = field.period;
    sync_speed = d.speed_at(sample_at(field.start));
    period_trim = clock_trim = 1;
    own_clock = true;
    double baud = plan.rate / (field.period * sync_speed);
    // The computer makes the bit clock and both tones from one crystal: a record near 600 baud
    // is 600 baud exactly, against the tones, and the speed tracker (measuring those over
    // every gap and record) gives its clock far better than 20 sync bits can.
    if (std::fabs(baud / tape_signal::nominal_baud - 1) < nominal_tolerance) {
        baud = tape_signal::nominal_baud;
        own_clock = false;
        sync_period = plan.rate / (baud * sync_speed);
        // The search's period was a little off; the field's middle is where it fits best.
        at = field.start + (field.period - sync_period) * tape_signal::sync_bits / 2;
    }
    at_sync_speed = sync_period * sync_speed;
    align(d);
    return baud;
}

// The search leaves the start a sample or two off; the sync field's 19 changes of tone place it
// closer, as the tones' phases need.
void bit_clock::align(const tone_view& d) {
    for (int round = 0; round < 2; ++round) {
        double sum = 0;
        for (int k = 1; k < tape_signal::sync_bits; ++k) {
            sum += change_offset(d, at + k * sync_period, sync_period, k % 2 == 1);
        }
        at += sum / (tape_signal::sync_bits - 1);
    }
}

void bit_clock::change_by_energy(const tone_view& d, double period, bool to_mark,
                                 bool trim_period) {
    moved();
    const double offset = change_offset(d, at, period, to_mark);
    at += gains.timing * offset;
    if (trim_period) {
        period_trim = trimmed(period_trim, offset, period);
    }
    if (own_clock) {
        clock_trim = trimmed(clock_trim, offset, period);
    }
}

void bit_clock::change_by_phase(double offset, bool measured, double period) {
    moved();
    at += gains.timing * offset;
    if (own_clock && measured) {
        clock_trim = trimmed(clock_trim, offset, period);
    }
}

void bit_clock::follow_drift(double drift) {
    // The computer's one crystal again: the clock drifts as the tones do (and a record at its
    // own baud keeps what its changes of tone say of that baud).
    moved();
    period_trim = clock_trim / (1 + drift);
}
