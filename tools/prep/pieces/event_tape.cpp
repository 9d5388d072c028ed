#include "event_tape.h"

#include <algorithm>
#include <limits>
#include <optional>

using event = event_tape::event;
using kind = event_tape::event::kind;

void event_tape::tone(double tape_seconds) {
    event e(kind::tone);
    e.seconds = tape_seconds;
    events.push_back(std::move(e));
}

void event_tape::bits(const std::vector<uint8_t>& b, double baud) {
    event e(kind::bits);
    e.bits = b;
    e.baud = baud;
    events.push_back(std::move(e));
}

void event_tape::other(size_t count) {
    event e(kind::other);
    e.count = count;
    events.push_back(std::move(e));
}

void event_tape::record(const record_summary& r) {
    event e(kind::record);
    e.summary = r;
    const double shift = static_cast<double>(first) / rate;
    e.summary.start += shift;
    e.summary.end += shift;
    close_view& v = e.summary.view;
    if (!v.samples.empty()) {
        v.first += first;
        v.weakest += first;
        for (uint64_t& c : v.cells) {
            c += first;
        }
    }
    events.push_back(std::move(e));
}

void event_tape::segment(const tape_segment& s) {
    event e(kind::segment);
    e.stretch = {s.what, s.start + first, s.end + first};
    events.push_back(std::move(e));
}

void event_tape::stretch(const fsk_stretch& s) {
    event e(kind::stretch);
    e.tones = s;
    e.tones.start += first;
    e.tones.end += first;
    e.tones.seconds_in = static_cast<double>(e.tones.start) / rate;
    events.push_back(std::move(e));
}

void event_tape::span(uint64_t start, uint64_t end) {
    event e(kind::span);
    e.stretch = {tape_segment::kind::other, start + first, end + first};
    events.push_back(std::move(e));
}

namespace {

// A stretch of tone or of other signal in a tape: its span's index (its own event follows
// it), its kind and extent, and the tape time it stands for (tone).
struct stretch_at {
    size_t index;
    tape_segment::kind what;
    uint64_t start, end;
    double seconds;
};

std::vector<stretch_at> stretches_of(const std::vector<event>& events) {
    std::vector<stretch_at> found;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const event& e = events[i];
        const event& next = events[i + 1];
        if (e.what == kind::span && (next.what == kind::tone || next.what == kind::other)) {
            const tape_segment::kind what =
                next.what == kind::tone ? tape_segment::kind::tone : tape_segment::kind::other;
            found.push_back({i, what, e.stretch.start, e.stretch.end, next.seconds});
        }
    }
    return found;
}

// Where two neighbours join: the earlier's stretch, the later's, and the position between them.
struct joint {
    stretch_at before, after;
    uint64_t at;
};

std::optional<joint> find_joint(const std::vector<event>& earlier, const std::vector<event>& later,
                                uint64_t from) {
    // At least a few milliseconds of tone in common, so that both saw the same stretch; other
    // signal (noise, silence) comes a hop at a time, and any sample in common will do.
    constexpr uint64_t least_tone = 64;
    constexpr uint64_t least_other = 2;
    const std::vector<stretch_at> a = stretches_of(earlier), b = stretches_of(later);
    // Both in the order of the tape: step past whichever ends first.
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const stretch_at& x = a[i];
        const stretch_at& y = b[j];
        const uint64_t lo = std::max({x.start, y.start, from});
        const uint64_t hi = std::min(x.end, y.end);
        const uint64_t least = x.what == tape_segment::kind::tone ? least_tone : least_other;
        if (x.what == y.what && hi >= lo + least) {
            return joint{x, y, lo + (hi - lo) / 2};
        }
        if (x.end <= y.end) {
            ++i;
        } else {
            ++j;
        }
    }
    return std::nullopt;
}

// The part of a stretch from `from` to `to`: a tone's tape time in proportion.
void part_of(const stretch_at& t, uint64_t from, uint64_t to, std::vector<event>& out) {
    event s(kind::span);
    s.stretch = {tape_segment::kind::other, from, to};
    out.push_back(s);
    if (t.what == tape_segment::kind::tone) {
        event e(kind::tone);
        e.seconds =
            t.seconds * static_cast<double>(to - from) / static_cast<double>(t.end - t.start);
        out.push_back(e);
    } else {
        event e(kind::other);
        e.count = static_cast<size_t>(to - from);
        out.push_back(e);
    }
}

// Moves the segments among events [from, to) that reach into [lo, hi), cut to it, to the end of
// `out`.
void take_segments(std::vector<event>& events, size_t from, size_t to, uint64_t lo, uint64_t hi,
                   std::vector<event>& out) {
    for (size_t i = from; i < to; ++i) {
        event& e = events[i];
        if (e.what != kind::segment) {
            continue;
        }
        const uint64_t a = std::max(e.stretch.start, lo), b = std::min(e.stretch.end, hi);
        if (a < b) {
            e.stretch.start = a;
            e.stretch.end = b;
            out.push_back(std::move(e));
        }
    }
}

// Moves events [from, to) to the end of `out`, their segments cut to [lo, hi).
void take(std::vector<event>& events, size_t from, size_t to, uint64_t lo, uint64_t hi,
          std::vector<event>& out) {
    for (size_t i = from; i < to; ++i) {
        event& e = events[i];
        if (e.what != kind::segment) {
            out.push_back(std::move(e));
        } else {
            take_segments(events, i, i + 1, lo, hi, out);
        }
    }
}

}  // namespace

bool join_tapes(std::vector<event_tape>& tapes, const std::vector<uint64_t>& own_from,
                std::vector<event>& joined) {
    constexpr uint64_t all = std::numeric_limits<uint64_t>::max();
    joined.clear();
    size_t next = 0;                  // the first event of the current tape not yet taken
    std::optional<stretch_at> entry;  // the stretch the current tape takes over from its neighbour
    uint64_t entry_at = 0;
    for (size_t k = 0; k < tapes.size(); ++k) {
        std::vector<event>& events = tapes[k].events;
        if (entry) {
            // The segments told before the joint that lie after it.
            take_segments(events, 0, next, entry_at, all, joined);
            part_of(*entry, entry_at, entry->end, joined);
        }
        if (k + 1 < tapes.size()) {
            const std::optional<joint> j = find_joint(events, tapes[k + 1].events, own_from[k + 1]);
            if (!j || j->before.index < next) {
                return false;
            }
            take(events, next, j->before.index, entry ? entry_at : 0, j->at, joined);
            part_of(j->before, j->before.start, j->at, joined);
            std::vector<event>().swap(events);
            entry = j->after;
            entry_at = j->at;
            next = j->after.index + 2;
            continue;
        }
        take(events, next, events.size(), entry ? entry_at : 0, all, joined);
        std::vector<event>().swap(events);
    }
    return true;
}

void replay(std::span<const event> events, tape_events& to) {
    for (const event& e : events) {
        switch (e.what) {
            case kind::tone:
                to.tone(e.seconds);
                break;
            case kind::bits:
                to.bits(e.bits, e.baud);
                break;
            case kind::other:
                to.other(e.count);
                break;
            case kind::record:
                to.record(e.summary);
                break;
            case kind::segment:
                to.segment(e.stretch);
                break;
            case kind::stretch:
                to.stretch(e.tones);
                break;
            case kind::span:
                to.span(e.stretch.start, e.stretch.end);
                break;
        }
    }
}
