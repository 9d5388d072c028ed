// An Atari BASIC program as its LIST text: a program saved with CSAVE (tokenized: the seven
// pointers, the variable name and value tables, the statements) or with LIST (ATASCII text).
// The text is what LIST prints: each statement's name with a blank after it (also at the end
// of a line), the word operators (NOT, AND, OR, TO, STEP, THEN, GOTO, GOSUB) between blanks
// whatever stands next to them. Lines end in a line feed, and ATASCII characters without an
// ASCII form (graphics, inverse video, controls, the backslash itself) are shown as \xNN;
// or, raw, the bytes as they are with 0x9B ending each line, as LIST "C:" writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct listing_options {
    bool atascii = false;  // raw ATASCII, 0x9B line ends
};

struct program_listing {
    std::string text;
    std::vector<std::string> damage;  // where the program is damaged, one line each
};

// The lines that can be listed, and where the rest is damaged. False, with `why`, when the
// data is not a BASIC program at all.
bool basic_listing(const std::vector<uint8_t>& data, const listing_options& options,
                   program_listing& out, std::string& why);
