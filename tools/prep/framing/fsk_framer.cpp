#include "fsk_framer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cell_math.h"
#include "purity_bound.h"
#include "reading_choice.h"
#include "sync_search.h"
#include "tape_signal.h"

namespace {

// A window is one tone's when that tone holds this much more energy and the window is this pure.
constexpr double tone_dominance = 2.0;
constexpr double tone_purity = 0.25;
// Noise this long ends a stretch of tone.
constexpr double noise_seconds = 0.02;
// How much of the mark tone's correlation per sample goes into its level: about 20 windows.
constexpr double level_follow = 0.01;
// A reading still going this many cells after the first reading ended is ended there: it has
// lost the record.
constexpr double overrun_cells = 2 * tape_signal::bits_per_byte;
// A reader that may step at any hop: no limit to wait for.
constexpr double anytime = -std::numeric_limits<double>::infinity();
// The ways each record is read, the first the one that stands when its checksum holds.
constexpr reading readings[] = {first_reading, energy_reading, quick_clock_reading,
                                own_phase_reading};

}  // namespace

fsk_framer::fsk_framer(const tone_plan& p, tape_events& o, bool views)
    : plan(p),
      out(o),
      tone_samples(static_cast<uint64_t>(p.samples(tape_signal::tone_seconds))),
      noise_samples(static_cast<uint64_t>(p.samples(noise_seconds))),
      hop(static_cast<uint64_t>(p.hop())) {
    const auto memo = std::make_shared<record_memo>();
    for (const reading& r : readings) {
        readers.emplace_back(p, r, views, memo);
    }
    const double longest_bit = p.bit_samples(tape_signal::lowest_speed, tape_signal::lowest_baud);
    lookahead = static_cast<uint64_t>((tape_signal::sync_bits + 3) * longest_bit) +
                static_cast<uint64_t>(p.hop());
}

double fsk_framer::window(const tone_view& d, uint64_t where) {
    // Asked at every hop, and the speed changes far less often than that.
    const double speed = d.speed_at(where);
    if (speed != window_speed) {
        window_speed = speed;
        window_samples = std::round(plan.bit_samples(speed));
    }
    return window_samples;
}

void fsk_framer::add_segment(tape_segment::kind what, uint64_t start, uint64_t end) {
    if (end > start) {
        out.segment({what, start, end});
    }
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
    const double gap = end_tone(d, start);
    state = mode::record;
    current = record_summary{};
    current.start = field->start / plan.rate;
    record_start = start;
    current.gap = gap;
    wake = anytime;
    for (record_reader& r : readers) {
        const double baud = r.start(d, *field);
        if (&r == &readers.front()) {
            current.baud = baud;
        }
    }
    return true;
}

bool fsk_framer::read_record(const tone_view& d, uint64_t limit, bool final) {
    const record_reader& first = readers.front();
    bool moved = false;
    double earliest = std::numeric_limits<double>::infinity();
    for (record_reader& r : readers) {
        if (r.done()) {
            continue;
        }
        moved = true;
        if (first.done() &&
            r.cell() > static_cast<double>(first.end()) + overrun_cells * r.next_period(d)) {
            r.stop(sample_at(r.cell()));
        } else if (r.cell() + 1.5 * r.next_period(d) <= static_cast<double>(limit)) {
            r.step(d);
        } else if (final) {
            r.stop(std::min(d.count(), sample_at(r.cell())));
        } else {
            moved = false;
        }
        if (!r.done()) {
            earliest = std::min(earliest, earliest_step(d, r));
        }
    }
    // Once the first reading has ended, the others may be stopped at any hop.
    wake = final || first.done() ? anytime : earliest;
    return moved;
}

double fsk_framer::earliest_step(const tone_view& d, const record_reader& r) {
    // A held cell's period stays; one beyond the view may still change. (A cell more than a
    // sample before the newest starts at a held sample, whatever its rounding.)
    if (!(r.cell() + 1 < static_cast<double>(d.count()))) {
        return anytime;
    }
    const double reach = r.cell() + 1.5 * r.next_period(d);
    return std::isnan(reach) ? anytime : reach;
}

void fsk_framer::end_record(const tone_view& d) {
    std::vector<reading_outcome> outcomes;
    for (const record_reader& r : readers) {
        const record_summary& s = r.summary();
        outcomes.push_back({r.how().name, s.bytes, s.checksum_ok, r.sureness()});
    }
    const reading_verdict verdict = choose_reading(outcomes);
    const record_reader& kept = readers[verdict.chosen];
    const uint64_t end = kept.end();
    if (!kept.bits().empty()) {
        out.bits(kept.bits(), current.baud);
    }
    if (!kept.summary().bytes.empty()) {
        const record_summary& s = kept.summary();
        current.bytes = s.bytes;
        current.checksum_ok = s.checksum_ok;
        current.weakest = s.weakest;
        current.signal = s.signal;
        current.noise = s.noise;
        current.view = s.view;
        current.decision = verdict.said;
        current.end = static_cast<double>(end) / plan.rate;
        add_segment(tape_segment::kind::record, record_start, end);
        out.record(current);
    }
    segment_start = end;
    pos = end;
    if (kept.tone_follows()) {
        state = mode::tone;
        segment_tape = d.tape_time(end);
        last_mark = end;
    } else {
        state = mode::search;
        mark_run = false;
    }
}

void fsk_framer::advance(const tone_view& d, bool final) {
    const uint64_t newest = d.count();
    const uint64_t limit = final ? newest : newest > lookahead ? newest - lookahead : 0;
    for (;;) {
        if (state == mode::record) {
            // Most hops no reader can step yet: nothing changes until the limit reaches the
            // earliest cell any reader waits for (and until then the first has not ended).
            if (!final && static_cast<double>(limit) < wake) {
                return;
            }
            const bool all_done = std::all_of(readers.begin(), readers.end(),
                                              [](const record_reader& r) { return r.done(); });
            if (all_done) {
                end_record(d);
            } else if (!read_record(d, limit, final)) {
                return;
            }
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
        // Purity only where a tone leads: it is all that asks for it.
        const bool mark_leads = e.mark > tone_dominance * e.space;
        const bool space_leads = e.space > tone_dominance * e.mark;
        const bool pure = (mark_leads || space_leads) && purer_than(e, w, tone_purity);
        const bool mark = pure && mark_leads;
        const bool space = pure && space_leads;
        if (state == mode::search) {
            if (mark && !mark_run) {
                mark_run = true;
                mark_run_start = pos;
            } else if (!mark) {
                mark_run = false;
            }
            if (mark_run && pos - mark_run_start >= tone_samples) {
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
        } else if (!space && pos > last_mark + noise_samples) {
            end_tone(d, last_mark);
            state = mode::search;
            mark_run = false;
            pos = std::max(pos, segment_start);
        }
        pos += hop;
    }
}
