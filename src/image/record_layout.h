// The records the computer's cassette handler writes: two sync bytes (0x55 0x55), a control
// byte, 128 data bytes and the checksum, 132 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cas_record {

constexpr uint8_t sync = 0x55;
constexpr uint8_t full = 0xFC;     // 128 data bytes
constexpr uint8_t partial = 0xFA;  // the last of a file: its count of data bytes in its last one
constexpr uint8_t end = 0xFE;      // ends the file, no data
constexpr size_t size = 132;
constexpr size_t data_size = 128;
constexpr size_t data_offset = 3;

}  // namespace cas_record

enum class record_kind { full, partial, end, nonstandard };

struct record_info {
    record_kind kind = record_kind::nonstandard;
    bool checksum_ok = false;  // the last byte equals the sum of the others with end-around carry
};

record_info classify_record(const std::vector<uint8_t>& bytes);

// A standard record of `control` with `count` data bytes (a partial one notes its count).
std::vector<uint8_t> make_record(uint8_t control, const uint8_t* data, size_t count);

// The records of a data file: full ones, a partial one for the rest, and the end record.
std::vector<std::vector<uint8_t>> cassette_records(const std::vector<uint8_t>& data);
