// What the command line or the dialogue gives a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The image and the listing keep this much of a description.
constexpr size_t max_description = 80;

struct run_inputs {
    std::string wave_path;    // as typed: the file opened and the stem of the output names
    std::string wave_name;    // upper-cased, for messages
    std::string description;  // at most 80 characters, unchanged
    uint32_t non_switch_args = 0;
};

// Change only the letters a to z.
inline char upper_char(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}
std::string upper_case(const std::string& text);

// Opens a wave file for reading; a directory does not open.
FILE* open_wave_file(const std::string& path);
