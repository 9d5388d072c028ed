#include "driver/chunk_buffer.h"

#include <cstring>

void set_chunk_id(chunk_buffer& chunk, const char (&id)[5]) {
    std::memcpy(chunk.bytes, id, 4);
}

// Both 16-bit fields are stored low byte first whatever the host's byte order.
void set_chunk_length(chunk_buffer& chunk, uint32_t length) {
    chunk.bytes[4] = static_cast<uint8_t>(length & 0xFF);
    chunk.bytes[5] = static_cast<uint8_t>((length >> 8) & 0xFF);
}

void set_chunk_aux(chunk_buffer& chunk, uint32_t aux) {
    chunk.bytes[6] = static_cast<uint8_t>(aux & 0xFF);
    chunk.bytes[7] = static_cast<uint8_t>((aux >> 8) & 0xFF);
}

uint16_t chunk_length(const chunk_buffer& chunk) {
    return static_cast<uint16_t>(chunk.bytes[4] | (chunk.bytes[5] << 8));
}

void write_chunk(const chunk_buffer& chunk, FILE* cas_file) {
    std::fwrite(chunk.bytes, 1, chunk_buffer::header_size + chunk_length(chunk), cas_file);
}
