#include "decoder/record_emission.h"

#include <algorithm>
#include <cstring>

#include "decoder/byte_decoding.h"

uint32_t gap_ms(const conversion& c) {
    // The product needs 64 bits from 97 s of tone on; the quotient always fits in 32.
    return static_cast<uint32_t>(uint64_t{c.table.sample_tbl[0].mark} * 1000u / c.rate.sample_rate);
}

void emit_record(conversion& c, record_state& r) {
    const uint32_t prwt_ms = gap_ms(c);
    decode_record(c, r);
    // A gap too long for the 16-bit field is stored as the longest it can hold.
    set_chunk_header(c.chunk, "data", r.payload_len, std::min<uint32_t>(prwt_ms, UINT16_MAX));
    write_chunk(c.chunk, c.cas_file);
    list_record(c, r, prwt_ms);
    if (c.diagnostics) {
        std::fprintf(c.io.out, "PRWT is %lu milliseconds.\n", static_cast<unsigned long>(prwt_ms));
    }
    carry_over(c, r);
}

void skip_noise(conversion& c, record_state& r) {
    std::fprintf(c.io.err, "At %.8ld skipping noise or bad data.\n",
                 static_cast<long>(static_cast<int32_t>(c.table.sample_pos)));
    if (c.table.sample_tbl_ndx == 0) {
        return;
    }
    // The next gap then counts from the end of the last decoded record.
    sample_entry* tbl = c.table.sample_tbl.get();
    for (uint32_t i = 0; i < r.element_count; ++i) {
        tbl[r.element_count].mark += tbl[i].mark + tbl[i].space;
    }
    carry_over(c, r);
}

void carry_over(conversion& c, const record_state& r) {
    sample_entry* tbl = c.table.sample_tbl.get();
    const uint32_t n = c.table.sample_tbl_ndx - r.element_count + 1;
    std::memmove(tbl, tbl + r.element_count, n * sizeof(sample_entry));
    c.table.sample_tbl_ndx = n - 1;
}
