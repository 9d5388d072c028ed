// The conversion loop: cycles are classified as mark or space and accumulated into runs in the
// sample table, which is handed to the record decoder at the end of each long mark, when it is
// full, and at the end of the data.
#pragma once

#include <algorithm>
#include <cstdint>

#include "conversion.h"
#include "cycles/cycle_classes.h"
#include "cycles/cycle_ends.h"
#include "cycles/end_bits.h"
#include "cycles/level_tracker.h"
#include "wave/sample_buffer.h"

// Adds one cycle to the open entry or opens a new one; `record(c)` is the decoder's entry.
template <typename Record>
inline void add_cycle(conversion& c, uint32_t length, bool is_mark, Record&& record) {
    sample_table& t = c.table;
    sample_entry* tbl = t.sample_tbl.get();
    if (is_mark == t.in_mark) {
        if (is_mark) {
            tbl[t.sample_tbl_ndx].mark += length;
        } else {
            tbl[t.sample_tbl_ndx].space += length;
        }
    } else {
        t.in_mark = is_mark;
        if (!is_mark) {
            tbl[t.sample_tbl_ndx].space = length;
            // A long mark giving way to space: the record before it is complete.
            if (tbl[t.sample_tbl_ndx].mark > c.rate.long_mark) {
                record(c);
            }
        } else {
            if (t.sample_tbl_ndx == sample_table::entries - 1) {
                record(c);
            }
            ++t.sample_tbl_ndx;
            tbl[t.sample_tbl_ndx] = sample_entry{t.sample_pos, length, 0};
        }
    }
    t.sample_pos += length;
}

// The sample table's state in locals while a buffer is run through: the open entry, and its run
// that grows (mark or space) kept apart from it in one sum.
struct open_run {
    sample_entry* tbl;
    uint32_t open;
    bool in_mark;
    uint32_t pos;
    uint32_t run;

    explicit open_run(const sample_table& t) : tbl(t.sample_tbl.get()) { load(t); }
    void load(const sample_table& t) {
        open = t.sample_tbl_ndx;
        in_mark = t.in_mark;
        pos = t.sample_pos;
        run = in_mark ? tbl[open].mark : tbl[open].space;
    }
    void save(sample_table& t) const {
        t.sample_tbl_ndx = open;
        t.in_mark = in_mark;
        t.sample_pos = pos;
        (in_mark ? tbl[open].mark : tbl[open].space) = run;
    }
    // Cycles of the open run's class, `length` samples in all.
    void extend(uint32_t length) {
        run += length;
        pos += length;
    }
    // The open run ends here and one of the other class opens, empty, as add_cycle does for the
    // cycle from here, which is `length()` samples long; `hand_over()` gives the decoder the
    // table where add_cycle calls it, with the cycle in the table as there.
    template <typename Length, typename HandOver>
    void flip(Length&& length, uint32_t long_mark, HandOver&& hand_over) {
        if (in_mark) {
            tbl[open].mark = run;
            in_mark = false;
            run = 0;
            // A long mark giving way to space: the record before it is complete.
            if (tbl[open].mark > long_mark) {
                const uint32_t cycle = length();
                run = cycle;
                hand_over();
                run -= cycle;
            }
        } else {
            tbl[open].space = run;
            in_mark = true;
            if (open == sample_table::entries - 1) {
                run = tbl[open].mark;
                hand_over();
            }
            ++open;
            tbl[open].position = pos;
            tbl[open].space = 0;
            run = 0;
        }
    }
    // A cycle of the other class.
    template <typename HandOver>
    void change(uint32_t cycle, uint32_t long_mark, HandOver&& hand_over) {
        flip([cycle] { return cycle; }, long_mark, hand_over);
        extend(cycle);
    }
};

// Takes the cycles of a buffer with no 0 or 255 from where they end as bits (cycles/end_bits.h):
// the four the tracker holds or starts at `ndx` one by one, the rest from switch to switch, up to
// the one that ends two ends before the first end past `limit`. The tracker is then left as the
// plain loop leaves it there. The decoder reads nothing of the tracker but whether the data has
// ended, so a hand-over only brings the table up to date. False, with the table and the tracker
// untouched, when the buffer holds fewer cycles than that or the rate is not one of the two.
template <typename Record>
inline bool run_through_clean_buffer(conversion& c, uint32_t ndx, uint32_t limit, Record&& record) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    const uint32_t space_min = c.rate.space_min;
    const uint32_t space_max = c.rate.space_max;
    uint64_t* const ends = t.clean.turns_down;
    const uint32_t last = settle_clean_ends(w.sample_buffer, t.turns, t.clean, ndx, limit,
                                            w.buffer_len, c.rate.cycle_min);
    // The ends before it that the tracker is left with, and the first three after ndx.
    const uint32_t before_last = prev_bit(ends, last, ndx);
    const uint32_t bound = prev_bit(ends, before_last, ndx);  // where the last cycle taken ends
    const uint32_t bound_start = prev_bit(ends, bound, ndx);
    if (bound_start == ndx) {
        return false;
    }
    const uint32_t e0 = next_bit(ends, ndx + 1, last);
    const uint32_t e1 = next_bit(ends, e0 + 1, last);
    const uint32_t e2 = next_bit(ends, e1 + 1, last + 1);
    const end_classes& classes = t.clean.classes;
    if (!mark_ends(ends, e1 / 64, bound / 64, space_min, space_max, t.clean.classes)) {
        return false;
    }
    sample_table& table = c.table;
    open_run r(table);
    auto hand_over = [&] {
        r.save(table);
        record(c);
        r.load(table);
    };
    auto take = [&](uint32_t prev, uint32_t cycle, uint32_t next) {
        if (is_mark_cycle(prev, cycle, next, space_min, space_max) == r.in_mark) {
            r.extend(cycle);
        } else {
            r.change(cycle, c.rate.long_mark, hand_over);
        }
    };
    take(t.prev_cycle_len, t.cycle_len, t.cycle_count);
    take(t.cycle_len, t.cycle_count, e0 - ndx);
    take(t.cycle_count, e0 - ndx, e1 - e0);
    take(e0 - ndx, e1 - e0, e2 - e1);
    // From e1 on, a run from each switch to the next.
    uint32_t from = e1;
    uint32_t wd = e1 / 64;
    uint64_t bits = classes.switches[wd] & ~uint64_t{0} << (e1 % 64);
    // The words after it that hold one, 64 at a time.
    uint32_t group = wd / 64;
    uint64_t words = classes.switch_words[group] & ~uint64_t{1} << (wd % 64);
    const uint32_t last_group = bound / 64 / 64;
    for (;;) {
        if (bits == 0) {
            while (words == 0 && group < last_group) {
                words = classes.switch_words[++group];
            }
            if (words == 0) {
                break;
            }
            wd = 64 * group + static_cast<uint32_t>(std::countr_zero(words));
            words &= words - 1;
            bits = classes.switches[wd];
        }
        const uint32_t at = 64 * wd + static_cast<uint32_t>(std::countr_zero(bits));
        if (at >= bound) {
            break;
        }
        bits &= bits - 1;
        r.extend(at - from);
        r.flip([&] { return next_bit(ends, at + 1, last + 1) - at; }, c.rate.long_mark, hand_over);
        from = at;
    }
    r.extend(bound - from);
    r.save(table);
    w.buffer_ndx = last;
    w.buffer_avail = w.buffer_len - last;
    t.prev_cycle_len = bound - bound_start;
    t.cycle_len = before_last - bound;
    t.cycle_count = last - before_last;
    t.class_len = class_of(t.cycle_len, t.cycle_count, t.prev_cycle_len, space_min);
    return true;
}

// Takes the cycles whose whole length lies in the buffer, from a complete cycle on, as the plain
// loop of add_cycle and next_cycle does: their ends first, all at once, then their classes, then
// their runs, a run of one class in one step (its sum is where it ends less where it starts),
// with the tracker's and the table's state (the open entry too) in locals; `record(c)` sees them
// as the plain loop leaves them. Returns when the next cycle may reach past the buffer's end.
template <typename Record>
inline void run_through_buffer(conversion& c, Record&& record) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    sample_table& table = c.table;
    refresh_turns(c);
    const uint32_t space_min = c.rate.space_min;
    const uint32_t limit = w.buffer_len < wave_input::carry ? 0 : w.buffer_len - wave_input::carry;
    const uint32_t ndx = w.buffer_ndx;
    if (t.class_len == 0 || ndx > limit) {
        w.buffer_avail = w.buffer_len - ndx;
        return;
    }
    if (!t.turns.extremes && run_through_clean_buffer(c, ndx, limit, record)) {
        return;
    }
    const uint32_t count =
        list_cycle_ends(w.sample_buffer, t.turns, ndx, limit, c.rate.cycle_min, t.cycle_ends);
    // Every cycle's start in turn: the one before the tracker's current cycle, the current one,
    // the measured one, then the ends found (modulo 2^32: the first may lie before the buffer).
    uint32_t* const starts = t.cycle_ends.ends;
    starts[3] = ndx;
    starts[2] = ndx - t.cycle_count;
    starts[1] = starts[2] - t.cycle_len;
    starts[0] = starts[1] - t.prev_cycle_len;
    std::fill_n(starts + cycle_end_list::lead + count, cycle_end_list::slack, starts[count + 3]);
    const uint64_t* const marks = t.cycle_ends.marks;
    mark_bits(starts, count, space_min, c.rate.space_max, t.cycle_ends.marks);
    auto length = [&](uint32_t e) { return starts[e + 2] - starts[e + 1]; };
    open_run r(table);
    // The state as the plain loop has it when it takes cycle e.
    auto store = [&](uint32_t e) {
        w.buffer_ndx = starts[e + 3];
        w.buffer_avail = w.buffer_len - starts[e + 3];
        t.prev_cycle_len = starts[e + 1] - starts[e];
        t.cycle_len = length(e);
        t.cycle_count = length(e + 1);
        t.class_len = class_of(t.cycle_len, t.cycle_count, t.prev_cycle_len, space_min);
        r.save(table);
    };
    uint32_t e = 0;
    for (;;) {
        // The cycles up to the next change of class add to the open run.
        const uint32_t f = next_change(marks, e, count, r.in_mark);
        r.extend(starts[f + 1] - starts[e + 1]);
        if (f == count) {
            break;
        }
        r.change(length(f), c.rate.long_mark, [&] {
            store(f);
            record(c);
            r.load(table);
        });
        e = f + 1;
    }
    store(count);
}

// Runs the whole front end over the wave data. `record(c)` is called at each hand-over and once
// at the end (`class_len` 0); `finish(c)` follows that final call.
template <typename Record, typename Finish>
inline void process_wave_with(conversion& c, Record&& record, Finish&& finish) {
    sample_table& t = c.table;
    t.sample_pos = 0;
    t.sample_tbl_ndx = 0;
    t.in_mark = true;
    t.sample_tbl[0] = sample_entry{0, 0, 0};
    start_buffer(c);
    set_start_direction(c);
    next_cycle(c);
    next_cycle(c);
    const uint32_t space_min = c.rate.space_min;
    const uint32_t space_max = c.rate.space_max;
    while (c.tracker.class_len != 0) {
        // Every cycle but the first ends at a peak, where the fast path starts.
        if (!c.tracker.rising && c.tracker.extreme == 255) {
            run_through_buffer(c, record);
            if (c.tracker.class_len == 0) {
                break;
            }
            if (!c.wave.ended && !cycle_fits(c.wave, c.wave.buffer_ndx)) {
                fill_buffer(c);
                continue;
            }
        }
        const uint32_t len = c.tracker.class_len;
        const bool is_mark = len < space_min || len > space_max;
        add_cycle(c, c.tracker.cycle_len, is_mark, record);
        next_cycle(c);
    }
    record(c);
    finish(c);
    std::fputs("\n", c.io.out);
}
