/*
 * Each parser screens characters first, then needs errno still 0 and the conversion stopped at the
 * terminator.
 */
#include "options.h"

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
    // Written even when the text is refused, such as "1e999" for overflow.
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parse_count(const std::string& text, uint32_t& value) {
    // strtoull would take blanks and signs, and turn "-1" into a huge value.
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
