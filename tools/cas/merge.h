// Several takes of one tape make one good image. The takes' records are aligned in tape order
// by their content (a take may miss a record, split one, or hold short records made of
// noise); for each record of the tape a copy with a good checksum is taken, and where no take
// has one, the copies are voted on bit by bit and the bits they disagree on searched for the
// combination whose checksum is right. Such a record is repaired, never passed off as read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chunks.h"

struct take_record {
    size_t take;   // which take, from 0
    size_t chunk;  // its chunk's index in that take
    uint16_t gap;  // ms
    std::vector<uint8_t> bytes;
    bool good;  // checksum right
};

// One record of the tape: the copies the takes hold of it, in take order.
using aligned_record = std::vector<take_record>;

// The records of all takes, aligned: each entry is one record of the tape.
std::vector<aligned_record> align_takes(const std::vector<std::vector<cas_chunk>>& takes);

struct merged_record {
    std::vector<uint8_t> bytes;
    uint16_t gap = 0;             // the median of the takes that hold it
    std::vector<size_t> good_in;  // the takes that held it good
    enum class verdict { ok, repaired, bad } how = verdict::bad;
    std::vector<std::string> chosen;     // repaired: "byte.bit=value" for each bit decided
    size_t first_take_chunk = SIZE_MAX;  // where the first take held it, if it did
};

// The bound on the combinations tried for one record.
constexpr size_t most_combinations = size_t{1} << 16;

merged_record merge_record(const aligned_record& copies);

// The merged image: the first take's other chunks (description, baud) where they stood, and
// one "data" chunk for each record of the tape.
std::vector<uint8_t> merged_image(const std::vector<cas_chunk>& first,
                                  const std::vector<merged_record>& records);
