/*
 * Parses numbers strictly: the whole text must be one number, with no blanks or leftovers.
 * parse_numbers applies parse_number to each part between commas.
 */
#include "numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool parse_number(const std::string& text, double& value) {
    // strtod would skip leading blanks and read "0x1p3" or "infinity": a number is digits.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // Refuses "1e999" as out of range and "1-2" for what is left after the 1.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parse_count(const std::string& text, uint32_t& value) {
    // strtoull would accept "-1" and wrap it to a huge value, so the first character must be a
    // digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool parse_numbers(const std::string& text, std::vector<double>& values, size_t least,
                   size_t most) {
    values.clear();
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        double v = 0;
        // After the last comma the length is huge and substr stops at the end of the text. An
        // empty part, as in "1,,2", fails.
        if (!parse_number(text.substr(at, comma - at), v)) {
            return false;
        }
        values.push_back(v);
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    return values.size() >= least && values.size() <= most;
}
