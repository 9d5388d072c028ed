// Number parsing for the companion programs' options.
#pragma once

#include <cstdint>
#include <string>

// The whole text must be a number; false otherwise.
bool parse_number(const std::string& text, double& value);
bool parse_count(const std::string& text, uint32_t& value);
