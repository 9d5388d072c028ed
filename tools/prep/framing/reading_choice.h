// Which of a record's readings to keep: the first reading when its checksum holds (a clean or
// ordinary tape comes through as it always has); else the surest of those whose checksum
// holds; else the first. The margins of different readings are not on one scale, so a first
// reading that holds is never overruled by another; the report says where they disagreed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct reading_outcome {
    const char* name;
    std::vector<uint8_t> bytes;
    bool checksum_ok;
    double sureness;  // the mean margin of its data bits
};

struct reading_verdict {
    size_t chosen = 0;
    // Which reading was kept and which disagreed with it, by how many bits; empty when the
    // first reading stands and every other agreed with it.
    std::string said;
};

reading_verdict choose_reading(const std::vector<reading_outcome>& readings);
