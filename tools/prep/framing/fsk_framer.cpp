#include "fsk_framer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "image/checksum.h"
#include "image/record_layout.h"

namespace {

// A window is one tone's when that tone holds this much more energy and the window is this pure.
constexpr double tone_dominance = 2.0;
constexpr double tone_purity = 0.25;
// Noise this long ends a stretch of tone; quieter cells this long end a record.
constexpr double noise_seconds = 0.02;
constexpr int weak_cells = 20;
constexpr double weak_purity = 0.12;
// A mark this sure where a start bit was due is idle time; this many in a row end the record.
constexpr double idle_margin = 0.3;
// The same for a coherent decision, each tone against its own strength.
constexpr double coherent_idle_margin = 0.2;
// A sync field at least this strong against the tone before it.
constexpr double sync_strength = 0.3;
// How many cells before the first that looked like space the sync field is looked for.
constexpr double search_cells = 3;
constexpr int idle_cells = 16;
// The sync field must match this well (see sync_fit).
constexpr double sync_match = 0.45;
// A close view reaches this many cells either side of the weakest bit.
constexpr double view_cells = 6;
// How much of each cell's correlation goes into its tone's strength: about 20 cells.
constexpr double level_follow = 0.01;
// A sync field this near 600 baud is taken as 600 baud.
constexpr double nominal_tolerance = 0.04;
// The timing loop: how much of a measured change of tone's offset moves the clock, and how
// much of it goes into the period (decisions by energy; coherent ones take the period from the
// tones' drift).
constexpr double timing_gain = 0.1;
constexpr double period_gain = 0.003;
// How many hops later the tracker's speed is taken for a cell's length.
constexpr double speed_lead = 8;
// The leader's phase is taken over this many cells before the sync field.
constexpr double leader_cells = 2;

// A trim of the bit period after a change of tone found `offset` samples late.
double trimmed(double trim, double offset, double period) {
    return std::clamp(trim * (1 + period_gain * offset / period), 0.9, 1.1);
}

uint64_t sample_at(double position) {
    return static_cast<uint64_t>(std::llround(std::max(0.0, position)));
}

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

// Where a change from tone `before` to tone `after` lies near `u`, as an offset from `u`: the
// point that best splits half a cell of each, by a parabola through three trial points.
double change_offset(const tone_view& d, double u, double period, bool to_mark) {
    const double half = period / 2;
    const double step = period / 6;
    const auto score = [&](double v) {
        const tone_energy left = d.energy(sample_at(v - half), sample_at(v));
        const tone_energy right = d.energy(sample_at(v), sample_at(v + half));
        const double l = to_mark ? left.space - left.mark : left.mark - left.space;
        const double r = to_mark ? right.mark - right.space : right.space - right.mark;
        const double total = left.mark + left.space + right.mark + right.space;
        return total > 0 ? (l + r) / total : 0;
    };
    const double m = score(u - step), c = score(u), p = score(u + step);
    const double curve = m - 2 * c + p;
    if (curve >= 0) {
        return 0;
    }
    return std::clamp(step * (m - p) / (2 * curve), -period / 4, period / 4);
}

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
    const auto reach = static_cast<uint64_t>(view_cells * sync_period);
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
    const double speed = d.speed_at(near);
    const double shortest = plan.bit_samples(speed, tape_signal::highest_baud);
    const double longest = plan.bit_samples(speed, tape_signal::lowest_baud);
    const double w = window(d, near);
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
        return false;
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
        return false;
    }
    const uint64_t start = sample_at(best_start);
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
        return false;
    }
    mark_level = space_level = level;
    const double gap = end_tone(d, start);
    state = mode::record;
    cell = best_start;
    sync_period = best_period;
    sync_speed = d.speed_at(start);
    period_trim = clock_trim = 1;
    own_clock = true;
    bit_in_byte = 0;
    idle = weak = 0;
    last_bit = 1;
    bits.clear();
    current = record_summary{};
    current.start = best_start / plan.rate;
    record_start = start;
    cell_starts.clear();
    cell_bits.clear();
    cell_margins.clear();
    current.gap = gap;
    current.baud = plan.rate / (best_period * sync_speed);
    // The computer makes the bit clock and both tones from one crystal: a record near 600 baud
    // is 600 baud exactly, against the tones, and the speed tracker (measuring those over
    // every gap and record) gives its clock far better than 20 sync bits can.
    if (std::fabs(current.baud / tape_signal::nominal_baud - 1) < nominal_tolerance) {
        current.baud = tape_signal::nominal_baud;
        own_clock = false;
        sync_period = plan.rate / (current.baud * sync_speed);
        // The search's period was a little off; the field's middle is where it fits best.
        cell = best_start + (best_period - sync_period) * tape_signal::sync_bits / 2;
    }
    start_phase(d);
    return true;
}

// The search leaves the start a sample or two off; the sync field's 19 changes of tone place it
// closer, as the tones' phases need. Then the phase follows from the leader and the field.
void fsk_framer::start_phase(const tone_view& d) {
    for (int round = 0; round < 2; ++round) {
        double sum = 0;
        for (int k = 1; k < tape_signal::sync_bits; ++k) {
            sum += change_offset(d, cell + k * sync_period, sync_period, k % 2 == 1);
        }
        cell += sum / (tape_signal::sync_bits - 1);
    }
    std::vector<tone_phase::cell> field;
    for (int k = 0; k < tape_signal::sync_bits; ++k) {
        field.push_back(phase_cell(d, cell + k * sync_period, sync_period));
    }
    const double leader =
        std::max(static_cast<double>(d.oldest()), cell - leader_cells * sync_period);
    phase.start(d.energy(sample_at(leader), sample_at(cell)).mark_z, field);
}

tone_phase::cell fsk_framer::phase_cell(const tone_view& d, double start, double period) const {
    return tone_phase::cell_of(d, sample_at(start), sample_at(start + period));
}

void fsk_framer::end_record(const tone_view& d, uint64_t end, bool tone_follows) {
    bits.resize(bits.size() - static_cast<size_t>(idle));
    if (!bits.empty()) {
        out.bits(bits, current.baud);
    }
    if (!current.bytes.empty()) {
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

// A record's idle time read as a byte, where noise made a start bit of a mark. When the record's
// checksum holds without the trailing bytes and not with them, and they are all marks (0xFF) or
// leave a standard record, they were idle.
void fsk_framer::drop_idle_bytes(double period) {
    std::vector<uint8_t>& b = current.bytes;
    const auto checks = [&](size_t n) {
        return n >= 2 && record_checksum(b.data(), static_cast<uint32_t>(n)) == b[n - 1];
    };
    if (checks(b.size())) {
        return;
    }
    size_t keep = b.size();
    while (keep > 0 && b[keep - 1] == 0xFF && !checks(keep)) {
        --keep;
    }
    if (!checks(keep) && b.size() == cas_record::size + 1 && checks(cas_record::size)) {
        keep = cas_record::size;
    }
    if (keep == b.size() || !checks(keep)) {
        return;
    }
    const size_t dropped = b.size() - keep;
    b.resize(keep);
    const size_t cells = dropped * tape_signal::bits_per_byte;
    idle += static_cast<int>(cells);
    idle_start -= static_cast<uint64_t>(static_cast<double>(cells) * period);
}

void fsk_framer::decode_cell(const tone_view& d) {
    // The tracker's speed lags the tape's by its windows and its loop: the speed it had a little
    // later tells what the tape did at this cell, which wow shows.
    const double ahead =
        std::min(cell + speed_lead * plan.hop(), static_cast<double>(d.count() - 1));
    const double period = sync_period * sync_speed / d.speed_at(sample_at(ahead)) * period_trim;
    const uint64_t cell_start = sample_at(cell), cell_end = sample_at(cell + period);
    const tone_energy e = d.energy(cell_start, cell_end);
    const tone_phase::cell c = tone_phase::cell_of(d, cell_start, cell_end, e);
    // A worn head or a recorder's filter leaves one tone weaker than the other: each is taken
    // against its own strength in this record, not by the bare energies. As a ratio, so that a
    // dropout, which weakens both alike, does not tip the balance.
    const double m = std::sqrt(e.mark), s = std::sqrt(e.space);
    uint8_t bit = m * space_level > s * mark_level ? 1 : 0;
    const double soft = e.soft();
    bool sure_mark = bit == 1 && soft > idle_margin;
    double sureness = std::fabs(soft);  // 0 to 1, for the report
    const bool coherent = bits.size() >= tape_signal::sync_bits && phase.holds();
    if (coherent) {
        const bool next_held = cell + 2 * period <= static_cast<double>(d.count());
        const tone_phase::cell next = next_held ? phase_cell(d, cell + period, period) : c;
        const double margin =
            phase.margin(c, next_held ? &next : nullptr, bit_in_byte == 8, mark_level, space_level);
        bit = margin > 0 ? 1 : 0;
        sure_mark = margin > coherent_idle_margin;
        sureness = std::min(1.0, std::fabs(margin) / 2);  // two cells' worth at most
    }
    (bit == 1 ? mark_level : space_level) +=
        level_follow * ((bit == 1 ? m : s) - (bit == 1 ? mark_level : space_level));
    // The timing loop by energy, at each change of tone (the sync field's are known to be
    // changes); coherent decisions keep time by the phase, below, and wherever the phase is
    // followed at all its drift gives the period.
    if (bit != last_bit && !coherent) {
        const double offset = change_offset(d, cell, period, bit == 1);
        cell += timing_gain * offset;
        if (!phase.drift_holds()) {
            period_trim = trimmed(period_trim, offset, period);
        }
        if (own_clock) {
            clock_trim = trimmed(clock_trim, offset, period);
        }
    }
    const uint64_t start = sample_at(cell);
    const double n = period;
    // A record whose signal has gone (a dropout longer than a few bytes, the end of the tape).
    if (e.purity(n) < weak_purity) {
        if (weak++ == 0) {
            weak_start = start;
        }
        if (weak >= weak_cells) {
            idle = 0;
            bits.resize(bits.size() - static_cast<size_t>(weak_cells - 1));
            end_record(d, weak_start, false);
            return;
        }
    } else {
        weak = 0;
    }
    current.signal += 2 * std::max(e.mark, e.space) / n;
    current.noise += e.power - 2 * std::max(e.mark, e.space) / n;
    if (bit_in_byte == 0) {
        if (sure_mark) {
            if (idle++ == 0) {
                idle_start = start;
            }
            bits.push_back(1);
            if (idle >= idle_cells) {
                drop_idle_bytes(period);
                end_record(d, idle_start, true);
                return;
            }
        } else {
            idle = 0;
            bits.push_back(0);  // a start bit, whatever the noise made of it
            bit_in_byte = 1;
            byte = 0;
        }
    } else if (bit_in_byte <= 8) {
        byte = static_cast<uint8_t>(byte | (bit << (bit_in_byte - 1)));
        bits.push_back(bit);
        watch_weakest(d, start, sureness);
        current.weakest = std::min(current.weakest, sureness);
        ++bit_in_byte;
    } else {
        bits.push_back(1);  // a stop bit, whatever the noise made of it
        current.bytes.push_back(byte);
        bit_in_byte = 0;
    }
    const double late = phase.update(bits.back() == 1, c, bits.back() != last_bit);
    if (coherent) {
        // A change's phase tells where it lay far closer than the energies do.
        const double offset = late * plan.rate / d.speed_at(cell_start);
        cell += timing_gain * offset;
        if (own_clock && late != 0) {
            clock_trim = trimmed(clock_trim, offset, period);
        }
    }
    if (coherent || phase.drift_holds()) {
        // The computer's one crystal again: the clock drifts as the tones do (and a record at
        // its own baud keeps what its changes of tone say of that baud).
        period_trim = clock_trim / (1 + phase.drift);
    }
    last_bit = bits.back();
    if (keep_views) {
        cell_starts.push_back(start);
        cell_bits.push_back(last_bit);
        cell_margins.push_back(static_cast<float>(sureness));
    }
    cell += period;
}

void fsk_framer::advance(const tone_view& d, bool final) {
    const uint64_t newest = d.count();
    const uint64_t limit = final ? newest : newest > lookahead ? newest - lookahead : 0;
    const int hop = plan.hop();
    for (;;) {
        if (state == mode::record) {
            const double period = sync_period * sync_speed / d.speed_at(sample_at(cell));
            if (cell + 1.5 * period > static_cast<double>(limit)) {
                if (final) {
                    idle = 0;
                    end_record(d, std::min(newest, sample_at(cell)), false);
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
