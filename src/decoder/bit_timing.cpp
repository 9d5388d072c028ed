/*
 * Settles how many samples one bit cell lasts, measured from a record's first runs or taken from
 * the nominal length, and derives the threshold that byte decoding cuts runs with. It relies on
 * the element count left by the glitch cleanup.
 */
#include "decoder/bit_timing.h"

namespace {

uint32_t percent(uint32_t value, uint32_t n) {
    return value * n / 100;
}

// Both bounds are exclusive and rounded down: a nominal length of 36 gives 25 and 43, so 26 to 42
// pass.
bool in_window(const rate_settings& rate, uint32_t bit_length) {
    return percent(rate.nominal_bit_length, 70) < bit_length &&
           bit_length < percent(rate.nominal_bit_length, 120);
}

// Entry 0's space, the mark and space of entries 1 to 9, entry 10's mark.
uint32_t sync_run_sum(const sample_entry* tbl) {
    uint32_t sum = tbl[0].space;
    for (uint32_t i = 1; i <= 9; ++i) {
        sum += tbl[i].mark + tbl[i].space;
    }
    return sum + tbl[10].mark;
}

}  // namespace

bool measure_bit_length(conversion& c, record_state& r) {
    const rate_settings& rate = c.rate;
    if (r.element_count < 5) {
        // Nonzero for the baud division below, yet too short for the window, so the call ends in
        // false.
        r.bit_length = 1;
    } else if (r.element_count < 10) {
        r.bit_length = rate.nominal_bit_length;
    } else {
        r.bit_length = sync_run_sum(c.table.sample_tbl.get()) / 20;
        if (!in_window(rate, r.bit_length)) {
            r.bit_length = rate.nominal_bit_length;
        }
    }
    r.bit_threshold = percent(r.bit_length, 55);

    const auto pos = static_cast<long>(static_cast<int32_t>(c.table.sample_pos));
    const auto bit_length = static_cast<unsigned long>(r.bit_length);
    const auto baud = static_cast<unsigned long>(rate.sample_rate / r.bit_length);
    if (c.diagnostics) {
        std::fprintf(c.io.out, "At %.8ld bit length = %lu, baudrate = %lu.\n", pos, bit_length,
                     baud);
    }
    // An implausible measurement has already been replaced by the nominal length, so it does not
    // reject the record here.
    if (!in_window(rate, r.bit_length)) {
        return false;
    }
    std::fprintf(c.io.err, "At %.8ld bit length = %lu samples, baudrate = %lu baud.\n", pos,
                 bit_length, baud);
    return true;
}
