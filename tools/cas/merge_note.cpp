/*
 * Formats a merge's note and reads it back. The note ends with a heading built from the image's
 * size and fingerprint; read_note builds the same heading from the bytes it is given and hands
 * verdicts over only when the two match.
 */
#include "merge_note.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "whole_file.h"

std::string note_path(const std::string& image) {
    return image + ".merge.txt";
}

uint64_t fingerprint(uint64_t from, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        from = (from ^ bytes[i]) * 1099511628211ull;
    }
    return from;
}

std::string note_heading(size_t image_size, uint64_t image_fingerprint) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "tolvane-cas merge note: image of %zu bytes, fingerprint %016" PRIx64 "\n",
                  image_size, image_fingerprint);
    return line;
}

std::string note_line(size_t record, const std::string& verdict) {
    return "record " + std::to_string(record) + ": " + verdict + "\n";
}

note_state read_note(const std::string& image, const std::vector<uint8_t>& bytes,
                     merge_note& note) {
    std::vector<uint8_t> text;
    if (!read_whole_file(note_path(image), text).empty()) {
        return note_state::none;
    }
    std::istringstream in(std::string(text.begin(), text.end()));
    const std::string heading =
        note_heading(bytes.size(), fingerprint(fingerprint_start, bytes.data(), bytes.size()));
    std::map<size_t, std::string> verdicts;
    std::string line;
    while (std::getline(in, line)) {
        // The heading counts only as the very last line. The verdicts reach the caller here and
        // nowhere else, so a stale note leaves `note` untouched.
        if (line + "\n" == heading && in.peek() == EOF) {
            note.verdicts = std::move(verdicts);
            return note_state::read;
        }
        size_t number = 0;
        int used = 0;
        // sscanf does not count %n in its result, so `used` still at 0 shows that the colon was
        // missing; for "record 7: bad" it is 10, where "bad" starts.
        if (std::sscanf(line.c_str(), "record %zu: %n", &number, &used) == 1 && used > 0) {
            verdicts[number] = line.substr(static_cast<size_t>(used));
        }
    }
    return note_state::stale;
}
