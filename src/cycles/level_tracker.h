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

// Reports the previous cycle in `cycle_len` and `class_len` (0 once the data has ended) and
// measures the next one into `cycle_count`. Always returns 1.
//
// This runs once per cycle, so the state lives in locals, and it goes from turn to turn by the
// masks built once per refill rather than from sample to sample.
inline int next_cycle(conversion& c) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    t.prev_cycle_len = t.cycle_len;
    t.cycle_len = t.cycle_count;
    t.class_len = t.cycle_count;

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
        if (t.turns_of_fill != w.fills) {
            build_turn_masks(buf, t.turns);
            t.turns_of_fill = w.fills;
        }
        const uint32_t stop = len < wave_input::half ? len : wave_input::half;
        uint32_t i = ndx;
        bool complete = false;
        for (;;) {
            if (!rising) {
                if (i < stop && buf[i] < extreme) {
                    i = next_turn(t.turns.fall_ends, i + 1, stop);
                    extreme = buf[i - 1];
                }
                if (i == stop) {
                    break;
                }
                // The trough has passed; the turning sample is consumed.
                rising = 1;
                extreme = 0;
                ++i;
            }
            if (i < stop && buf[i] > extreme) {
                i = next_turn(t.turns.rise_ends, i + 1, stop);
                extreme = buf[i - 1];
            }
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
    t.cycle_count = count;

    // A cycle of exactly space_min between a shorter one and one no longer counts as mark.
    const uint32_t space_min = c.rate.space_min;
    if (t.cycle_len == space_min && count <= space_min && t.prev_cycle_len < space_min) {
        t.class_len = space_min - 1;
    }
    return 1;
}
