// One take of a tape for the merge, read whole and indexed, its records pointing into its bytes
// (no copy of any payload, so that the biggest images fit in little memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chunks.h"

struct take_record {
    uint32_t offset = 0;  // of its payload in the take's bytes
    uint16_t size = 0;
    uint16_t gap = 0;  // ms
    uint32_t chunk = 0;
    bool good = false;  // checksum right
};

struct take_image {
    std::string name;  // for messages
    std::vector<uint8_t> bytes;
    std::vector<chunk_span> chunks;
    std::vector<take_record> records;  // its "data" chunks in order
    const uint8_t* data(const take_record& r) const { return bytes.data() + r.offset; }
};

// Indexes `take.bytes`. Returns an empty string, or what is wrong with the image.
std::string index_take(take_image& take);

// Reads the image at `path` and indexes it; an empty string, or the message to fail with.
std::string load_take(const std::string& path, take_image& take);

bool checksum_right(const uint8_t* bytes, size_t size);
