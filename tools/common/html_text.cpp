/*
 * Escapes text byte by byte for three places in a page: HTML text, link targets and script
 * strings. Each function makes a single pass, so the "&" of an entity it has just written is not
 * escaped again.
 */
#include "html_text.h"

#include <cstdio>

namespace {

std::string hex_code(const char* format, unsigned char byte) {
    char code[8];
    std::snprintf(code, sizeof code, format, byte);
    return code;
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string url_encode_path(std::string_view path) {
    std::string out;
    for (const char c : path) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and print as
        // more than two hex digits. "a b#1" becomes "a%20b%231".
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        out += plain ? std::string(1, c) : hex_code("%%%02X", b);
    }
    return out;
}

std::string script_json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || c == '<' || c == '>' || c == '&' || b == 0x7F) {
            out += hex_code("\\u%04x", b);
        } else {
            out += c;
        }
    }
    return out + "\"";
}
