// Cuts the demodulated signal into what the tape holds: stretches of mark tone (leaders and
// gaps), records, and anything else (noise, silence, signals that are not the tape's FSK).
// A record is found by its sync field: after mark tone, the 20 alternating bits of 0x55 0x55
// give the record's own bit clock (its baud within 70 to 120 % of 600, at whatever speed),
// which a timing loop on the changes of tone then holds through the record, helped by the
// speed tracker. Each bit is decided over exactly its cell, by the energy of the two tones or
// on their phase. Every record is read in more than one way (record_reader), side by side, and
// the reading whose checksum holds is kept (reading_choice). Made of separate units:
// sync_search, record_reader (bit_clock, bit_decider, byte_framer), reading_choice.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "record_reader.h"
#include "tape_framer.h"
#include "tone_plan.h"

struct fsk_framer : tape_framer {
    // `keep_views`: each record keeps a close view (for the report).
    fsk_framer(const tone_plan& plan, tape_events& out, bool keep_views);

    void advance(const tone_view& d, bool final) override;

    // How many samples the framer stays behind the newest.
    uint64_t lookahead;

  private:
    enum class mode { search, tone, record };
    void flush_other(uint64_t end);
    double end_tone(const tone_view& d, uint64_t end);
    bool try_sync(const tone_view& d, uint64_t near);
    // Reads the record on with every reader that can; true once all have ended.
    bool read_record(const tone_view& d, uint64_t limit, bool final);
    // The look-ahead limit below which a reader, as it stands, cannot step (-infinity: not
    // known).
    static double earliest_step(const tone_view& d, const record_reader& r);
    void end_record(const tone_view& d);
    void add_segment(tape_segment::kind what, uint64_t start, uint64_t end);
    // A bit at the speed the view held at `at`, in whole samples: the window the tone is
    // watched through.
    double window(const tone_view& d, uint64_t at);

    tone_plan plan;
    tape_events& out;
    // How long mark tone must last to be taken as tone, and noise to end it, and the hop: asked
    // at every hop.
    uint64_t tone_samples, noise_samples, hop;
    mode state = mode::search;
    uint64_t pos = 0;            // the next position to look at (search and tone)
    uint64_t segment_start = 0;  // of the stretch of other signal, or of tone
    double segment_tape = 0;     // tape time at a tone's start
    bool mark_run = false;
    uint64_t mark_run_start = 0;
    uint64_t last_mark = 0;  // the end of the last mark window (tone)
    double tone_level = 0;   // the mark tone's correlation per sample, lately (tone)
    // The record being read, in each way.
    std::vector<record_reader> readers;
    record_summary current;
    uint64_t record_start = 0;
    // Until the look-ahead limit reaches this, no reader can step (see earliest_step).
    double wake = -std::numeric_limits<double>::infinity();
    // The last window made and the speed it was made for (NaN: none yet).
    double window_speed = std::numeric_limits<double>::quiet_NaN();
    double window_samples = 0;
};
