#include "tone_phase.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cell_math.h"
#include "small_turns.h"
#include "tone_plan.h"
#include "turn_angle.h"

namespace {

// How much of the reference each cell carries on to the next: about two cells' memory, short
// enough to follow what the speed tracker leaves of flutter.
constexpr double reference_memory = 0.5;
// The coherence settles as a running mean over a record's first cells, then follows with this
// gain: about 20 cells.
constexpr double coherence_gain = 0.05;
// The cells of that running mean: past them the gain is coherence_gain (1 / settle_cells is it to
// the last bit), and the division is left out.
constexpr int settle_cells = 20;
static_assert(1.0 / settle_cells == coherence_gain);
// How much of the earlier records' measure of the filters' offset each record carries on.
constexpr double tape_memory = 0.8;
// How much of each cell's phase error goes into the drift, and the most drift taken.
constexpr double drift_gain = 0.05;
constexpr double max_drift = 0.02;
// A cell's phase scatters by at least this much (a variance), even in no noise.
constexpr double least_scatter = 1e-4;

// z over its length, by one square root and one division (within a unit or two of the last
// place of z / |z|): the references take one at every cell and every bit a decision tries.
cplx unit(cplx z) {
    const double r2 = std::norm(z);
    return r2 > 0 ? z * (1 / std::sqrt(r2)) : cplx{1, 0};
}

typedef double pair __attribute__((vector_size(16)));

// Two square roots in one instruction, each the one std::sqrt gives.
pair square_roots(pair x) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return pair{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

}  // namespace

tone_phase::cell tone_phase::cell_of(const tone_view& d, uint64_t a, uint64_t b,
                                     const tone_energy& e) {
    return {e.mark_z,
            e.space_z,
            d.turn(a),
            d.turn(b),
            d.tape_time(b) - d.tape_time(a),
            std::min(e.mark, e.space)};
}

tone_phase::cell tone_phase::cell_of(const tone_view& d, uint64_t a, uint64_t b,
                                     const tone_energy& e, turn_memo& turns) {
    const turn_memo::edge start = turns.at(d, a), end = turns.at(d, b);
    return {e.mark_z,
            e.space_z,
            start.turn,
            end.turn,
            end.tape - start.tape,
            std::min(e.mark, e.space)};
}

void tone_phase::start(cplx leader, const std::vector<cell>& sync) {
    held.mark = leader;
    drift = 0;
    cells = 0;
    coherence = expected = 0;
    // Across each change, the space tone's phase against the mark's on the other side, less
    // the mixers' turn: the filters' offset, whichever way the change went.
    cplx measured{0, 0};
    for (size_t k = 1; k < sync.size(); ++k) {
        const cell& now = sync[k];
        const cell& before = sync[k - 1];
        const bool space_now = k % 2 == 0;
        measured += (space_now ? now.space_z * std::conj(before.mark_z)
                               : before.space_z * std::conj(now.mark_z)) *
                    std::conj(now.turn_start);
    }
    offsets = tape_memory * offsets + measured;
    offset = unit(offsets);
    if (kind == model::own_oscillators) {
        // Each tone's phase against its mixer is the same in every cell of that tone.
        held.space = {0, 0};
        for (size_t k = 0; k + 1 < sync.size(); k += 2) {
            held.space += sync[k].space_z;
            held.mark += sync[k + 1].mark_z;
        }
    }
    take_units(held);
}

// Both as unit() takes them, side by side: one square root and one division for the two.
void tone_phase::take_units(references& r) {
    const pair r2 = {std::norm(r.mark), std::norm(r.space)};
    const pair scale = 1 / square_roots(r2);
    r.mark_unit = r2[0] > 0 ? r.mark * scale[0] : cplx{1, 0};
    r.space_unit = r2[1] > 0 ? r.space * scale[1] : cplx{1, 0};
}

tone_phase::spins tone_phase::spin(const cell& c) const {
    for (const spun& m : spun_memo) {
        if (m.drift == drift && m.seconds == c.seconds) {
            return m.s;
        }
    }
    // Both at once, within a few units of the last place of the library's sines and cosines, at
    // a fraction of the cost.
    const double cycles = drift * c.seconds / 2;
    const auto [mark, space] =
        small_turns(cycles * tape_signal::mark_hz, cycles * tape_signal::space_hz);
    const spins s{mark, space};
    spun_memo[spun_next] = {drift, c.seconds, s};
    spun_next ^= 1;
    return s;
}

cplx tone_phase::predicted(const references& r, bool mark, const cell& c, const spins& s) const {
    if (kind == model::own_oscillators) {
        return mark ? r.mark_unit * s.mark : r.space_unit * s.space;
    }
    return r.mark_unit * (mark ? s.mark : c.turn_start * offset * s.space);
}

tone_phase::projected tone_phase::project(const references& r, const cell& c,
                                          const spins& s) const {
    return {c.mark_z * std::conj(predicted(r, true, c, s)),
            c.space_z * std::conj(predicted(r, false, c, s))};
}

// A cell's phase scatters by its noise; the prediction's by what is left of the error: the
// noise of the cells it is made of and whatever the tape adds (flutter). The surer the
// prediction against the cell, the more a decision leans on it: about 3 for the reference's
// three cells in white noise, far less with flutter. (From the coherence: 1 - cos is about
// half the variance.)
double tone_phase::leaning() const {
    const double cell_scatter = std::max(least_scatter, 1.5 * (1 - expected));
    const double error = 2 * (1 - coherence);
    return cell_scatter / std::max(cell_scatter / 3, error - cell_scatter);
}

namespace {

// Each tone's score in a projection, mark then space: its correlation against its strength,
// |u + lean| - lean. Both tones side by side: the real sums' divisions, the imaginary ones' and
// the two lengths' square roots each one instruction for both, to the last bit the same as one
// at a time.
pair scores(const tone_phase::projected& p, double mark_level, double space_level, double lean) {
    const pair level = {mark_level, space_level};
    const pair re = pair{p.mark.real(), p.space.real()} / level + lean;
    const pair im = pair{p.mark.imag(), p.space.imag()} / level;
    const pair squares = re * re + im * im;
    return square_roots(squares) - lean;
}

}  // namespace

double tone_phase::margin(const cell& now, const cell* next, bool next_mark, double mark_level,
                          double space_level) const {
    // Partly coherent: the projection on the predicted phase, leaning towards the bare
    // magnitude as far as the prediction is less sure than the cell itself.
    const double lean = leaning();
    const spins now_spins = spin(now);
    const pair here = scores(project(held, now, now_spins), mark_level, space_level, lean);
    if (next == nullptr) {
        return here[0] - here[1];
    }
    const spins next_spins = spin(*next);
    double total[2];
    for (const bool mark : {false, true}) {
        const pair there = scores(project(carried(mark, now, now_spins), *next, next_spins),
                                  mark_level, space_level, lean);
        total[mark ? 1 : 0] =
            (mark ? here[0] : here[1]) + (next_mark ? there[0] : std::max(there[0], there[1]));
    }
    return total[1] - total[0];
}

double tone_phase::update(bool mark, const cell& c, bool change) {
    const double hz = mark ? tape_signal::mark_hz : tape_signal::space_hz;
    // The phase found against the one predicted, from the cell's middle.
    const cplx z = mark ? c.mark_z : c.space_z;
    const spins s = spin(c);
    const cplx off = z * std::conj(predicted(held, mark, c, s));
    const double error = turn_angle(off);
    // The cosine of an angle is its number's real part over its length (1 for no number, as
    // the angle 0 gives).
    // What noise alone leaves of the cosine: the cell's own phase scatters by its noise against
    // its strength, and the reference, made of about three cells, by a third of that again.
    // Both divisions in one instruction.
    const double off_length = length(off);
    const double strength = std::norm(z);
    const pair shares = pair{off.real(), c.noise} /
                        pair{off_length > 0 ? off_length : 1, strength > 0 ? 2 * strength : 1};
    const double cosine = off_length > 0 ? shares[0] : 1;
    const double scatter = strength > 0 ? shares[1] : 1;
    ++cells;
    const double gain = cells < settle_cells ? 1.0 / cells : coherence_gain;
    coherence += gain * (cosine - coherence);
    expected += gain * (std::max(0.0, 1 - scatter * 2 / 3) - expected);
    double late = 0;
    // With own oscillators each tone keeps its phase across a change, which then says nothing
    // of where the change lay but as much of the drift as any other cell.
    if (change && kind == model::one_oscillator) {
        // Across a change, a phase off says the cell's start lies off the change: the tones part
        // by 2 pi times their difference in frequency per second.
        late = (mark ? -error : error) /
               (2 * std::numbers::pi * (tape_signal::mark_hz - tape_signal::space_hz));
    } else if (c.seconds > 0) {
        // Within a run of one tone, it says the mixers run a little off the tone.
        drift = std::clamp(drift + drift_gain * error / (2 * std::numbers::pi * hz * c.seconds),
                           -max_drift, max_drift);
    }
    held = carried(mark, c, spin(c));  // at the drift just found
    return late;
}

tone_phase::references tone_phase::carried(bool mark, const cell& c, const spins& s) const {
    references r = held;
    if (kind == model::own_oscillators) {
        // Each tone's phase against its mixer: the drift turns both over the cell, and the
        // cell's tone is measured from its middle.
        const cplx carried_mark = held.mark * s.mark * s.mark;
        const cplx carried_space = held.space * s.space * s.space;
        r.mark = mark ? reference_memory * carried_mark + c.mark_z * s.mark : carried_mark;
        r.space = mark ? carried_space : reference_memory * carried_space + c.space_z * s.space;
        take_units(r);
        return r;
    }
    // To the cell's end in the mark's terms: a mark cell keeps the mark's phase; over a space
    // cell the space mixer's phase holds, and the mark's turns by the mixers' difference. The
    // drift turns either over the cell, and the correlation from the cell's middle.
    const cplx half = mark ? s.mark : s.space;
    const cplx turned =
        (mark ? held.mark : held.mark * c.turn_start * std::conj(c.turn_end)) * half * half;
    const cplx measured = (mark ? c.mark_z : c.space_z * std::conj(c.turn_end * offset)) * half;
    r.mark = reference_memory * turned + measured;
    r.mark_unit = unit(r.mark);
    return r;
}
