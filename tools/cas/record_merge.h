// One record of the tape from the takes' copies of it. A copy with a good checksum is taken as
// it is (the checksum of a damaged copy comes out right only once in 256 times, and a bad copy
// is known to be wrong somewhere, so it cannot outvote it); good copies of one length that
// differ leave the record ambiguous. Where no copy is good, the copies of the most common
// length are voted on bit by bit and every combination of the bits they disagree on is tried,
// up to 16 such bits: only when exactly one combination has a right checksum is the record
// repaired with it. Two errors can cancel in the checksum, so when several combinations pass
// the record stays ambiguous, and when none passes, or the bits are too many to try them all,
// it stays bad.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alignment.h"
#include "take_image.h"

struct merged_record {
    enum class verdict { ok, repaired, ambiguous, bad } how = verdict::bad;
    std::vector<uint8_t> bytes;
    uint16_t gap = 0;                    // the median of the takes that hold it
    std::vector<size_t> good_in;         // the takes that held it good
    std::string detail;                  // repaired: the bits chosen; ambiguous, bad: why
    size_t first_take_chunk = SIZE_MAX;  // where the first take held it, if it did
};

// The most bits searched: every one of their 65536 combinations is tried.
constexpr size_t most_disputed_bits = 16;

merged_record merge_record(const std::vector<take_image>& takes, const alignment& columns,
                           size_t column);

// "repaired (bits 40.5=1 90.2=0)", "ambiguous (...)", "bad (...)" or "ok".
std::string verdict_text(const merged_record& m);
