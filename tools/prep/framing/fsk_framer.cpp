#include "fsk_framer.h"

#include <algorithm>
#include <cmath>

#include "cell_math.h"
#include "image/checksum.h"
#include "sync_search.h"
#include "tape_signal.h"

namespace {

// A window is one tone's when that tone holds this much more energy and the window is this pure.
constexpr double tone_dominance = 2.0;
constexpr double tone_purity = 0.25;
// Noise this long ends a stretch of tone; quieter cells this long end a record.
constexpr double noise_seconds = 0.02;
constexpr int weak_cells = 20;
constexpr double weak_purity = 0.12;
// A close view reaches this many cells either side of the weakest bit.
constexpr double view_cells = 6;
// How much of the mark tone's correlation per sample goes into its level: about 20 windows.
constexpr double level_follow = 0.01;
// The leader's phase is taken over this many cells before the sync field.
constexpr double leader_cells = 2;

}  // namespace

fsk_framer::fsk_framer(const tone_plan& p, tape_events& o, bool views)
    : plan(p), out(o), keep_views(views) {
    const double longest_bit = p.bit_samples(tape_signal::lowest_speed, tape_signal::lowest_baud);
    lookahead = static_cast<uint64_t>((tape_signal::sync_bits + 3) * longest_bit) +
                static_cast<uint64_t>(p.hop());
}

double fsk_framer::window(const tone_view& d, uint64_t where) const {
    return std::round(plan.bit_samples(d.speed_at(where)));
}

void fsk_framer::add_segment(tape_segment::kind what, uint64_t start, uint64_t end) {
    if (end > start) {
        out.segment({what, start, end});
    }
}

// Around the weakest data bit so far: the signal of a few cells on either side, taken now,
// while the demodulator still holds it.
void fsk_framer::watch_weakest(const tone_view& d, uint64_t start, double margin) {
    if (!keep_views || margin >= current.weakest) {
        return;
    }
    close_view& v = current.view;
    const auto reach = static_cast<uint64_t>(view_cells * clock.field_period());
    v.first = std::max(start > reach ? start - reach : 0, d.oldest());
    const uint64_t last = std::min(start + reach, d.count());
    v.samples.clear();
    for (uint64_t i = v.first; i < last; ++i) {
        v.samples.push_back(d.sample(i));
    }
    v.weakest = start;
}

void fsk_framer::flush_other(uint64_t end) {
    add_segment(tape_segment::kind::other, segment_start, end);
    if (end > segment_start) {
        out.other(static_cast<size_t>(end - segment_start));
        segment_start = end;
    }
}

double fsk_framer::end_tone(const tone_view& d, uint64_t end) {
    add_segment(tape_segment::kind::tone, segment_start, end);
    const double seconds = d.tape_time(end) - segment_tape;
    out.tone(seconds);
    segment_start = end;
    return seconds;
}

bool fsk_framer::try_sync(const tone_view& d, uint64_t near) {
    const std::optional<sync_field> field = find_sync(d, plan, near, tone_level);
    if (!field) {
        return false;
    }
    const uint64_t start = sample_at(field->start);
    decider.start(field->level);
    const double gap = end_tone(d, start);
    state = mode::record;
    framing.start();
    weak = 0;
    last_bit = 1;
    current = record_summary{};
    current.start = field->start / plan.rate;
    record_start = start;
    cell_starts.clear();
    cell_bits.clear();
    cell_margins.clear();
    current.gap = gap;
    current.baud = clock.lock(d, plan, *field);
    start_phase(d);
    return true;
}

// The phase follows from the leader and the sync field.
void fsk_framer::start_phase(const tone_view& d) {
    const double cell = clock.cell(), period = clock.field_period();
    std::vector<tone_phase::cell> field;
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        field.push_back(phase_cell(d, cell + k * period, period));
    }
    const double leader = std::max(static_cast<double>(d.oldest()), cell - leader_cells * period);
    phase.start(d.energy(sample_at(leader), sample_at(cell)).mark_z, field);
}

tone_phase::cell fsk_framer::phase_cell(const tone_view& d, double start, double period) const {
    return tone_phase::cell_of(d, sample_at(start), sample_at(start + period));
}

void fsk_framer::end_record(const tone_view& d, uint64_t end, bool tone_follows) {
    framing.drop_idle_bits();
    if (!framing.bits.empty()) {
        out.bits(framing.bits, current.baud);
    }
    if (!framing.bytes.empty()) {
        current.bytes = std::move(framing.bytes);
        const auto& b = current.bytes;
        current.checksum_ok =
            record_checksum(b.data(), static_cast<uint32_t>(b.size())) == b.back();
        current.end = static_cast<double>(end) / plan.rate;
        add_segment(tape_segment::kind::record, record_start, end);
        close_view& v = current.view;
        const uint64_t last = v.first + v.samples.size();
        for (size_t i = 0; keep_views && i < cell_starts.size(); ++i) {
            if (cell_starts[i] >= v.first && cell_starts[i] < last) {
                v.cells.push_back(cell_starts[i]);
                v.bits.push_back(cell_bits[i]);
                v.margins.push_back(cell_margins[i]);
            }
        }
        out.record(current);
    }
    segment_start = end;
    pos = end;
    if (tone_follows) {
        state = mode::tone;
        segment_tape = d.tape_time(end);
        last_mark = end;
    } else {
        state = mode::search;
        mark_run = false;
    }
}

void fsk_framer::decode_cell(const tone_view& d) {
    const double period = clock.period(d, plan);
    const double cell = clock.cell();
    const uint64_t cell_start = sample_at(cell), cell_end = sample_at(cell + period);
    const tone_energy e = d.energy(cell_start, cell_end);
    const tone_phase::cell c = tone_phase::cell_of(d, cell_start, cell_end, e);
    const bool coherent = framing.bits.size() >= tape_signal::sync_bits && phase.holds();
    bit_decision b;
    if (coherent) {
        const bool next_held = cell + 2 * period <= static_cast<double>(d.count());
        const tone_phase::cell next = next_held ? phase_cell(d, cell + period, period) : c;
        b = decider.by_phase(phase, c, next_held ? &next : nullptr, framing.stop_bit_after_next());
    } else {
        b = decider.by_energy(e);
    }
    decider.follow(b.bit, e);
    // The timing loop by energy, at each change of tone (the sync field's are known to be
    // changes); coherent decisions keep time by the phase, below, and wherever the phase is
    // followed at all its drift gives the period.
    if (b.bit != last_bit && !coherent) {
        clock.change_by_energy(d, period, b.bit == 1, !phase.drift_holds());
    }
    const uint64_t start = sample_at(clock.cell());
    const double n = period;
    // A record whose signal has gone (a dropout longer than a few bytes, the end of the tape).
    if (e.purity(n) < weak_purity) {
        if (weak++ == 0) {
            weak_start = start;
        }
        if (weak >= weak_cells) {
            framing.keep_idle();
            framing.drop_bits(static_cast<size_t>(weak_cells - 1));
            end_record(d, weak_start, false);
            return;
        }
    } else {
        weak = 0;
    }
    current.signal += 2 * std::max(e.mark, e.space) / n;
    current.noise += e.power - 2 * std::max(e.mark, e.space) / n;
    switch (framing.take(b.bit, b.sure_mark, start)) {
        case byte_framer::role::end:
            framing.drop_idle_bytes(period);
            end_record(d, framing.idle_start, true);
            return;
        case byte_framer::role::data:
            watch_weakest(d, start, b.sureness);
            current.weakest = std::min(current.weakest, b.sureness);
            break;
        case byte_framer::role::idle:
        case byte_framer::role::start:
        case byte_framer::role::stop:
            break;
    }
    const uint8_t bit = framing.bits.back();
    const double late = phase.update(bit == 1, c, bit != last_bit);
    if (coherent) {
        // A change's phase tells where it lay far closer than the energies do.
        clock.change_by_phase(late * plan.rate / d.speed_at(cell_start), late != 0, period);
    }
    if (coherent || phase.drift_holds()) {
        clock.follow_drift(phase.drift);
    }
    last_bit = bit;
    if (keep_views) {
        cell_starts.push_back(start);
        cell_bits.push_back(last_bit);
        cell_margins.push_back(static_cast<float>(b.sureness));
    }
    clock.next(period);
}

void fsk_framer::advance(const tone_view& d, bool final) {
    const uint64_t newest = d.count();
    const uint64_t limit = final ? newest : newest > lookahead ? newest - lookahead : 0;
    const int hop = plan.hop();
    for (;;) {
        if (state == mode::record) {
            const double period = clock.period_at(d, clock.cell());
            if (clock.cell() + 1.5 * period > static_cast<double>(limit)) {
                if (final) {
                    framing.keep_idle();
                    end_record(d, std::min(newest, sample_at(clock.cell())), false);
                    continue;
                }
                return;
            }
            decode_cell(d);
            continue;
        }
        const double w = window(d, pos);
        if (static_cast<double>(pos) + w > static_cast<double>(limit)) {
            if (final) {
                if (state == mode::tone) {
                    end_tone(d, newest);
                } else {
                    flush_other(newest);
                }
            }
            return;
        }
        const tone_energy e = d.energy(pos, pos + static_cast<uint64_t>(w));
        const bool pure = e.purity(w) > tone_purity;
        const bool mark = pure && e.mark > tone_dominance * e.space;
        const bool space = pure && e.space > tone_dominance * e.mark;
        if (state == mode::search) {
            if (mark && !mark_run) {
                mark_run = true;
                mark_run_start = pos;
            } else if (!mark) {
                mark_run = false;
            }
            if (mark_run && pos - mark_run_start >=
                                static_cast<uint64_t>(plan.samples(tape_signal::tone_seconds))) {
                flush_other(mark_run_start);
                state = mode::tone;
                segment_tape = d.tape_time(mark_run_start);
                last_mark = pos;
                tone_level = std::sqrt(e.mark) / w;
            } else {
                flush_other(mark_run ? mark_run_start : pos);
            }
        } else if (mark) {
            last_mark = pos + static_cast<uint64_t>(w);
            tone_level += level_follow * (std::sqrt(e.mark) / w - tone_level);
        } else if (space && try_sync(d, pos)) {
            continue;
        } else if (!space && pos > last_mark + static_cast<uint64_t>(plan.samples(noise_seconds))) {
            end_tone(d, last_mark);
            state = mode::search;
            mark_run = false;
            pos = std::max(pos, segment_start);
        }
        pos += static_cast<uint64_t>(hop);
    }
}
