// The conversion loop: cycles are classified as mark or space and accumulated into runs in the
// sample table, which is handed to the record decoder at the end of each long mark, when it is
// full, and at the end of the data.
#pragma once

#include <algorithm>
#include <cstdint>

#include "conversion.h"
#include "cycles/cycle_classes.h"
#include "cycles/cycle_ends.h"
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
    const uint32_t long_mark = c.rate.long_mark;
    const uint32_t limit = w.buffer_len < wave_input::carry ? 0 : w.buffer_len - wave_input::carry;
    const uint32_t ndx = w.buffer_ndx;
    const uint32_t count = t.class_len == 0
                               ? 0
                               : find_cycle_ends(w.sample_buffer, t.turns, t.clean, ndx, limit,
                                                 c.rate.cycle_min, t.cycle_ends);
    if (count == 0) {
        w.buffer_avail = w.buffer_len - ndx;
        return;
    }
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
    sample_entry* tbl = table.sample_tbl.get();
    uint32_t open = table.sample_tbl_ndx;
    bool in_mark = table.in_mark;
    uint32_t pos = table.sample_pos;
    // The open entry's run that grows, mark or space: one sum, kept apart from the entry.
    uint32_t run = in_mark ? tbl[open].mark : tbl[open].space;
    // The state as the plain loop has it when it takes cycle e.
    auto store = [&](uint32_t e) {
        w.buffer_ndx = starts[e + 3];
        w.buffer_avail = w.buffer_len - starts[e + 3];
        t.prev_cycle_len = starts[e + 1] - starts[e];
        t.cycle_len = length(e);
        t.cycle_count = length(e + 1);
        t.class_len = class_of(t.cycle_len, t.cycle_count, t.prev_cycle_len, space_min);
        table.sample_tbl_ndx = open;
        table.in_mark = in_mark;
        table.sample_pos = pos;
        (in_mark ? tbl[open].mark : tbl[open].space) = run;
    };
    auto load = [&] {
        open = table.sample_tbl_ndx;
        in_mark = table.in_mark;
        pos = table.sample_pos;
        run = in_mark ? tbl[open].mark : tbl[open].space;
    };
    uint32_t e = 0;
    for (;;) {
        // The cycles up to the next change of class add to the open run.
        const uint32_t f = next_change(marks, e, count, in_mark);
        const uint32_t same = starts[f + 1] - starts[e + 1];
        run += same;
        pos += same;
        if (f == count) {
            break;
        }
        const uint32_t cycle = length(f);
        if (in_mark) {
            tbl[open].mark = run;
            in_mark = false;
            run = cycle;
            // A long mark giving way to space: the record before it is complete.
            if (tbl[open].mark > long_mark) {
                store(f);
                record(c);
                load();
            }
        } else {
            tbl[open].space = run;
            in_mark = true;
            if (open == sample_table::entries - 1) {
                run = tbl[open].mark;
                store(f);
                record(c);
                load();
            }
            ++open;
            tbl[open].position = pos;
            tbl[open].space = 0;
            run = cycle;
        }
        pos += cycle;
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
