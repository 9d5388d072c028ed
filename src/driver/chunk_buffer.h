// The cassette image's chunks: an 8-byte header (id, 16-bit length, 16-bit aux, little-endian)
// and its payload, assembled in one buffer and written straight out of it.
#pragma once

#include <cstdint>
#include <cstdio>

struct chunk_buffer {
    static constexpr uint32_t header_size = 8;
    static constexpr uint32_t payload_size = 8192;
    uint8_t bytes[header_size + payload_size] = {};

    uint8_t* payload() { return bytes + header_size; }
    const uint8_t* payload() const { return bytes + header_size; }
};

void set_chunk_id(chunk_buffer& chunk, const char (&id)[5]);
void set_chunk_length(chunk_buffer& chunk, uint32_t length);
void set_chunk_aux(chunk_buffer& chunk, uint32_t aux);
uint16_t chunk_length(const chunk_buffer& chunk);

// Appends the chunk held in the buffer to the image: its header and `chunk_length` payload bytes.
void write_chunk(const chunk_buffer& chunk, FILE* cas_file);
