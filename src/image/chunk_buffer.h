// One chunk of the cassette image being written, its header (laid out by put_chunk_header) and
// payload in one buffer and written straight out of it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/chunks.h"

struct chunk_buffer {
    static constexpr uint32_t payload_size = 8192;
    uint8_t bytes[chunk_header_size + payload_size] = {};
    uint32_t length = 0;  // of the payload, as the header gives it

    uint8_t* payload() { return bytes + chunk_header_size; }
    const uint8_t* payload() const { return bytes + chunk_header_size; }
};

void set_chunk_header(chunk_buffer& chunk, const char (&id)[5], uint32_t length, uint32_t aux);

// Appends the chunk held in the buffer to the image: its header and `length` payload bytes.
void write_chunk(const chunk_buffer& chunk, FILE* cas_file);
