#include "raw_recorder.h"

#include <algorithm>
#include <limits>

namespace {

// Each window spans about one cycle of the tones' difference, so that either tone's
// correlation is near zero for the other; windows follow each other at the chunk's unit.
constexpr double window_seconds = 0.0008;
constexpr double step_seconds = 0.0001;
// Windows are decided in rows about this long.
constexpr double row_seconds = 0.01;
// A window is one tone's when that tone explains this share of its energy and holds this
// much more of it than the other; a tone is taken when it holds for this many windows, so a
// single window of noise changes nothing.
constexpr double raw_purity = 0.4;
constexpr double raw_dominance = 2.0;
constexpr int settle_windows = 2;
static_assert(settle_windows >= 2, "decide looks at every other window of a steady stretch");
// No tone for this long ends a stretch: what lies between is silence or noise, gap time.
constexpr double quiet_seconds = 0.05;
// A stretch is tape signal when tone fills this share of it and at least this long.
constexpr double filled_share = 0.6;
// and spaces this share: a leader read through noise is not.
constexpr double space_share = 0.25;
constexpr double least_seconds = 0.01;
// Other signal held back longer than this is handed on, whatever it holds.
constexpr double longest_pending = 60;

struct run {
    uint64_t start, end;
    raw_recorder::tone_kind tone;
};

}  // namespace

raw_recorder::raw_recorder(const tone_plan& p, tape_events& o)
    : plan(p),
      out(o),
      window(std::max(4, p.samples(window_seconds))),
      step(std::max(1, p.samples(step_seconds))),
      test{static_cast<uint64_t>(window), raw_dominance, raw_purity},
      row_samples(static_cast<uint64_t>(p.samples(row_seconds))),
      reach(static_cast<uint64_t>(longest_pending * p.rate)) {}

void raw_recorder::drop_old() {
    // However long a tone the framer is still in: memory for what a stretch may reach. (The
    // changes a row still holds back are all recent: none of them would count here.)
    drop_before(view->count() - reach);
}

void raw_recorder::follow_oldest() {
    // The first count at which the oldest change lies more than twice the reach back.
    drop_due = changes.empty() ? std::numeric_limits<uint64_t>::max()
                               : std::max(reach, changes.front().at + 2 * reach) + 1;
}

void raw_recorder::decide() {
    if (view == nullptr) {
        return;
    }
    const tone_view& d = *view;
    next = std::max(next, d.oldest());
    const auto w = static_cast<uint64_t>(window), s = static_cast<uint64_t>(step);
    for (; next + w <= d.count(); next += s) {
        // A change takes two windows in a row that leave the held tone. While no candidate is
        // counted, a second window that keeps it leaves nothing to find in either: only every
        // other window of a steady stretch is looked at, four of them at once while they keep it.
        // The window after the last second one that kept it (or that the view holds) is looked
        // at on its own.
        if (candidate_count == 0 && next + s + w <= d.count()) {
            const auto seconds = static_cast<size_t>((d.count() - w - next - s) / (2 * s)) + 1;
            next += 2 * s * windows_kept(d, next + s, 2 * s, seconds, held, test);
            if (next + w > d.count()) {
                break;
            }
        }
        const tone_kind t = kind_at(next);
        if (t == held) {
            candidate_count = 0;
            continue;
        }
        if (t != candidate || candidate_count == 0) {
            candidate = t;
            candidate_count = 0;
            candidate_at = next + w / 2;
        }
        if (++candidate_count >= settle_windows) {
            held = t;
            candidate_count = 0;
            // The candidate's centre is a window or so back, still held: its tape time and
            // speed are taken only for the few candidates that become changes.
            changes.push_back(
                {candidate_at, d.tape_time(candidate_at), d.speed_at(candidate_at), t});
            follow_oldest();
        }
    }
}

raw_recorder::tone_kind raw_recorder::kind_at(uint64_t at) {
    // Where the tone changes, window after window is looked at: four at once.
    const auto s = static_cast<uint64_t>(step);
    if (at >= ahead_at && at < ahead_at + 4 * s && (at - ahead_at) % s == 0) {
        return ahead[(at - ahead_at) / s];
    }
    if (at + 3 * s + static_cast<uint64_t>(window) < view->count()) {
        kinds_of_four(*view, at, s, test, ahead);
        ahead_at = at;
        return ahead[0];
    }
    return kind_of_window(*view, at, test);
}

double raw_recorder::tape_at(uint64_t at, size_t from) const {
    const change& c = changes[from];
    return c.tape + (static_cast<double>(at) - static_cast<double>(c.at)) * c.speed / plan.rate;
}

void raw_recorder::drop_before(uint64_t at) {
    // The last change before `at` still tells the tone there.
    while (changes.size() > 1 && changes[1].at <= at) {
        changes.pop_front();
    }
    follow_oldest();
}

// The pieces held back, over [from, to): a tone cut short keeps its share of its tape time.
void raw_recorder::hand_on(uint64_t from, uint64_t to) {
    for (const piece& p : pending) {
        const uint64_t a = std::max(p.start, from), b = std::min(p.end, to);
        if (b <= a) {
            continue;
        }
        out.span(a, b);
        if (!p.tone) {
            out.other(static_cast<size_t>(b - a));
        } else {
            out.tone(p.tape_seconds * static_cast<double>(b - a) /
                     static_cast<double>(p.end - p.start));
        }
    }
}

void raw_recorder::close_pending() {
    if (pending.empty()) {
        return;
    }
    const uint64_t a = pending.front().start, b = pending.back().end;
    // The runs of one decision each within [a, b).
    std::vector<run> runs;
    size_t i = 0;
    while (i + 1 < changes.size() && changes[i + 1].at <= a) {
        ++i;
    }
    tone_kind tone = !changes.empty() && changes[i].at <= a ? changes[i].tone : none;
    uint64_t from = a;
    // A change within a window of the end is the next record's start bit, seen early.
    const uint64_t last =
        b > a + static_cast<uint64_t>(window) ? b - static_cast<uint64_t>(window) : a;
    for (size_t k = i; k < changes.size() && changes[k].at < last; ++k) {
        if (changes[k].at > from) {
            runs.push_back({from, changes[k].at, tone});
            from = changes[k].at;
        }
        tone = changes[k].tone;
    }
    if (b > from) {
        runs.push_back({from, b, tone});
    }

    // A stretch begins at a space; short lapses join the tone before them; it ends with its
    // last space (a mark after it is the next gap's tone) and at a long mark or lapse.
    const auto quiet = static_cast<uint64_t>(plan.samples(quiet_seconds));
    std::vector<std::vector<run>> stretches;
    bool open = false;
    for (const run& r : runs) {
        if ((r.tone != space && r.end - r.start >= quiet) || (r.tone == none && !open)) {
            open = false;
            continue;
        }
        if (!open && r.tone != space) {
            continue;
        }
        if (!open) {
            stretches.emplace_back();
            open = true;
        }
        stretches.back().push_back(r);
    }

    uint64_t cursor = a;
    for (std::vector<run>& s : stretches) {
        while (!s.empty() && s.back().tone != space) {
            s.pop_back();
        }
        if (s.empty()) {
            continue;
        }
        uint64_t filled = 0, spaces = 0;
        for (const run& r : s) {
            filled += r.tone != none ? r.end - r.start : 0;
            spaces += r.tone == space ? r.end - r.start : 0;
        }
        const auto span = static_cast<double>(s.back().end - s.front().start);
        if (static_cast<double>(filled) < filled_share * span ||
            static_cast<double>(spaces) < space_share * span || span < least_seconds * plan.rate) {
            continue;
        }
        // Lapses join the tone before them; neighbours of one tone join.
        std::vector<run> joined;
        for (const run& r : s) {
            if (!joined.empty() && (r.tone == none || r.tone == joined.back().tone)) {
                joined.back().end = r.end;
            } else {
                joined.push_back(r);
            }
        }
        fsk_stretch f;
        f.start = joined.front().start;
        f.end = joined.back().end;
        f.seconds_in = static_cast<double>(f.start) / plan.rate;
        size_t c = 0;
        const auto tape = [&](uint64_t at) {
            while (c + 1 < changes.size() && changes[c + 1].at <= at) {
                ++c;
            }
            return changes.empty() ? static_cast<double>(at) / plan.rate : tape_at(at, c);
        };
        for (const run& r : joined) {
            const double t0 = tape(r.start);
            f.runs.push_back(tape(r.end) - t0);
        }
        hand_on(cursor, f.start);
        out.stretch(f);
        cursor = f.end;
    }
    hand_on(cursor, b);
    pending.clear();
    drop_before(b);
}

void raw_recorder::finish() {
    decide();
    close_pending();
}

void raw_recorder::tone(double tape_seconds) {
    decide();
    const uint64_t at = pending.empty() ? tone_end : pending.back().end;
    if (tone_segment) {
        pending.push_back({true, tone_start, tone_end, tape_seconds});
    } else if (tape_seconds > 0) {
        // A tone without samples of its own: handed on in its place.
        pending.push_back({true, at, at, tape_seconds});
    }
    tone_segment = false;
    after_piece();
}

void raw_recorder::bits(const std::vector<uint8_t>& b, double baud) {
    decide();
    close_pending();
    out.bits(b, baud);
}

// The framer tells each stretch of other signal by a segment first: its count is taken from
// there, once it is known what the stretch holds.
void raw_recorder::other(size_t) {}

void raw_recorder::record(const record_summary& r) {
    decide();
    close_pending();
    out.record(r);
}

void raw_recorder::segment(const tape_segment& s) {
    decide();
    out.segment(s);
    if (s.what == tape_segment::kind::tone) {
        tone_segment = true;
        tone_start = s.start;
        tone_end = s.end;
    } else if (s.what == tape_segment::kind::other) {
        // The framer reports other signal a hop at a time: one piece holds the whole of it.
        if (!pending.empty() && !pending.back().tone && pending.back().end == s.start) {
            pending.back().end = s.end;
        } else {
            pending.push_back({false, s.start, s.end, 0});
        }
        after_piece();
    } else {
        drop_before(s.end);
    }
}

// What is held back is handed on once no tone has changed for a while and no space holds:
// no stretch reaches across that.
void raw_recorder::after_piece() {
    if (pending.empty() || held == space) {
        return;
    }
    const uint64_t a = pending.front().start, b = pending.back().end;
    const auto quiet = static_cast<uint64_t>(plan.samples(quiet_seconds));
    const bool settled = changes.empty() || changes.back().at + quiet < b;
    if ((settled && b - a > quiet) || static_cast<double>(b - a) > longest_pending * plan.rate) {
        close_pending();
    }
}
