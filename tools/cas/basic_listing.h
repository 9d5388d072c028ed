// An Atari BASIC program as its LIST text: a program saved with CSAVE (tokenized: the seven
// pointers, the variable name and value tables, the statements) or with LIST (ATASCII text).
// Lines end in a line feed. ATASCII characters without an ASCII form (graphics, inverse
// video, controls, and the backslash itself) are shown as \xNN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False, with `why`, when the data is not a BASIC program.
bool basic_listing(const std::vector<uint8_t>& data, std::string& text, std::string& why);
