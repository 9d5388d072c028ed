// Cassette images built by the tests, chunk by chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chunks.h"

// One chunk as the image unit writes it.
inline std::string chunk_bytes(const std::string& id, const std::vector<uint8_t>& payload,
                               uint16_t aux) {
    std::vector<uint8_t> c;
    append_chunk(c, id, payload, aux);
    return {c.begin(), c.end()};
}

// The "FUJI" chunk with the description and a "baud" chunk of 600.
inline std::string image_header(const std::string& description = "") {
    return chunk_bytes("FUJI", {description.begin(), description.end()}, 0) +
           chunk_bytes("baud", {}, 600);
}

// The header and a "data" chunk for each record, each after a gap of `gap_ms`.
inline std::string image_of(const std::vector<std::vector<uint8_t>>& records,
                            const std::string& description = "", uint16_t gap_ms = 3000) {
    std::string image = image_header(description);
    for (const auto& r : records) {
        image += chunk_bytes("data", r, gap_ms);
    }
    return image;
}
