// Keeps the tones as they come, decided over short windows of the front's view, and cuts
// them into `fsk_stretch`es wherever the framer found tape signal but no record. It sits
// between the framer and its observers: every event passes through it. What lies between two
// records (the framer's tone and other signal) is held back until the next record begins and
// handed on as it came, except that where it holds both tones (a protection signal, a section
// at another baud, the rest of a cut record) a `stretch` event stands in its place.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "fsk_stretch.h"
#include "tape_events.h"
#include "tone_plan.h"
#include "tone_view.h"
#include "window_kinds.h"

class raw_recorder : public tape_events {
  public:
    raw_recorder(const tone_plan& plan, tape_events& out);

    // Takes the view as it stands; its windows are decided before the next event is handled.
    // Asked at every hop: nothing to do at most of them.
    void advance(const tone_view& d) {
        if (view != &d) {
            view = &d;
            ahead_at = std::numeric_limits<uint64_t>::max() / 2;
        }
        // Nothing looks at the windows' tones before the framer's next event: they are decided
        // in rows of many hops, or as soon as an event comes.
        if (d.count() >= next + row_samples) {
            decide();
        }
        if (d.count() >= drop_due) {
            drop_old();
        }
    }
    // At the end of the recording: hands on what is still held back.
    void finish();

    void tone(double tape_seconds) override;
    void bits(const std::vector<uint8_t>& bits, double baud) override;
    void other(size_t count) override;
    void record(const record_summary& r) override;
    void segment(const tape_segment& s) override;

    using tone_kind = window_kind;
    using enum window_kind;

  private:
    // Where the decided tone changes.
    struct change {
        uint64_t at;
        double tape;   // tape seconds at `at`
        double speed;  // there
        tone_kind tone;
    };
    // A stretch of tone or of other signal the framer reported, held back.
    struct piece {
        bool tone;
        uint64_t start, end;
        double tape_seconds;  // of a tone
    };
    // Decides every window the view holds that has not been decided yet.
    void decide();
    // The tone of the window from `at` on.
    tone_kind kind_at(uint64_t at);
    void close_pending();
    void hand_on(uint64_t from, uint64_t to);
    void after_piece();
    double tape_at(uint64_t at, size_t from) const;
    void drop_before(uint64_t at);
    // Drops the changes beyond the reach of any stretch, and keeps `drop_due` for the oldest.
    void drop_old();
    void follow_oldest();

    tone_plan plan;
    tape_events& out;
    int window, step;
    window_test test;  // of a window
    uint64_t row_samples;
    uint64_t reach;                   // how far back changes are kept, in samples
    const tone_view* view = nullptr;  // the view the last advance was given
    uint64_t next = 0;                // the start of the next window to decide
    tone_kind held = none;
    tone_kind candidate = none;
    int candidate_count = 0;
    uint64_t candidate_at = 0;
    // The kinds of the four windows from `ahead_at`, `step` apart, told together.
    uint64_t ahead_at = std::numeric_limits<uint64_t>::max() / 2;
    tone_kind ahead[4] = {};
    std::deque<change> changes;
    // The count from which the oldest change is more than twice the reach back (advance drops
    // the changes beyond the reach then).
    uint64_t drop_due = std::numeric_limits<uint64_t>::max();
    // What the framer has reported since the last record and that is not handed on yet.
    std::vector<piece> pending;
    uint64_t tone_start = 0, tone_end = 0;  // the segment of the tone to come
    bool tone_segment = false;
};
