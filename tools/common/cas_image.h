// Reads a cassette image: a plain sequence of chunks, each an 8-byte header (id, 16-bit length,
// 16-bit aux, little-endian) and its payload, beginning with a "FUJI" chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct cas_chunk {
    uint32_t offset = 0;  // of its header in the file
    std::string id;
    uint16_t length = 0;
    uint16_t aux = 0;
    std::vector<uint8_t> payload;
};

// Splits the image into chunks. Returns an empty string, or what is wrong with the image.
std::string parse_cas(const std::vector<uint8_t>& bytes, std::vector<cas_chunk>& chunks);
