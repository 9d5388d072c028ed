#include "basic_listing.h"

#include <cstdio>

namespace {

constexpr uint8_t eol = 0x9B;
constexpr size_t header_size = 14;        // LOMEM, VNTP, VNTD, VVTP, STMTAB, STMCUR, STARP
constexpr uint16_t base = 0x0100;         // where a saved program's variable name table starts
constexpr uint16_t direct_line = 0x8000;  // the line typed without a number, after the program

// The statements, by token.
const char* const statements[] = {
    "REM",      "DATA",   "INPUT",  "COLOR",    "LIST",   "ENTER",    "LET",  "IF",
    "FOR",      "NEXT",   "GOTO",   "GO TO",    "GOSUB",  "TRAP",     "BYE",  "CONT",
    "COM",      "CLOSE",  "CLR",    "DEG",      "DIM",    "END",      "NEW",  "OPEN",
    "LOAD",     "SAVE",   "STATUS", "NOTE",     "POINT",  "XIO",      "ON",   "POKE",
    "PRINT",    "RAD",    "READ",   "RESTORE",  "RETURN", "RUN",      "STOP", "POP",
    "?",        "GET",    "PUT",    "GRAPHICS", "PLOT",   "POSITION", "DOS",  "DRAWTO",
    "SETCOLOR", "LOCATE", "SOUND",  "LPRINT",   "CSAVE",  "CLOAD",    "",     "ERROR-"};
constexpr uint8_t implied_let = 0x36;
constexpr uint8_t rem = 0x00, data = 0x01, error = 0x37;

// The operators and functions, by token from 0x10; the words among them stand between blanks.
const char* const operators[] = {
    "",     "",    ",",   "$",   ":",   ";",      "",      "GOTO",  "GOSUB", "TO",   "STEP", "THEN",
    "#",    "<=",  "<>",  ">=",  "<",   ">",      "=",     "^",     "*",     "+",    "-",    "/",
    "NOT",  "OR",  "AND", "(",   ")",   "=",      "=",     "<=",    "<>",    ">=",   "<",    ">",
    "=",    "+",   "-",   "(",   "(",   "(",      "(",     "(",     ",",     "STR$", "CHR$", "USR",
    "ASC",  "VAL", "LEN", "ADR", "ATN", "COS",    "PEEK",  "SIN",   "RND",   "FRE",  "EXP",  "LOG",
    "CLOG", "SQR", "SGN", "ABS", "INT", "PADDLE", "STICK", "PTRIG", "STRIG"};
constexpr uint8_t first_operator = 0x10, number = 0x0E, string = 0x0F;
constexpr uint8_t end_of_statement = 0x14, end_of_line = 0x16;
constexpr uint8_t first_function = 0x3D, last_operator = 0x54;
constexpr uint8_t array_parens_first = 0x37, array_parens_last = 0x3B;

uint16_t word(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

void put_atascii(std::string& out, uint8_t c) {
    const bool plain =
        (c >= 0x20 && c <= 0x5F && c != 0x5C) || (c >= 0x61 && c <= 0x7A) || c == 0x7C;
    if (plain) {
        out += static_cast<char>(c);
    } else {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
    }
}

// The six-byte BCD number as BASIC prints it: up to ten digits, plain from 0.01 to below 1E10,
// with an exponent outside that.
std::string decimal(const uint8_t* f) {
    if (f[1] == 0) {
        return "0";
    }
    std::string digits;
    for (int i = 1; i <= 5; ++i) {
        digits += static_cast<char>('0' + (f[i] >> 4));
        digits += static_cast<char>('0' + (f[i] & 0x0F));
    }
    const int power = 2 * ((f[0] & 0x7F) - 64);  // of the digit pair before the point
    int lead = power + 1;                        // the first digit's power of ten
    if (digits[0] == '0') {
        digits.erase(0, 1);
        lead = power;
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out = (f[0] & 0x80) ? "-" : "";
    if (lead >= 10 || lead < -2) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char e[8];
        std::snprintf(e, sizeof e, "E%c%02d", lead < 0 ? '-' : '+', lead < 0 ? -lead : lead);
        return out + e;
    }
    if (lead < 0) {
        return out + "0." + std::string(static_cast<size_t>(-lead - 1), '0') + digits;
    }
    const auto whole = static_cast<size_t>(lead + 1);
    if (digits.size() <= whole) {
        return out + digits + std::string(whole - digits.size(), '0');
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

bool tokenized(const std::vector<uint8_t>& d, std::string& text, std::string& why) {
    if (d.size() < header_size || word(d, 0) != 0 || word(d, 2) != base) {
        why = "it is not a BASIC program";
        return false;
    }
    const uint16_t vntd = word(d, 4), vvtp = word(d, 6), stmtab = word(d, 8), stmcur = word(d, 10),
                   starp = word(d, 12);
    if (!(base <= vntd && vntd <= vvtp && vvtp <= stmtab && stmtab <= stmcur && stmcur <= starp) ||
        header_size + (starp - base) > d.size()) {
        why = "its tables do not fit the file";
        return false;
    }
    const auto at = [&](uint16_t address) { return header_size + (address - base); };
    std::vector<std::string> names;
    std::string name;
    for (size_t i = at(base); i < at(vntd); ++i) {
        put_atascii(name, d[i] & 0x7F);
        if (d[i] & 0x80) {
            names.push_back(name);
            name.clear();
        }
    }
    size_t line = at(stmtab);
    const size_t end = at(stmcur);
    while (line + 3 <= end) {
        const uint16_t number_of_line = word(d, line);
        const size_t line_end = line + d[line + 2];
        if (number_of_line >= direct_line || d[line + 2] < 4 || line_end > end) {
            break;
        }
        text += std::to_string(number_of_line) + " ";
        size_t s = line + 3;
        while (s + 1 < line_end) {
            const size_t statement_end = line + d[s];
            const uint8_t token = d[s + 1];
            if (statement_end > line_end || statement_end <= s + 1 || token > error) {
                why = "line " + std::to_string(number_of_line) + " is damaged";
                return false;
            }
            if (token != implied_let) {
                text += statements[token];
                text += " ";
            }
            size_t i = s + 2;
            if (token == rem || token == data || token == error) {
                for (; i < statement_end && d[i] != eol; ++i) {
                    put_atascii(text, d[i]);
                }
                i = statement_end;  // the text's end of line is the statement's
            }
            bool after_array = false;
            while (i < statement_end) {
                const uint8_t t = d[i++];
                if (t >= 0x80) {
                    const size_t v = t - 0x80;
                    const std::string& n = v < names.size() ? names[v] : "?";
                    text += n;
                    after_array = !n.empty() && n.back() == '(';
                } else if (t == number && i + 6 <= statement_end) {
                    text += decimal(&d[i]);
                    i += 6;
                    after_array = false;
                } else if (t == string && i < statement_end) {
                    const size_t n = std::min<size_t>(d[i], statement_end - i - 1);
                    text += '"';
                    for (size_t k = 0; k < n; ++k) {
                        put_atascii(text, d[i + 1 + k]);
                    }
                    text += '"';
                    i += 1 + n;
                    after_array = false;
                } else if (t == end_of_statement) {
                    text += ":";
                } else if (t == end_of_line) {
                    break;
                } else if (t >= first_operator && t <= last_operator) {
                    const std::string op = operators[t - first_operator];
                    // An array's name holds its "(" already.
                    if (after_array && t >= array_parens_first && t <= array_parens_last) {
                        after_array = false;
                        continue;
                    }
                    const bool word =
                        !op.empty() && op[0] >= 'A' && op[0] <= 'Z' && t < first_function;
                    if (word && !text.empty() && text.back() != ' ') {
                        text += ' ';
                    }
                    text += word ? op + " " : op;
                    after_array = false;
                } else {
                    why = "line " + std::to_string(number_of_line) + " holds an unknown token";
                    return false;
                }
            }
            s = statement_end;
        }
        // A statement with nothing after its name leaves a blank at the line's end.
        if (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        text += "\n";
        line = line_end;
    }
    return true;
}

}  // namespace

bool basic_listing(const std::vector<uint8_t>& d, std::string& text, std::string& why) {
    text.clear();
    // A program saved with LIST: its lines are the text, 0x9B their ends.
    if (!d.empty() && d.back() == eol && d[0] >= '0' && d[0] <= '9') {
        for (const uint8_t c : d) {
            if (c == eol) {
                text += "\n";
            } else {
                put_atascii(text, c);
            }
        }
        return true;
    }
    return tokenized(d, text, why);
}
