// Cuts the samples into cycles, peak to peak, and reports each cycle one call late, so that a
// cycle of exactly `space_min` samples can be judged by its neighbours on both sides.
#pragma once

#include "conversion.h"
#include "wave/sample_buffer.h"

// Takes the starting direction from the first two buffered samples.
inline void set_start_direction(conversion& c) {
    if (c.wave.sample_buffer[1] > c.wave.sample_buffer[0]) {
        c.tracker.rising = 1;
        c.tracker.extreme = 0;
    } else {
        c.tracker.rising = 0;
        c.tracker.extreme = 255;
    }
}

// The end of the stretch of the buffer that can be examined without a refill.
inline uint32_t stretch_stop(const wave_input& w) {
    return w.buffer_len < wave_input::half ? w.buffer_len : wave_input::half;
}

// Builds the turn masks after a refill, with the stretch's end marked in them.
inline void refresh_turns(conversion& c) {
    level_tracker& t = c.tracker;
    if (t.turns_of_fill != c.wave.fills) {
        build_turn_masks(c.wave.sample_buffer, t.turns);
        mark_stop(t.turns, stretch_stop(c.wave));
        t.turns_of_fill = c.wave.fills;
    }
}

// Follows a fall (or with `rise` a rise) from sample i: the first sample is compared with the
// extreme, the ones after it with their neighbours by the masks. Returns where it ends, at a
// turn or at `stop`; `extreme` is then the last sample passed over.
template <bool rise>
inline uint32_t follow(const uint8_t* buf, const turn_masks& turns, uint32_t i, uint32_t stop,
                       uint32_t& extreme) {
    if (i < stop && (rise ? buf[i] > extreme : buf[i] < extreme)) {
        i = next_turn(rise ? turns.rise_ends : turns.fall_ends, i + 1);
        extreme = buf[i - 1];
    }
    return i;
}

// Moves the cycles one place on: the one measured last is reported, `measured` is kept for the
// next call. A cycle of exactly space_min between a shorter one and one no longer is mark.
inline void report_cycle(level_tracker& t, uint32_t measured, uint32_t space_min) {
    t.prev_cycle_len = t.cycle_len;
    t.cycle_len = t.cycle_count;
    t.class_len = t.cycle_count;
    t.cycle_count = measured;
    if (t.cycle_len == space_min && measured <= space_min && t.prev_cycle_len < space_min) {
        t.class_len = space_min - 1;
    }
}

// Reports the previous cycle in `cycle_len` and `class_len` (0 once the data has ended) and
// measures the next one into `cycle_count`. Always returns 1.
//
// This runs once per cycle, so the state lives in locals, and it goes from turn to turn by the
// masks built once per refill rather than from sample to sample.
inline int next_cycle(conversion& c) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    const uint32_t cycle_min = c.rate.cycle_min;
    const uint8_t* const buf = w.sample_buffer;
    uint32_t count = 0;
    uint32_t rising = t.rising;
    uint32_t extreme = t.extreme;
    // The samples not consumed are those from ndx to buffer_len - 1 (buffer_avail of them).
    uint32_t ndx = w.buffer_ndx;
    uint32_t len = w.buffer_len;
    for (;;) {
        if (ndx == len) {
            break;  // the data has ended
        }
        if (ndx >= wave_input::half) {
            w.buffer_ndx = ndx;
            w.buffer_avail = len - ndx;
            fill_buffer(c);
            ndx = w.buffer_ndx;
            len = w.buffer_len;
        }
        // Samples ndx to stop - 1 can be examined without a refill: the fall and the rise of
        // the cycle are followed through them from turn to turn. The first sample of a scan is
        // compared with the extreme, the ones after it with their neighbours (the masks).
        const uint32_t stop = stretch_stop(w);
        refresh_turns(c);
        uint32_t i = ndx;
        bool complete = false;
        for (;;) {
            if (!rising) {
                i = follow<false>(buf, t.turns, i, stop, extreme);
                if (i == stop) {
                    break;
                }
                // The trough has passed; the turning sample is consumed.
                rising = 1;
                extreme = 0;
                ++i;
            }
            i = follow<true>(buf, t.turns, i, stop, extreme);
            if (i == stop) {
                break;
            }
            // The peak has passed; the sample that shows it starts the next cycle, unless the
            // peak came too soon after the last one and the cycle goes on.
            rising = 0;
            extreme = 255;
            if (count + (i - ndx) > cycle_min) {
                complete = true;
                break;
            }
            ++i;
        }
        count += i - ndx;
        ndx = i;
        if (complete) {
            break;
        }
    }
    w.buffer_ndx = ndx;
    w.buffer_avail = len - ndx;
    t.rising = static_cast<uint8_t>(rising);
    t.extreme = extreme;
    report_cycle(t, count, c.rate.space_min);
    return 1;
}

// Both scans exist because a cycle may cross a refill or the end of the data, which this one
// leaves to next_cycle rather than carry its bookkeeping through the hot loop.
// The common case of next_cycle, taken in a straight line: the last cycle is complete (the
// tracker falls from the sample that ended it, as after every next_cycle but the one at the
// end of the data) and the next one completes before the stretch of the buffer that needs no
// refill ends. Returns false, changing nothing, when that is not so; next_cycle then does it.
inline bool next_cycle_in_stretch(conversion& c) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    if (t.rising || t.extreme != 255) {
        return false;
    }
    refresh_turns(c);
    const uint8_t* const buf = w.sample_buffer;
    const uint32_t start = w.buffer_ndx;
    const uint32_t stop = stretch_stop(w);
    uint32_t i = start;
    uint32_t extreme = 255;
    for (;;) {
        i = follow<false>(buf, t.turns, i, stop, extreme);
        if (i >= stop) {
            return false;
        }
        ++i;  // the trough's turning sample
        extreme = 0;
        i = follow<true>(buf, t.turns, i, stop, extreme);
        if (i >= stop) {
            return false;
        }
        extreme = 255;
        if (i - start > c.rate.cycle_min) {
            break;
        }
        ++i;  // a peak too soon: the cycle goes on
    }
    w.buffer_ndx = i;
    w.buffer_avail = w.buffer_len - i;
    report_cycle(t, i - start, c.rate.space_min);
    return true;
}
