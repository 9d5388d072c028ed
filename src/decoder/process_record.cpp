/*
 * Takes one record through cleanup, measurement and either decoding or skipping, with the phases
 * sharing a record_state that starts fresh on each call. Cleanup precedes both endings because it
 * sets element_count, which they use to carry the rest of the table forward.
 */
#include "decoder/process_record.h"

#include "decoder/bit_timing.h"
#include "decoder/glitch_cleanup.h"
#include "decoder/record_emission.h"

void process_record(conversion& c, bool list_fsk) {
    if (c.table.sample_tbl_ndx == 0) {
        return;
    }
    record_state r;
    list_raw_table(c, list_fsk);
    clean_up_glitches(c, r);
    list_cleaned_table(c, r);
    if (measure_bit_length(c, r)) {
        emit_record(c, r);
    } else {
        skip_noise(c, r);
    }
    if (list_fsk) {
        // Read after the carry-over, so the index fits the shortened table.
        c.fsk_open_ndx = c.table.sample_tbl_ndx;
    }
    if (c.diagnostics) {
        std::fprintf(c.io.out, "Leaving process_record() with %lu bytes processed.\n",
                     static_cast<unsigned long>(r.bytes_processed));
    }
}

void drain_carried_records(conversion& c) {
    uint32_t before = c.table.sample_tbl_ndx;
    while (before > 0) {
        process_record(c, false);
        // Without progress the same entries would be tried forever.
        if (c.table.sample_tbl_ndx >= before) {
            break;
        }
        before = c.table.sample_tbl_ndx;
    }
}
