// The conversion loop: cycles are classified as mark or space and accumulated into runs in the
// sample table, which is handed to the record decoder at the end of each long mark, when it is
// full, and at the end of the data.
#pragma once

#include <cstdint>

#include "conversion.h"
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
// loop of add_cycle and next_cycle does: their ends first, all at once, then their classes and
// runs, with the tracker's and the table's state (the open entry too) in locals; `record(c)`
// sees them as the plain loop leaves them. Returns when the next cycle may reach past the
// buffer's end.
template <typename Record>
inline void run_through_buffer(conversion& c, Record&& record) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    sample_table& table = c.table;
    refresh_turns(c);
    const uint32_t space_min = c.rate.space_min;
    const uint32_t space_span = c.rate.space_max - c.rate.space_min;
    const uint32_t long_mark = c.rate.long_mark;
    const uint32_t limit = w.buffer_len < wave_input::carry ? 0 : w.buffer_len - wave_input::carry;
    uint32_t ndx = w.buffer_ndx;
    uint32_t prev = t.prev_cycle_len;
    uint32_t cycle = t.cycle_len;
    uint32_t cls = t.class_len;
    uint32_t measured = t.cycle_count;
    const uint32_t* const ends = t.cycle_ends.ends;
    const uint32_t count = cls == 0 ? 0
                                    : find_cycle_ends(w.sample_buffer, t.turns, ndx, limit,
                                                      c.rate.cycle_min, t.cycle_ends);
    sample_entry* tbl = table.sample_tbl.get();
    uint32_t open = table.sample_tbl_ndx;
    bool in_mark = table.in_mark;
    uint32_t pos = table.sample_pos;
    // The open entry's run that grows, mark or space: one sum, kept apart from the entry.
    uint32_t run = in_mark ? tbl[open].mark : tbl[open].space;
    auto store = [&] {
        w.buffer_ndx = ndx;
        w.buffer_avail = w.buffer_len - ndx;
        t.prev_cycle_len = prev;
        t.cycle_len = cycle;
        t.class_len = cls;
        t.cycle_count = measured;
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
    for (uint32_t e = 0; e < count; ++e) {
        const bool is_mark = cls - space_min > space_span;
        if (is_mark == in_mark) [[likely]] {
            run += cycle;
        } else if (!is_mark) {
            tbl[open].mark = run;
            in_mark = false;
            run = cycle;
            // A long mark giving way to space: the record before it is complete.
            if (tbl[open].mark > long_mark) {
                store();
                record(c);
                load();
            }
        } else {
            tbl[open].space = run;
            in_mark = true;
            if (open == sample_table::entries - 1) {
                run = tbl[open].mark;
                store();
                record(c);
                load();
            }
            ++open;
            tbl[open].position = pos;
            tbl[open].space = 0;
            run = cycle;
        }
        pos += cycle;
        const uint32_t next = ends[e] - ndx;
        ndx = ends[e];
        prev = cycle;
        cycle = measured;
        cls = class_of(measured, next, prev, space_min);
        measured = next;
    }
    store();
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
