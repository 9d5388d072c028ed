// The note a merge leaves beside its image (IMAGE.merge.txt): a line for each record it
// repaired, left ambiguous or left bad, which `list` shows beside the records. The note names
// the image's size and fingerprint, so a note left from another image is known and ignored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

std::string note_path(const std::string& image);

// FNV-1a over the image's bytes, taken piece by piece from `fingerprint_start`.
constexpr uint64_t fingerprint_start = 1469598103934665603ull;
uint64_t fingerprint(uint64_t from, const uint8_t* bytes, size_t size);

// The note's last line.
std::string note_heading(size_t image_size, uint64_t image_fingerprint);
// A record's line: its number (from 1) and its verdict's text.
std::string note_line(size_t record, const std::string& verdict);

struct merge_note {
    std::map<size_t, std::string> verdicts;  // record number -> "repaired (...)" ...
};

enum class note_state { none, read, stale };

// The note beside `image`, when there is one about these bytes.
note_state read_note(const std::string& image, const std::vector<uint8_t>& bytes, merge_note& note);
