// The conversion loop: cycles are classified as mark or space and accumulated into runs in the
// sample table, which is handed to the record decoder at the end of each long mark, when it is
// full, and at the end of the data.
#pragma once

#include <cstdint>

#include "conversion.h"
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

// Runs the whole front end over the wave data. `record(c)` is called at each hand-over and once
// at the end (`class_len` 0); `finish(c)` follows that final call.
template <typename Record, typename Finish>
inline int process_wave_with(conversion& c, Record&& record, Finish&& finish) {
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
        const uint32_t len = c.tracker.class_len;
        const bool is_mark = len < space_min || len > space_max;
        add_cycle(c, c.tracker.cycle_len, is_mark, record);
        if (!next_cycle_in_stretch(c)) {
            next_cycle(c);
        }
    }
    record(c);
    finish(c);
    std::fputs("\n", c.io.out);
    return 1;
}

// The converter's run: the front end feeding `process_record`.
int process_wave(conversion& c);
