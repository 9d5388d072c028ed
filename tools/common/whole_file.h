// Reading a whole small input file (an image, a data file) with a limit, so that a device or an
// endless stream given by mistake ends in a message instead of exhausting memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 90-minute tape at 600 baud holds about 400 KB; nothing real comes near this.
constexpr size_t max_input_size = size_t{16} << 20;

// Reads the file into `bytes`. Returns an empty string, or why it could not be read.
std::string read_whole_file(const std::string& path, std::vector<uint8_t>& bytes,
                            size_t limit = max_input_size);

// Writes `bytes` through the common output rules (a temporary file renamed into place, links
// followed, FIFOs and devices in place); false (errno set) on failure.
bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes);
