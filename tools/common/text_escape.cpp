/*
 * Works byte by byte, so one UTF-8 character beyond ASCII becomes several codes.
 */
#include "text_escape.h"

#include <cstdio>

std::string escaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b >= 0x7F) {
            // Four characters, such as \x1B, and the terminator.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", b);
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}
