// Strict number parsing for the companion programs' options: the whole text is the number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole text must be a number; false otherwise.
bool parse_number(const std::string& text, double& value);
bool parse_count(const std::string& text, uint32_t& value);
// Numbers separated by commas ("0.03,8"): between `least` and `most` of them.
bool parse_numbers(const std::string& text, std::vector<double>& values, size_t least, size_t most);
