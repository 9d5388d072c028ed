#include "record_reader.h"

#include <algorithm>
#include <cmath>

#include "cell_math.h"
#include "image/checksum.h"
#include "tape_signal.h"

namespace {

typedef double pair __attribute__((vector_size(16)));

// Quieter cells this long end a record.
constexpr int weak_cells = 20;
constexpr double weak_purity = 0.12;
// A close view reaches this many cells either side of the weakest bit.
constexpr double view_cells = 6;
// The leader's phase is taken over this many cells before the sync field.
constexpr double leader_cells = 2;

}  // namespace

record_reader::record_reader(const tone_plan& p, const reading& how, bool views,
                             std::shared_ptr<record_memo> shared)
    : plan(p),
      way(how),
      keep_views(views),
      clock(how.gains),
      phase(how.tones),
      memo(shared ? std::move(shared) : std::make_shared<record_memo>()) {}

double record_reader::start(const tone_view& d, const sync_field& field) {
    decider.start(field.level);
    framing.start();
    weak = 0;
    last_bit = 1;
    ahead_start = ahead_end = none;
    finished = false;
    tone_after = false;
    result = record_summary{};
    sure_sum = data_bits = 0;
    cell_starts.clear();
    cell_bits.clear();
    cell_margins.clear();
    // The first of the record's readers locks the clock, the others take its lock.
    record_memo::lock& l = memo->locked;
    if (!l.made_on(d, field)) {
        l.clock = bit_clock{};
        l.baud = l.clock.lock(d, plan, field);
        l.view = &d;
        l.count = d.count();
        l.field = field;
        l.cells.clear();
    }
    clock.take_lock(l.clock);
    const double baud = l.baud;
    period_cell = std::numeric_limits<double>::quiet_NaN();  // a new clock
    if (follows_phase()) {
        start_phase(d);
    }
    return baud;
}

// The phase follows from the leader and the sync field.
void record_reader::start_phase(const tone_view& d) {
    const double cell = clock.cell(), period = clock.field_period();
    std::vector<tone_phase::cell>& field = memo->locked.cells;  // the same for every reader
    if (field.empty()) {
        for (int k = 0; k < tape_signal::sync_bits; ++k) {
            field.push_back(phase_cell(d, cell + k * period, period));
        }
    }
    const double leader = std::max(static_cast<double>(d.oldest()), cell - leader_cells * period);
    phase.start(d.energy(sample_at(leader), sample_at(cell)).mark_z, field);
}

tone_phase::cell record_reader::phase_cell(const tone_view& d, double start, double period) const {
    const uint64_t a = sample_at(start), b = sample_at(start + period);
    return tone_phase::cell_of(d, a, b, d.energy(a, b), memo->turns);
}

// Around the weakest data bit so far: the signal of a few cells on either side, taken now,
// while the demodulator still holds it.
void record_reader::watch_weakest(const tone_view& d, uint64_t start, double margin) {
    if (!keep_views || margin >= result.weakest) {
        return;
    }
    close_view& v = result.view;
    const auto reach = static_cast<uint64_t>(view_cells * clock.field_period());
    v.first = std::max(start > reach ? start - reach : 0, d.oldest());
    const uint64_t last = std::min(start + reach, d.count());
    v.samples.clear();
    for (uint64_t i = v.first; i < last; ++i) {
        v.samples.push_back(d.sample(i));
    }
    v.weakest = start;
}

void record_reader::stop(uint64_t end) {
    framing.keep_idle();
    finish(end, false);
}

void record_reader::finish(uint64_t end, bool tone_follows) {
    framing.drop_idle_bits();
    finished = true;
    tone_after = tone_follows;
    end_at = end;
    if (framing.bytes.empty()) {
        return;
    }
    result.bytes = framing.bytes;
    const auto& b = result.bytes;
    result.checksum_ok = record_checksum(b.data(), static_cast<uint32_t>(b.size())) == b.back();
    close_view& v = result.view;
    const uint64_t last = v.first + v.samples.size();
    for (size_t i = 0; keep_views && i < cell_starts.size(); ++i) {
        if (cell_starts[i] >= v.first && cell_starts[i] < last) {
            v.cells.push_back(cell_starts[i]);
            v.bits.push_back(cell_bits[i]);
            v.margins.push_back(cell_margins[i]);
        }
    }
}

void record_reader::step(const tone_view& d) {
    const double period = clock.period(d);
    const double cell = clock.cell();
    // The entry whose speed gives the next cell's length, asked for now: it is read at this
    // cell's end (its speed lies in either of the two lines of the cache it spans).
    const uint64_t next_speed = sample_at(cell + period + clock.lead_samples());
    d.prefetch(next_speed);
    d.prefetch(next_speed + 1);
    const uint64_t cell_start = sample_at(cell), cell_end = sample_at(cell + period);
    const tone_energy e = d.energy(cell_start, cell_end);
    // Readings by energy alone leave the phase be: it costs more than the rest of a cell. A
    // coherent decision read this cell already, as the one after its own.
    const bool read_ahead = cell_start == ahead_start && cell_end == ahead_end;
    const tone_phase::cell c = !follows_phase() ? tone_phase::cell{}
                               : read_ahead
                                   ? ahead_cell
                                   : tone_phase::cell_of(d, cell_start, cell_end, e, memo->turns);
    const bool coherent =
        way.coherent && framing.bits.size() >= tape_signal::sync_bits && phase.holds();
    const bool drift = way.follow_drift && phase.drift_holds();
    const tone_strengths strengths(e);
    bit_decision b;
    if (coherent) {
        const bool next_held = cell + 2 * period <= static_cast<double>(d.count());
        tone_phase::cell next = c;
        if (next_held) {
            // Kept for the next step, which mostly finds the same edges (within a run of one
            // tone): the cell's phase is the same then.
            const double next_start = cell + period;
            const uint64_t from = sample_at(next_start), to = sample_at(next_start + period);
            next = tone_phase::cell_of(d, from, to, d.energy(from, to), memo->turns);
            ahead_start = to < d.count() ? from : none;
            ahead_end = to;
            ahead_cell = next;
        }
        b = decider.by_phase(phase, c, next_held ? &next : nullptr, framing.stop_bit_after_next());
    } else {
        b = decider.by_energy(e, strengths);
    }
    decider.follow(b.bit, strengths);
    // The timing loop by energy, at each change of tone (the sync field's are known to be
    // changes); coherent decisions keep time by the phase, below, and wherever the phase is
    // followed at all its drift gives the period.
    if (b.bit != last_bit && !coherent) {
        clock.change_by_energy(d, period, b.bit == 1, !drift);
    }
    const uint64_t start = sample_at(clock.cell());
    const double n = period;
    // The cell's purity (as tone_energy::purity takes it) and its signal per sample: both
    // divisions in one instruction.
    const double best = std::max(e.mark, e.space);
    const pair shares = pair{2 * best, 2 * best} / pair{n * e.power, n};
    const double purity = e.power > 0 ? shares[0] : 0;
    const double signal = shares[1];
    // A record whose signal has gone (a dropout longer than a few bytes, the end of the tape).
    if (purity < weak_purity) {
        if (weak++ == 0) {
            weak_start = start;
        }
        if (weak >= weak_cells) {
            framing.keep_idle();
            framing.drop_bits(static_cast<size_t>(weak_cells - 1));
            finish(weak_start, false);
            return;
        }
    } else {
        weak = 0;
    }
    result.signal += signal;
    result.noise += e.power - signal;
    switch (framing.take(b.bit, b.sure_mark, start)) {
        case byte_framer::role::end:
            framing.drop_idle_bytes(period);
            finish(framing.idle_start, true);
            return;
        case byte_framer::role::data:
            watch_weakest(d, start, b.sureness);
            result.weakest = std::min(result.weakest, b.sureness);
            sure_sum += b.sureness;
            ++data_bits;
            break;
        case byte_framer::role::idle:
        case byte_framer::role::start:
        case byte_framer::role::stop:
            break;
    }
    const uint8_t bit = framing.bits.back();
    const double late = follows_phase() ? phase.update(bit == 1, c, bit != last_bit) : 0;
    if (coherent) {
        // A change's phase tells where it lay far closer than the energies do (no change: no
        // offset, and no division for it).
        const double offset = late != 0 ? late * plan.rate / d.speed_at(cell_start) : late;
        clock.change_by_phase(offset, late != 0, period);
    }
    if (coherent || (way.follow_drift && phase.drift_holds())) {
        clock.follow_drift(phase.drift);
    }
    last_bit = bit;
    if (keep_views) {
        cell_starts.push_back(start);
        cell_bits.push_back(last_bit);
        cell_margins.push_back(static_cast<float>(b.sureness));
    }
    clock.next(period);
    ask_ahead(d, period);
    // The next cell's two lengths, while the next reader's cell goes on.
    clock.take_period_ahead(d);
    next_period(d);
}

// The next cell's entries, asked for now: the other readings' cells come between, and the
// view's entries lie further back than the caches keep. Its edges and the speed for its length;
// by its phase the cell after it too; by its energy the trial points around its start where a
// change of tone is placed. An entry of 56 bytes mostly spans two lines of the cache, its sums
// and its tape time and speed each as likely in the second: both are asked for (the next entry
// starts in the second).
void record_reader::ask_ahead(const tone_view& d, double period) const {
    const auto ask = [&](double position) {
        const uint64_t at = sample_at(position);
        d.prefetch(at);
        d.prefetch(at + 1);
    };
    const double at = clock.cell();
    ask(std::min(at + clock.lead_samples(), static_cast<double>(d.count())));
    ask(at);
    ask(at + period);
    if (way.coherent && phase.holds()) {
        ask(at + 2 * period);
        return;
    }
    for (const double k : {-4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0}) {
        ask(at + k * period / 6);
    }
}
