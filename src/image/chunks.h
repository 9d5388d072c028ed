// Reads a cassette image: a plain sequence of chunks, each an 8-byte header (id, 16-bit length,
// 16-bit aux, little-endian) and its payload, beginning with a "FUJI" chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/little_endian.h"

struct cas_chunk {
    uint32_t offset = 0;  // of its header in the file
    std::string id;
    uint16_t length = 0;
    uint16_t aux = 0;
    std::vector<uint8_t> payload;
};

constexpr size_t chunk_header_size = 8;

// Raw tape signal: the durations of alternating space and mark signals, 0.1 ms each, 16 bits
// little-endian, beginning with a space; aux is the gap before it in ms, as for "data".
constexpr char fsk_chunk_id[] = "fsk ";

// Where a chunk stands in an image, for readers that keep the image whole rather than copy
// every payload: its payload is the `length` bytes after the header at `offset`.
struct chunk_span {
    uint32_t offset = 0;
    uint16_t length = 0;
    uint16_t aux = 0;
    char id[4] = {};
    bool is(const char* name) const { return std::string(id, 4) == name; }
};

// The chunks of an image, every length checked before it is trusted. Returns an empty string,
// or what is wrong with the image.
std::string index_cas(const std::vector<uint8_t>& bytes, std::vector<chunk_span>& spans);

// Splits the image into chunks, every length checked before it is trusted. Returns an empty
// string, or what is wrong with the image.
std::string parse_cas(const std::vector<uint8_t>& bytes, std::vector<cas_chunk>& chunks);

// The 8-byte header: the id's four characters, the payload's length and `aux`, 16 bits each,
// low byte first whatever the host's byte order.
void put_chunk_header(uint8_t* header, const char* id, uint32_t length, uint32_t aux);

// Appends a whole chunk to an image.
void append_chunk(std::vector<uint8_t>& image, const std::string& id,
                  const std::vector<uint8_t>& payload, uint16_t aux);
