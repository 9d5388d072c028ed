/*
 * Turns the bytes of one tape file into BASIC source text. basic_listing tells a text program from
 * a tokenized one by its first and last bytes: the first kind is converted character by character,
 * the second goes to tokenized, which checks the header's pointers, collects the variable names
 * and walks the lines by their length bytes. For each line list_line turns the tokens into text,
 * and a line it refuses becomes a damage entry while the walk goes on. The pointer checks must
 * come first, because the later reads rely on them for their bounds.
 */
#include "basic_listing.h"

#include <cstdio>

#include "files/little_endian.h"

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
// error is also the last index of the statements table, so list_line's test against it keeps the
// lookup inside the table.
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
// last_operator less first_operator is 0x44, or 68, the last index of the operators table; a
// longer table needs a new bound here.
constexpr uint8_t first_function = 0x3D, last_operator = 0x54;
constexpr uint8_t array_parens_first = 0x37, array_parens_last = 0x3B;

uint16_t word(const std::vector<uint8_t>& d, size_t at) {
    return read_le16(&d[at]);
}

void put_atascii(std::string& out, uint8_t c, bool raw) {
    // The backslash is left out so that a \x in the listing can only be an escape: 0x41 gives A,
    // 0x5C gives \x5C and 0xC1 gives \xC1.
    const bool plain =
        (c >= 0x20 && c <= 0x5F && c != 0x5C) || (c >= 0x61 && c <= 0x7A) || c == 0x7C;
    if (plain || raw) {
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
    // A zero first digit pair means the value zero. Past this test a leading 0 digit has a nonzero
    // one after it, so dropping one digit below is enough.
    if (f[1] == 0) {
        return "0";
    }
    std::string digits;
    for (int i = 1; i <= 5; ++i) {
        digits += static_cast<char>('0' + (f[i] >> 4));
        digits += static_cast<char>('0' + (f[i] & 0x0F));
    }
    // The low seven bits are a power of 100 with 64 added. The bytes 41 12 34 50 00 00 give power
    // 2, lead 3 and, once the end zeros are gone, the digits 12345; four of them stand before the
    // point, hence 1234.5.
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
    // A lead of -1 needs no zero after the point and -2 needs one: 3F 50 gives 0.5 and 3F 01 gives
    // 0.01.
    if (lead < 0) {
        return out + "0." + std::string(static_cast<size_t>(-lead - 1), '0') + digits;
    }
    const auto whole = static_cast<size_t>(lead + 1);
    // The zeros stripped from the end are put back where they belong to the whole part: 41 01
    // leaves the digit 1 with lead 2, which prints as 100.
    if (digits.size() <= whole) {
        return out + digits + std::string(whole - digits.size(), '0');
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string hex2(uint8_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", v);
    return text;
}

// One line's statements as LIST prints them, or false with what is wrong in `why`.
bool list_line(const std::vector<uint8_t>& d, size_t line, size_t line_end,
               const std::vector<std::string>& names, bool raw, std::string& text,
               std::string& why) {
    const auto put = [&](uint8_t c) { put_atascii(text, c, raw); };
    // The line's header is its number in two bytes and its length in one. Each statement then
    // starts with the offset of its end, counted from the start of the line, and its token.
    size_t s = line + 3;
    while (s + 1 < line_end) {
        const size_t statement_end = line + d[s];
        const uint8_t token = d[s + 1];
        // The end must lie beyond the token, or s would not move forward and the loop could run
        // forever; it must not pass the line, which bounds every read below.
        if (statement_end > line_end || statement_end <= s + 1) {
            why = "a statement's length runs outside the line";
            return false;
        }
        if (token > error) {
            why = "an unknown statement token " + hex2(token);
            return false;
        }
        // The name with its blank, also when nothing follows it.
        if (token != implied_let) {
            text += statements[token];
            text += " ";
        }
        size_t i = s + 2;
        // These statements hold plain characters instead of tokens, so their bytes must not reach
        // the token loop, where a letter would be taken for an operator.
        if (token == rem || token == data || token == error) {
            for (; i < statement_end && d[i] != eol; ++i) {
                put(d[i]);
            }
            i = statement_end;  // the text's end of line is the statement's
        }
        // Set while the last thing written was a name ending in "(", so that the array parenthesis
        // token after it is not printed a second time.
        bool after_array = false;
        while (i < statement_end) {
            const uint8_t t = d[i++];
            if (t >= 0x80) {
                const size_t v = t - 0x80;
                if (v >= names.size()) {
                    why = "variable " + std::to_string(v) + " is not in the name table";
                    return false;
                }
                text += names[v];
                after_array = !names[v].empty() && names[v].back() == '(';
            } else if (t == number && i + 6 <= statement_end) {
                text += decimal(&d[i]);
                i += 6;
                after_array = false;
            } else if (t == string && i < statement_end) {
                // The stored length is cut to what the statement still holds, so a damaged length
                // cannot read past it. The branch's test of i keeps the subtraction from going
                // below zero.
                const size_t n = std::min<size_t>(d[i], statement_end - i - 1);
                text += '"';
                for (size_t k = 0; k < n; ++k) {
                    put(d[i + 1 + k]);
                }
                text += '"';
                i += 1 + n;
                after_array = false;
            } else if (t == end_of_statement) {
                text += ":";
            } else if (t == end_of_line) {
                break;
            } else if (t >= first_operator && t <= last_operator &&
                       operators[t - first_operator][0] != '\0') {
                const std::string op = operators[t - first_operator];
                // An array's name holds its "(" already.
                if (after_array && t >= array_parens_first && t <= array_parens_last) {
                    after_array = false;
                    continue;
                }
                // The words among the operators stand between blanks, whatever is next to them.
                const bool word = op[0] >= 'A' && op[0] <= 'Z' && t < first_function;
                // TO, THEN or AND get their blanks here, while functions such as STR$ do not: the
                // tokens of a loop come out as FOR I=1 TO 5.
                text += word ? " " + op + " " : op;
                after_array = false;
            } else {
                why = "an unknown token " + hex2(t);
                return false;
            }
        }
        s = statement_end;
    }
    return true;
}

bool tokenized(const std::vector<uint8_t>& d, bool raw, program_listing& out, std::string& why) {
    // The size is tested first, since the word reads need the whole header.
    if (d.size() < header_size || word(d, 0) != 0 || word(d, 2) != base) {
        why = "it is not a BASIC program";
        return false;
    }
    const uint16_t vntd = word(d, 4), vvtp = word(d, 6), stmtab = word(d, 8), stmcur = word(d, 10),
                   starp = word(d, 12);
    // With the pointers in rising order from base, and the last one inside the data, each address
    // between them maps to a byte that exists. The order also keeps starp - base from being
    // negative.
    if (!(base <= vntd && vntd <= vvtp && vvtp <= stmtab && stmtab <= stmcur && stmcur <= starp) ||
        header_size + (starp - base) > d.size()) {
        why = "its tables do not fit the file";
        return false;
    }
    // The header is not counted in the stored addresses: 0x0100 is byte 14 of the file and 0x0120
    // is byte 46.
    const auto at = [&](uint16_t address) { return header_size + (address - base); };
    std::vector<std::string> names;
    std::string name;
    for (size_t i = at(base); i < at(vntd); ++i) {
        put_atascii(name, d[i] & 0x7F, raw);
        // The high bit marks a name's last character. The order of the names matters, as variable
        // token 0x80 stands for the first, 0x81 for the second.
        if (d[i] & 0x80) {
            names.push_back(name);
            name.clear();
        }
    }
    size_t line = at(stmtab);
    const size_t end = at(stmcur);
    std::string after = "before the first line";
    while (line < end) {
        const std::string where = " (byte " + std::to_string(line) + " of the program)";
        if (line + 3 > end) {
            out.damage.push_back("the statements end inside a line's header" + where);
            break;
        }
        const uint16_t number_of_line = word(d, line);
        const size_t line_end = line + d[line + 2];
        // Without a believable length the next line cannot be found, so the walk stops here. A
        // length under 4 would leave no room for a statement after the header, and 0 would never
        // advance.
        if (number_of_line >= direct_line || d[line + 2] < 4 || line_end > end) {
            out.damage.push_back("the line " + after + where + " has the number " +
                                 std::to_string(number_of_line) + " and a length of " +
                                 std::to_string(d[line + 2]) + "; the rest is not listed");
            break;
        }
        std::string text = std::to_string(number_of_line) + " ", problem;
        if (list_line(d, line, line_end, names, raw, text, problem)) {
            out.text += text;
            out.text += raw ? static_cast<char>(eol) : '\n';
        } else {
            // The length was sound, so only this line is lost and the walk goes on at line_end.
            // The half-made text is dropped with it.
            out.damage.push_back("line " + std::to_string(number_of_line) + where +
                                 " is damaged (" + problem + "); left out");
        }
        after = "after line " + std::to_string(number_of_line);
        line = line_end;
    }
    return true;
}

}  // namespace

bool basic_listing(const std::vector<uint8_t>& d, const listing_options& options,
                   program_listing& out, std::string& why) {
    // basic_command passes the same listing for one tape file after another, so text and damage
    // from an earlier try must not remain.
    out = {};
    // A program saved with LIST: its lines are the text, 0x9B their ends.
    if (!d.empty() && d.back() == eol && d[0] >= '0' && d[0] <= '9') {
        if (options.atascii) {
            out.text.assign(d.begin(), d.end());
            return true;
        }
        for (const uint8_t c : d) {
            if (c == eol) {
                out.text += "\n";
            } else {
                put_atascii(out.text, c, false);
            }
        }
        return true;
    }
    return tokenized(d, options.atascii, out, why);
}
