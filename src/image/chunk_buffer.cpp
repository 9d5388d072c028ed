/*
 * Lays out one chunk and writes it; the length given to set_chunk_header decides how much
 * write_chunk sends.
 */
#include "image/chunk_buffer.h"

void set_chunk_header(chunk_buffer& chunk, const char (&id)[5], uint32_t length, uint32_t aux) {
    put_chunk_header(chunk.bytes, id, length, aux);
    chunk.length = length;
}

void write_chunk(const chunk_buffer& chunk, FILE* cas_file) {
    std::fwrite(chunk.bytes, 1, chunk_header_size + chunk.length, cas_file);
}
