// What a file on a tape is, from its content: a BASIC program saved with CSAVE (tokenized), a
// program saved with LIST (ATASCII text), a binary load file, a boot tape, or unknown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line: the kind and what the content tells of it.
std::string describe_file(const std::vector<uint8_t>& data);
