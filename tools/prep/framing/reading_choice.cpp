/*
 * Settles on one reading's index first, then compares the others' bytes with that reading's to
 * word the report.
 */
#include "reading_choice.h"

#include <algorithm>
#include <bit>

namespace {

// How many bits two readings differ in (each byte missing from the shorter counts as eight).
size_t bits_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t common = std::min(a.size(), b.size());
    // Sizes 3 and 5 start the count at 16.
    size_t n = 8 * (std::max(a.size(), b.size()) - common);
    for (size_t i = 0; i < common; ++i) {
        n += static_cast<size_t>(std::popcount(static_cast<uint8_t>(a[i] ^ b[i])));
    }
    return n;
}

}  // namespace

reading_verdict choose_reading(const std::vector<reading_outcome>& readings) {
    reading_verdict v;
    // With no readings, index 0 refers to nothing and the lookups below would run out of range.
    if (readings.empty()) {
        return v;
    }
    if (!readings[0].checksum_ok) {
        for (size_t i = 1; i < readings.size(); ++i) {
            const reading_outcome& r = readings[i];
            // Index 0 doubles as "none found yet", since the search starts at 1; on equal sureness
            // the earlier reading stays.
            if (r.checksum_ok && (v.chosen == 0 || r.sureness > readings[v.chosen].sureness)) {
                v.chosen = i;
            }
        }
    }
    const reading_outcome& kept = readings[v.chosen];
    std::string others;
    for (size_t i = 0; i < readings.size(); ++i) {
        const reading_outcome& r = readings[i];
        if (i != v.chosen && r.bytes != kept.bytes) {
            // Each entry brings its own leading separator, so the list can follow the kept name
            // directly.
            others += "; " + std::string(r.name) + " disagreed in " +
                      std::to_string(bits_apart(r.bytes, kept.bytes)) + " bits" +
                      (r.checksum_ok ? "" : " (checksum bad)");
        }
    }
    if (v.chosen != 0 || !others.empty()) {
        v.said = std::string("decided by ") + kept.name + others;
    }
    return v;
}
