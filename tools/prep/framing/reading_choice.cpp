#include "reading_choice.h"

#include <algorithm>

namespace {

// How many bytes two readings differ in (a byte missing from the shorter counts).
size_t bytes_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t common = std::min(a.size(), b.size());
    size_t n = std::max(a.size(), b.size()) - common;
    for (size_t i = 0; i < common; ++i) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n;
}

std::string apart(const reading_outcome& r, const reading_outcome& kept) {
    return std::string(r.name) + " differed in " +
           std::to_string(bytes_apart(r.bytes, kept.bytes)) + " bytes";
}

}  // namespace

reading_verdict choose_reading(const std::vector<reading_outcome>& readings) {
    reading_verdict v;
    if (readings.empty()) {
        return v;
    }
    if (!readings[0].checksum_ok) {
        for (size_t i = 1; i < readings.size(); ++i) {
            const reading_outcome& r = readings[i];
            if (r.checksum_ok && (v.chosen == 0 || r.sureness > readings[v.chosen].sureness)) {
                v.chosen = i;
            }
        }
    }
    const reading_outcome& kept = readings[v.chosen];
    std::string others;
    for (size_t i = 0; i < readings.size(); ++i) {
        const reading_outcome& r = readings[i];
        const bool tell = i != v.chosen && (i == 0 || r.checksum_ok) && r.bytes != kept.bytes;
        if (tell) {
            others += (others.empty() ? "" : "; ") + apart(r, kept) +
                      (r.checksum_ok ? "" : " (checksum bad)");
        }
    }
    if (v.chosen != 0 || !others.empty()) {
        v.said = std::string("decided by ") + kept.name + (others.empty() ? "" : "; " + others);
    }
    return v;
}
