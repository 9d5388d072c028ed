/*
 * Fills the header fields in place, id at byte 0, length at 4 and aux at 6, so that header and
 * payload go out in one write.
 */
#include "driver/chunk_buffer.h"

#include <cstring>

#include "image/chunks.h"

void set_chunk_id(chunk_buffer& chunk, const char (&id)[5]) {
    std::memcpy(chunk.bytes, id, 4);
}

void set_chunk_length(chunk_buffer& chunk, uint32_t length) {
    put_le16(chunk.bytes + 4, length);
}

void set_chunk_aux(chunk_buffer& chunk, uint32_t aux) {
    put_le16(chunk.bytes + 6, aux);
}

uint16_t chunk_length(const chunk_buffer& chunk) {
    return static_cast<uint16_t>(chunk.bytes[4] | (chunk.bytes[5] << 8));
}

void write_chunk(const chunk_buffer& chunk, FILE* cas_file) {
    // The length is read back from the header, so it must be set before this call.
    std::fwrite(chunk.bytes, 1, chunk_buffer::header_size + chunk_length(chunk), cas_file);
}
