// Writes the tape image itself from what the framer found: a "data" chunk for every record
// (good checksum or bad) with the gap before it, a "baud" chunk wherever a record's baud
// differs from the one in force, and "fsk " chunks for every stretch of tones that held no
// record. Tone, silence and noise between them become gap time only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tape_events.h"

class image_writer : public tape_events {
  public:
    // `description`: the "FUJI" chunk's text (its first 80 characters, as the converter keeps).
    image_writer(double input_rate, const std::string& description);

    void tone(double tape_seconds) override;
    void bits(const std::vector<uint8_t>&, double) override {}
    void other(size_t count) override;
    void record(const record_summary& r) override;
    void stretch(const fsk_stretch& s) override;

    // The image so far: every chunk of what has been found.
    const std::vector<uint8_t>& image() const { return bytes; }
    // The gap written before each record and each stretch, in ms.
    std::vector<uint16_t> record_gaps, stretch_gaps;

  private:
    uint16_t take_gap();

    double input_rate;
    std::vector<uint8_t> bytes;
    double gap = 0;  // seconds since the last record or stretch
    double baud = 600;
};

// A stretch's runs as "fsk " chunk payloads: 16-bit durations in 0.1 ms, each at most 65535
// (a longer run is split by an empty run of the other tone), each payload at most 65535
// bytes and holding an even count (every chunk begins with a space).
std::vector<std::vector<uint8_t>> fsk_payloads(const std::vector<double>& runs);
