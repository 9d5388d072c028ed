#include "image_writer.h"

#include <algorithm>
#include <cmath>

#include "files/little_endian.h"
#include "image/chunks.h"
#include "tape_signal.h"

namespace {

constexpr size_t description_limit = 80;
// A record whose baud lies this close to the one in force is read at it.
constexpr double baud_tolerance = 0.03;
constexpr uint32_t unit_max = 65535;
// Durations in one chunk: the most whole pairs that fit 65535 bytes.
constexpr size_t durations_per_chunk = 32766;

}  // namespace

image_writer::image_writer(double rate, const std::string& description) : input_rate(rate) {
    const std::string text = description.substr(0, description_limit);
    append_chunk(bytes, "FUJI", std::vector<uint8_t>(text.begin(), text.end()), 0);
    append_chunk(bytes, "baud", {}, static_cast<uint16_t>(tape_signal::nominal_baud));
}

uint16_t image_writer::take_gap() {
    // As the converter measures it: whole milliseconds, the longest gap as 65535.
    const double ms = std::floor(gap * 1000);
    gap = 0;
    return static_cast<uint16_t>(std::clamp(ms, 0.0, 65535.0));
}

void image_writer::tone(double tape_seconds) {
    gap += std::max(0.0, tape_seconds);
}

void image_writer::other(size_t count) {
    gap += static_cast<double>(count) / input_rate;
}

void image_writer::record(const record_summary& r) {
    if (std::fabs(r.baud - baud) > baud_tolerance * baud) {
        baud = std::round(r.baud);
        append_chunk(bytes, "baud", {}, static_cast<uint16_t>(baud));
    }
    record_gaps.push_back(take_gap());
    append_chunk(bytes, "data", r.bytes, record_gaps.back());
}

void image_writer::stretch(const fsk_stretch& s) {
    uint16_t aux = take_gap();
    stretch_gaps.push_back(aux);
    for (const std::vector<uint8_t>& payload : fsk_payloads(s.runs)) {
        append_chunk(bytes, "fsk ", payload, aux);
        aux = 0;
    }
}

std::vector<std::vector<uint8_t>> fsk_payloads(const std::vector<double>& runs) {
    // Each run ends where the time so far, rounded, ends: rounding never adds up.
    std::vector<uint32_t> units;
    double total = 0;
    uint64_t done = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        total += std::max(0.0, runs[i]) * 10000;
        const auto end = static_cast<uint64_t>(std::llround(total));
        uint64_t left = end > done ? end - done : 0;
        done += left;
        while (left > unit_max) {
            units.push_back(unit_max);
            units.push_back(0);
            left -= unit_max;
        }
        units.push_back(static_cast<uint32_t>(left));
    }
    std::vector<std::vector<uint8_t>> payloads;
    for (size_t at = 0; at < units.size(); at += durations_per_chunk) {
        std::vector<uint8_t> p;
        for (size_t k = at; k < std::min(units.size(), at + durations_per_chunk); ++k) {
            uint8_t two[2];
            put_le16(two, units[k]);
            p.insert(p.end(), two, two + 2);
        }
        payloads.push_back(std::move(p));
    }
    return payloads;
}
