#include "file_kinds.h"

#include <cstdio>

#include "files/little_endian.h"

namespace {

constexpr uint8_t atascii_eol = 0x9B;
constexpr size_t basic_header = 14;  // seven 16-bit pointers
// The saved program's pointers are offsets from where the variable name table starts.
constexpr uint16_t basic_base = 0x0100;

uint16_t word(const std::vector<uint8_t>& d, size_t at) {
    return read_le16(&d[at]);
}

std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", v);
    return text;
}

// FF FF, then segments: start, end, the bytes; FF FF may stand again before any segment.
std::string binary_load(const std::vector<uint8_t>& d) {
    if (d.size() < 6 || d[0] != 0xFF || d[1] != 0xFF) {
        return "";
    }
    size_t at = 2;
    std::string segments, run, init;
    size_t count = 0;
    while (at + 4 <= d.size()) {
        if (word(d, at) == 0xFFFF) {
            at += 2;
            continue;
        }
        const uint16_t start = word(d, at), end = word(d, at + 2);
        if (end < start || at + 4 + (end - start + 1u) > d.size()) {
            return "";
        }
        const size_t body = at + 4;
        if (start <= 0x02E0 && end >= 0x02E1) {
            run = hex4(word(d, body + (0x02E0 - start)));
        }
        if (start <= 0x02E2 && end >= 0x02E3) {
            init = hex4(word(d, body + (0x02E2 - start)));
        }
        if (count < 8) {
            segments += (count ? ", " : "") + hex4(start) + "-" + hex4(end);
        }
        ++count;
        at = body + (end - start + 1u);
    }
    if (at != d.size() || count == 0) {
        return "";
    }
    return "binary load file: " + std::to_string(count) + " segment" + (count == 1 ? "" : "s") +
           " (" + segments + (count > 8 ? ", ..." : "") + ")" +
           (run.empty() ? "" : ", run " + run) + (init.empty() ? "" : ", init " + init);
}

// The boot record's header: flags, the count of records, the load and the init address.
std::string boot_tape(const std::vector<uint8_t>& d) {
    if (d.size() < 128 || d[1] == 0) {
        return "";
    }
    const size_t records = (d.size() + 127) / 128;
    if (d[1] != records) {
        return "";
    }
    return "boot tape: " + std::to_string(d[1]) + " records, load " + hex4(word(d, 2)) + ", init " +
           hex4(word(d, 4));
}

// LOMEM 0, VNTP at the base; the table pointers in order and within the file.
std::string csaved_basic(const std::vector<uint8_t>& d) {
    if (d.size() < basic_header || word(d, 0) != 0 || word(d, 2) != basic_base) {
        return "";
    }
    const uint16_t vntd = word(d, 4), vvtp = word(d, 6), stmtab = word(d, 8), stmcur = word(d, 10),
                   starp = word(d, 12);
    const size_t end = basic_header + static_cast<size_t>(starp - basic_base);
    if (!(basic_base <= vntd && vntd <= vvtp && vvtp <= stmtab && stmtab <= stmcur &&
          stmcur <= starp) ||
        end > d.size()) {
        return "";
    }
    const size_t variables = (stmtab - vvtp) / 8;
    return "BASIC program saved with CSAVE (tokenized): " + std::to_string(variables) +
           " variable" + (variables == 1 ? "" : "s") + ", " + std::to_string(stmcur - stmtab) +
           " bytes of statements";
}

// Lines of ATASCII text, each ending in 0x9B, beginning with a line number.
std::string listed_basic(const std::vector<uint8_t>& d) {
    if (d.empty() || d.back() != atascii_eol || d[0] < '0' || d[0] > '9') {
        return "";
    }
    size_t lines = 0;
    for (const uint8_t b : d) {
        if (b == atascii_eol) {
            ++lines;
        } else if ((b & 0x7F) < 0x20 && b != 0x1B) {
            return "";
        }
    }
    return "BASIC program saved with LIST (text): " + std::to_string(lines) + " line" +
           (lines == 1 ? "" : "s");
}

}  // namespace

std::string describe_file(const std::vector<uint8_t>& data) {
    for (const auto& kind : {binary_load, csaved_basic, listed_basic, boot_tape}) {
        const std::string text = kind(data);
        if (!text.empty()) {
            return text;
        }
    }
    return "unknown";
}
