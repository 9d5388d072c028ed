// The files in a cassette image: runs of standard 132-byte records up to an end record, as the
// computer's cassette handler reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chunks.h"
#include "image/record_layout.h"

struct tape_file {
    std::vector<uint8_t> data;
    std::vector<std::string> problems;  // one line each: bad records, a missing end record
};

// Cuts the image's "data" chunks into files. A file ends at its end record (or the image's
// end); a partial record gives the count of valid bytes in its last data byte.
std::vector<tape_file> files_in_image(const std::vector<cas_chunk>& chunks);
