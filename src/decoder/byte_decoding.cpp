#include "decoder/byte_decoding.h"

#include <algorithm>

#include "image/checksum.h"

namespace {

// The cells of one byte as they are taken from its runs.
struct byte_cells {
    uint8_t byte_value = 0;
    uint32_t bit_count = 0;
    uint32_t byte_sum = 0;
};

// A run holds a cell while more than the threshold is left; a remainder of 55 % of a cell or
// less is dropped.
bool take_cell(const record_state& r, uint32_t& run_left, byte_cells& b) {
    if (run_left <= r.bit_threshold) {
        return false;
    }
    run_left = run_left > r.bit_length ? run_left - r.bit_length : 0;
    ++b.bit_count;
    return true;
}

void print_run(conversion& c, uint32_t run) {
    if (c.diagnostics) {
        std::fprintf(c.io.out, " %lu ", static_cast<unsigned long>(run));
    }
}

void shift_in(conversion& c, byte_cells& b, bool one) {
    b.byte_value = static_cast<uint8_t>((b.byte_value >> 1) | (one ? 0x80 : 0));
    if (c.diagnostics) {
        std::fputc(one ? '1' : '0', c.io.out);
    }
}

// How many cells take_cell finds in a whole run, when the threshold is below a cell's length:
// each leaves more than the threshold before it, and none is cut short by the floor at 0.
uint32_t cells_in(const record_state& r, uint32_t run) {
    return run > r.bit_threshold ? (run - r.bit_threshold - 1) / r.bit_length + 1 : 0;
}

// Shifts in `count` cells of one value at once, as shift_in one at a time.
void shift_in_many(byte_cells& b, uint32_t count, bool one) {
    if (count >= 8) {
        b.byte_value = one ? 0xFF : 0;
    } else if (count != 0) {
        const uint32_t ones = one ? (0xFFu << (8 - count)) & 0xFFu : 0;
        b.byte_value = static_cast<uint8_t>((b.byte_value >> count) | ones);
    }
}

// The steps below with no diagnostics to print: a run's cells counted at once.
bool counts_cells(const conversion& c, const record_state& r) {
    return !c.diagnostics && r.bit_threshold < r.bit_length;
}

// A space run: the start bit is counted but not shifted; every later cell shifts in a 0.
void space_step(conversion& c, const record_state& r, uint32_t run, byte_cells& b) {
    b.byte_sum += run;
    if (counts_cells(c, r)) {
        const uint32_t room = 10 - b.bit_count;
        const uint32_t cells = std::min(cells_in(r, run), room);
        shift_in_many(b, cells - (b.bit_count == 0 && cells > 0 ? 1 : 0), false);
        b.bit_count += cells;
        return;
    }
    print_run(c, run);
    uint32_t run_left = run;
    while (b.bit_count < 10 && run_left > r.bit_threshold) {
        if (b.bit_count != 0) {
            shift_in(c, b, false);
        }
        take_cell(r, run_left, b);
    }
}

// A mark run: cells before the stop bit shift in a 1. Once the tenth cell is taken the rest of
// the run is dropped; when the tenth cell was a space, the whole run is used up.
void mark_step(conversion& c, const record_state& r, uint32_t run, byte_cells& b) {
    b.byte_sum += run;
    if (counts_cells(c, r)) {
        if (b.bit_count >= 10) {
            return;  // the tenth cell was a space: the byte is complete, the run used up
        }
        const uint32_t cells = std::min(cells_in(r, run), 10 - b.bit_count);
        shift_in_many(b, std::min(cells, 9 - std::min(b.bit_count, 9u)), true);
        b.bit_count += cells;
        return;
    }
    print_run(c, run);
    uint32_t run_left = run;
    while (run_left > r.bit_threshold) {
        if (b.bit_count < 9) {
            shift_in(c, b, true);
        }
        take_cell(r, run_left, b);
        if (b.bit_count == 10) {
            break;
        }
    }
}

void store_byte(conversion& c, record_state& r, const byte_cells& b) {
    if (c.diagnostics) {
        std::fprintf(c.io.out, "\nByte %.2x sum %lu.\n", static_cast<unsigned>(b.byte_value),
                     static_cast<unsigned long>(b.byte_sum));
    }
    c.chunk.payload()[r.payload_len] = b.byte_value;
    ++r.payload_len;
    ++r.bytes_processed;
}

}  // namespace

void decode_record(conversion& c, record_state& r) {
    const sample_entry* tbl = c.table.sample_tbl.get();
    const uint32_t last = c.table.sample_tbl_ndx;
    r.ndx = 0;
    r.payload_len = 0;
    while (r.ndx < r.element_count) {
        byte_cells b;
        if (c.diagnostics) {
            std::fprintf(c.io.out, "Offset %lu ndx %lu ",
                         static_cast<unsigned long>(tbl[r.ndx].position),
                         static_cast<unsigned long>(r.ndx));
        }
        do {
            space_step(c, r, tbl[r.ndx].space, b);
            ++r.ndx;
            if (r.ndx > last) {
                // The table ends inside this byte: the missing cells are taken as mark.
                for (; b.bit_count < 10; ++b.bit_count) {
                    if (b.bit_count < 9) {
                        shift_in(c, b, true);
                    }
                }
                store_byte(c, r, b);
                return;
            }
            mark_step(c, r, tbl[r.ndx].mark, b);
        } while (b.bit_count < 10);
        store_byte(c, r, b);
    }
}

void list_record(conversion& c, const record_state& r, uint32_t prwt_ms) {
    const uint8_t* payload = c.chunk.payload();
    std::fprintf(c.hex_file, "%.5lu %lu", static_cast<unsigned long>(prwt_ms),
                 static_cast<unsigned long>(r.bytes_processed));
    // Each byte as " %.2x" would print it, a block of them to one write: a call a byte is most
    // of the listing's time.
    static constexpr char digits[] = "0123456789abcdef";
    char block[3 * 256];
    for (uint32_t i = 0; i < r.payload_len;) {
        size_t n = 0;
        for (; i < r.payload_len && n < sizeof block; ++i) {
            block[n++] = ' ';
            block[n++] = digits[payload[i] >> 4];
            block[n++] = digits[payload[i] & 15];
        }
        std::fwrite(block, 1, n, c.hex_file);
    }
    const uint32_t checksum = record_checksum(payload, r.payload_len);
    const bool good = payload[r.payload_len - 1] == checksum;
    std::fprintf(c.hex_file, " %.2lx %s\n", static_cast<unsigned long>(checksum),
                 good ? "ok" : "bad");
    if (c.diagnostics && !good) {
        std::fputs("\nBad checksum!\n", c.io.out);
    }
}
