// Cuts the demodulated signal into what the tape holds: stretches of mark tone (leaders and
// gaps), records, and anything else (noise, silence, signals that are not the tape's FSK).
// A record is found by its sync field: after mark tone, the 20 alternating bits of 0x55 0x55
// give the record's own bit clock (its baud within 70 to 120 % of 600, at whatever speed),
// which a timing loop on the changes of tone then holds through the record, helped by the
// speed tracker. Each bit is decided over exactly its cell, by the energy of the two tones.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tone_view.h"
#include "tone_phase.h"
#include "tone_plan.h"

// What the framer hands on, in the order of the tape.
struct tape_events {
    virtual ~tape_events() = default;
    // Mark tone lasting `tape_seconds` of tape time.
    virtual void tone(double tape_seconds) = 0;
    // A record's bits (1 mark, 0 space), start and stop bits included, at `baud` on the tape.
    virtual void bits(const std::vector<uint8_t>& bits, double baud) = 0;
    // A stretch of `count` samples of the recording that is not the tape's signal.
    virtual void other(size_t count) = 0;
};

// A close view of a record around its weakest bit: the signal as the demodulator saw it, the
// cells it cut and what it decided in each.
struct close_view {
    uint64_t first = 0;           // sample number of samples[0]
    std::vector<float> samples;   // band-filtered
    std::vector<uint64_t> cells;  // cell starts within the view
    std::vector<uint8_t> bits;    // the bit decided in each of those cells
    std::vector<float> margins;   // and by how much, 0 to 1
    uint64_t weakest = 0;         // start of the weakest cell
};

struct record_summary {
    double start = 0;  // seconds into the recording
    double end = 0;
    double gap = 0;   // tape seconds of tone before it
    double baud = 0;  // on the tape
    std::vector<uint8_t> bytes;
    bool checksum_ok = false;
    double weakest = 1;  // the smallest decision margin of its bits, 0 to 1
    double signal = 0;   // tone and noise energy over its cells, for the SNR
    double noise = 0;
    close_view view;
};

// What the recording holds where, for the report.
struct tape_segment {
    enum class kind { tone, record, other } what;
    uint64_t start, end;  // samples
};

struct framer {
    framer(const tone_plan& plan, tape_events& out);

    // Takes what the demodulator holds as far as the look-ahead allows; `final` at the end of
    // the recording takes the rest.
    void advance(const tone_view& d, bool final);

    std::vector<record_summary> records;
    std::vector<tape_segment> segments;
    // Whether each record keeps a close view (for the report).
    bool keep_views = false;
    // How many samples the framer stays behind the newest.
    uint64_t lookahead;

  private:
    enum class mode { search, tone, record };
    void flush_other(uint64_t end);
    double end_tone(const tone_view& d, uint64_t end);
    bool try_sync(const tone_view& d, uint64_t near);
    void decode_cell(const tone_view& d);
    void end_record(const tone_view& d, uint64_t end, bool tone_follows);
    void start_phase(const tone_view& d);
    void drop_idle_bytes(double period);
    tone_phase::cell phase_cell(const tone_view& d, double start, double period) const;
    void add_segment(tape_segment::kind what, uint64_t start, uint64_t end);
    void watch_weakest(const tone_view& d, uint64_t start, double margin);
    double window(const tone_view& d, uint64_t at) const;

    tone_plan plan;
    tape_events& out;
    mode state = mode::search;
    uint64_t pos = 0;            // the next position to look at (search and tone)
    uint64_t segment_start = 0;  // of the stretch of other signal, or of tone
    double segment_tape = 0;     // tape time at a tone's start
    bool mark_run = false;
    uint64_t mark_run_start = 0;
    uint64_t last_mark = 0;  // the end of the last mark window (tone)
    double tone_level = 0;   // the mark tone's correlation per sample, lately (tone)
    // The record being read.
    double cell = 0;  // start of the next cell, in samples
    double sync_period = 0;
    double sync_speed = 1;
    double period_trim = 1;
    // What the changes of tone have said of a record's own baud (not one taken as 600 baud).
    double clock_trim = 1;
    bool own_clock = false;
    int bit_in_byte = 0;
    int idle = 0;  // mark cells where a start bit was due
    int weak = 0;  // cells with no tone in a row
    uint8_t byte = 0;
    uint8_t last_bit = 1;
    uint64_t idle_start = 0;
    uint64_t weak_start = 0;
    std::vector<uint8_t> bits;
    double mark_level = 0, space_level = 0;  // each tone's correlation over a cell, lately
    tone_phase phase;
    record_summary current;
    uint64_t record_start = 0;
    // The cells of the record so far, kept only while a close view may still want them.
    std::vector<uint64_t> cell_starts;
    std::vector<uint8_t> cell_bits;
    std::vector<float> cell_margins;
};
