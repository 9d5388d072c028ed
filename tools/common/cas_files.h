// The files in a cassette image: runs of standard 132-byte records up to an end record, as the
// computer's cassette handler reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"

enum class record_kind { full, partial, end, nonstandard };

struct record_info {
    record_kind kind = record_kind::nonstandard;
    bool checksum_ok = false;  // the last byte equals the sum of the others with end-around carry
};

record_info classify_record(const std::vector<uint8_t>& bytes);

struct tape_file {
    std::vector<uint8_t> data;
    std::vector<std::string> problems;  // one line each: bad records, a missing end record
};

// Cuts the image's "data" chunks into files. A file ends at its end record (or the image's
// end); a partial record gives the count of valid bytes in its last data byte.
std::vector<tape_file> files_in_image(const std::vector<cas_chunk>& chunks);
