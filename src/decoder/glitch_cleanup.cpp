#include "decoder/glitch_cleanup.h"

#include <cstring>

namespace {

void print_entry(conversion& c, uint32_t ndx) {
    const sample_entry& e = c.table.sample_tbl[ndx];
    std::fprintf(c.io.out, "ndx %lu Position %lu Mark %lu, Space %lu.\n",
                 static_cast<unsigned long>(ndx), static_cast<unsigned long>(e.position),
                 static_cast<unsigned long>(e.mark), static_cast<unsigned long>(e.space));
}

void write_full_fsk_line(conversion& c, const sample_entry& e) {
    std::fprintf(c.fsk_file, "%.8lu %.5lu %.5lu\n", static_cast<unsigned long>(e.position),
                 static_cast<unsigned long>(e.mark), static_cast<unsigned long>(e.space));
}

// A pair that straddles two calls: the first writes its position and mark, the next its space.
// The entries a call carried over to the front of the table were listed by it, up to the open
// one at `fsk_open_ndx`: the next call goes on from there, so each pair is listed once.
void write_fsk_line(conversion& c, uint32_t ndx) {
    const sample_entry& e = c.table.sample_tbl[ndx];
    const bool last = ndx == c.table.sample_tbl_ndx;
    const bool final_call = c.tracker.class_len == 0;
    if (!c.fsk_line_start && ndx <= c.fsk_open_ndx) {
        if (ndx == c.fsk_open_ndx && (!last || final_call)) {
            std::fprintf(c.fsk_file, "%.5lu\n", static_cast<unsigned long>(e.space));
        }
    } else if (!last) {
        write_full_fsk_line(c, e);
        c.fsk_line_start = false;
    } else if (!final_call) {
        std::fprintf(c.fsk_file, "%.8lu %.5lu ", static_cast<unsigned long>(e.position),
                     static_cast<unsigned long>(e.mark));
    } else {
        write_full_fsk_line(c, e);
    }
}

}  // namespace

void list_raw_table(conversion& c, bool list_fsk) {
    if (c.diagnostics) {
        std::fprintf(c.io.out, "\nIn process_record() sample_tbl_ndx = %lu\n",
                     static_cast<unsigned long>(c.table.sample_tbl_ndx));
        std::fputs("Now cleaning up glitches.\n", c.io.out);
    }
    const bool fsk = c.fsk_table && list_fsk;
    if (!c.diagnostics && !fsk) {
        return;
    }
    for (uint32_t ndx = 0; ndx <= c.table.sample_tbl_ndx; ++ndx) {
        if (c.diagnostics) {
            print_entry(c, ndx);
        }
        if (fsk) {
            write_fsk_line(c, ndx);
        }
    }
}

void clean_up_glitches(conversion& c, record_state& r) {
    sample_entry* tbl = c.table.sample_tbl.get();
    const uint32_t glitch_limit = c.rate.glitch_limit;
    uint32_t n = c.table.sample_tbl_ndx;
    r.element_count = n;
    uint32_t i = 0;
    while (i < n) {
        if (i >= 1 && tbl[i].mark > c.rate.long_mark) {
            r.element_count = i;
            break;
        }
        const bool short_space = tbl[i].space < glitch_limit;
        const bool short_mark = tbl[i + 1].mark < glitch_limit;
        if (short_mark) {
            // The short mark and the space after it join entry i's space run.
            tbl[i].space += tbl[i + 1].mark + tbl[i + 1].space;
        } else if (short_space) {
            // The short space and the mark after it join entry i's mark run.
            tbl[i].mark += tbl[i].space + tbl[i + 1].mark;
            tbl[i].space = tbl[i + 1].space;
        } else {
            ++i;
            continue;
        }
        if (i + 1 < n) {
            std::memmove(tbl + i + 1, tbl + i + 2, (n - i - 1) * sizeof(sample_entry));
        }
        --n;
        r.element_count = n;
    }
    c.table.sample_tbl_ndx = n;
}

void list_cleaned_table(conversion& c, const record_state& r) {
    if (!c.diagnostics) {
        return;
    }
    std::fprintf(c.io.out, "Done cleaning up glitches. %lu elements to process.\n",
                 static_cast<unsigned long>(r.element_count));
    for (uint32_t ndx = 0; ndx <= r.element_count; ++ndx) {
        print_entry(c, ndx);
    }
}
