// What a framer found in one piece of a recording, kept in order to be joined with the
// neighbouring pieces' and handed on as if one framer had found it all. Positions are kept
// from the start of the recording, not of the piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tape_events.h"

struct event_tape : tape_events {
    // `first`: the recording's frame at which the piece's framer started counting.
    event_tape(uint64_t first, double rate) : first(first), rate(rate) {}

    void tone(double tape_seconds) override;
    void bits(const std::vector<uint8_t>& bits, double baud) override;
    void other(size_t count) override;
    void record(const record_summary& r) override;
    void segment(const tape_segment& s) override;
    void stretch(const fsk_stretch& s) override;
    void span(uint64_t start, uint64_t end) override;

    struct event {
        enum class kind { tone, bits, other, record, segment, stretch, span };
        explicit event(kind k) : what(k) {}
        kind what;
        double seconds = 0;  // tone
        double baud = 0;     // bits
        size_t count = 0;    // other
        std::vector<uint8_t> bits;
        record_summary summary;
        tape_segment stretch{tape_segment::kind::other, 0, 0};  // segment; span (its extent)
        fsk_stretch tones;                                      // stretch
    };
    std::vector<event> events;

  private:
    uint64_t first;
    double rate;
};

// Joins the pieces' tapes, in order, into `joined`, moving their events: each boundary lies in a
// stretch of tone or other signal both neighbours handed on (a span and its tone or other), from
// `own_from` of the later piece on. The segments, told ahead of what they hold, are kept from
// the earlier piece before the boundary and from the later one after it.
// False where two neighbours found no such stretch before the earlier one's end.
bool join_tapes(std::vector<event_tape>& tapes, const std::vector<uint64_t>& own_from,
                std::vector<event_tape::event>& joined);

// Hands the events on, in order.
void replay(std::span<const event_tape::event> events, tape_events& to);
