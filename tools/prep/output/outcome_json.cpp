/*
 * Writes the outcome by hand as one string of JSON, field after field in a fixed order. Readings
 * go through `number`, which keeps the output valid when one is not finite, and texts through
 * `script_json_string`. Records and stretches are matched by index to their gaps, which come in
 * lists of their own.
 */
#include "outcome_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html_text.h"

namespace {

// JSON has no NaN or infinity, so both become null: a reader must expect null for any reading,
// such as the SNR.
std::string number(const char* format, double x) {
    if (!std::isfinite(x)) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

}  // namespace

std::string outcome_json(const report_input& in) {
    const auto& records = *in.records;
    const auto good = static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [](const auto& r) { return r.checksum_ok; }));
    // An empty list is asked for first: with no records, 0 good of 0 would compare equal and read
    // as "ok".
    const char* verdict = records.empty() ? "no records" : good == records.size() ? "ok" : "bad";
    std::string j = "{\n  \"file\": " + script_json_string(in.file) +
                    ",\n  \"format\": " + script_json_string(in.format) +
                    ",\n  \"channel\": " + script_json_string(in.channel) +
                    ",\n  \"rate\": " + number("%.0f", in.rate) +
                    ",\n  \"seconds\": " + number("%.3f", in.seconds) +
                    ",\n  \"speed\": {\"measured\": " + (in.speed_measured ? "true" : "false") +
                    ", \"mean\": " + number("%.5f", in.speed.mean) +
                    ", \"low\": " + number("%.5f", in.speed.low) +
                    ", \"high\": " + number("%.5f", in.speed.high) +
                    "},\n  \"snr_db\": " + number("%.1f", in.snr_db) + ",\n  \"records\": [";
    for (size_t i = 0; i < records.size(); ++i) {
        const record_summary& r = records[i];
        // A record beyond the end of the gap list gets NaN, hence null: of three records with two
        // gaps, the third has "gap_ms": null.
        const double gap = i < in.record_gaps.size() ? in.record_gaps[i] : NAN;
        j += std::string(i ? "," : "") + "\n    {\"number\": " + std::to_string(i + 1) +
             ", \"start\": " + number("%.3f", r.start) + ", \"gap_ms\": " + number("%.0f", gap) +
             ", \"baud\": " + number("%.1f", r.baud) +
             ", \"length\": " + std::to_string(r.bytes.size()) +
             ", \"checksum\": " + (r.checksum_ok ? "\"ok\"" : "\"bad\"") +
             ", \"weakest\": " + number("%.3f", r.weakest) + "}";
    }
    j += records.empty() ? "],\n" : "\n  ],\n";
    j += "  \"stretches\": [";
    // The stretches may be a null pointer, written as an empty list; the records have no such
    // check and must be set.
    const size_t stretch_count = in.stretches ? in.stretches->size() : 0;
    for (size_t i = 0; i < stretch_count; ++i) {
        const fsk_stretch& s = (*in.stretches)[i];
        const double gap = i < in.stretch_gaps.size() ? in.stretch_gaps[i] : NAN;
        j += std::string(i ? "," : "") + "\n    {\"start\": " + number("%.3f", s.seconds_in) +
             ", \"gap_ms\": " + number("%.0f", gap) +
             ", \"seconds\": " + number("%.4f", s.tape_seconds()) +
             ", \"count\": " + std::to_string(s.runs.size()) + "}";
    }
    j += stretch_count == 0 ? "],\n" : "\n  ],\n";
    j += "  \"good\": " + std::to_string(good) +
         ",\n  \"bad\": " + std::to_string(records.size() - good) + ",\n  \"verdict\": \"" +
         verdict + "\"\n}\n";
    return j;
}
