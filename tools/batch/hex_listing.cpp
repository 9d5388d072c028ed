/*
 * Writes a tape image's chunks as text in their own order: a "FUJI" chunk's payload as a line, and
 * each "data" chunk with bytes as a record line. Other chunks leave no trace.
 */
#include "hex_listing.h"

#include <cstdio>

#include "image/checksum.h"

std::string hex_listing(const std::vector<cas_chunk>& chunks) {
    std::string text;
    for (const cas_chunk& c : chunks) {
        if (c.id == "FUJI") {
            text += std::string(c.payload.begin(), c.payload.end()) + "\n";
        }
        // An empty record must be passed over, since payload.back() below needs at least one byte.
        if (c.id != "data" || c.payload.empty()) {
            continue;
        }
        char field[48];
        // A gap of 250 before 132 bytes begins the line "00250 132".
        std::snprintf(field, sizeof field, "%.5u %zu", static_cast<unsigned>(c.aux),
                      c.payload.size());
        text += field;
        for (const uint8_t b : c.payload) {
            std::snprintf(field, sizeof field, " %.2x", static_cast<unsigned>(b));
            text += field;
        }
        // The record's last byte is the checksum it carries; "ok" means that the computed one
        // equals it.
        const uint32_t sum =
            record_checksum(c.payload.data(), static_cast<uint32_t>(c.payload.size()));
        std::snprintf(field, sizeof field, " %.2x %s\n", static_cast<unsigned>(sum),
                      sum == c.payload.back() ? "ok" : "bad");
        text += field;
    }
    return text;
}
