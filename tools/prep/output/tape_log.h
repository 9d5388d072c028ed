// Keeps what the framer found, for the summary and the report: every record, the stretches
// of the recording (neighbours of one kind joined) and the stretches of tones without a record.
#pragma once

#include <cstddef>
#include <vector>

#include "tape_events.h"

struct tape_log : tape_events {
    void tone(double) override {}
    void bits(const std::vector<uint8_t>&, double) override {}
    void other(size_t) override {}
    void record(const record_summary& r) override {
        records.push_back(r);
        good += r.checksum_ok ? 1 : 0;
    }
    void stretch(const fsk_stretch& s) override { stretches.push_back(s); }
    void segment(const tape_segment& s) override {
        if (!segments.empty() && segments.back().what == s.what && segments.back().end == s.start) {
            segments.back().end = s.end;
        } else {
            segments.push_back(s);
        }
    }

    std::vector<record_summary> records;
    std::vector<tape_segment> segments;
    std::vector<fsk_stretch> stretches;
    size_t good = 0;  // records with a good checksum
};
