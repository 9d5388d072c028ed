// Cuts the samples into cycles, peak to peak, and reports each cycle one call late, so that a
// cycle of exactly `space_min` samples can be judged by its neighbours on both sides.
#pragma once

#include "conversion.h"
#include "cycles/turn_masks.h"
#include "wave/sample_buffer.h"

// Takes the starting direction from the first two buffered samples.
inline void set_start_direction(conversion& c) {
    if (c.wave.sample_buffer[1] > c.wave.sample_buffer[0]) {
        c.tracker.rising = true;
        c.tracker.extreme = 0;
    } else {
        c.tracker.rising = false;
        c.tracker.extreme = 255;
    }
}

// Moves the cycles one place on: the one measured last is reported, `measured` is kept for the
// next call. A cycle of exactly space_min between a shorter one and one no longer is mark.
inline uint32_t class_of(uint32_t cycle, uint32_t next, uint32_t prev, uint32_t space_min) {
    return cycle == space_min && next <= space_min && prev < space_min ? space_min - 1 : cycle;
}

inline void report_cycle(level_tracker& t, uint32_t measured, uint32_t space_min) {
    t.prev_cycle_len = t.cycle_len;
    t.cycle_len = t.cycle_count;
    t.class_len = class_of(t.cycle_count, measured, t.prev_cycle_len, space_min);
    t.cycle_count = measured;
}

// Reports the previous cycle in `cycle_len` and `class_len` (0 once the data has ended) and
// measures the next one into `cycle_count`, sample by sample. The run loop takes
// most cycles in `measure_in_buffer` instead; this one serves the start, the refills and the end of
// the data.
inline void next_cycle(conversion& c) {
    level_tracker& t = c.tracker;
    wave_input& w = c.wave;
    const uint32_t cycle_min = c.rate.cycle_min;
    uint32_t count = 0;
    bool rising = t.rising;
    uint32_t extreme = t.extreme;
    for (;;) {
        if (w.buffer_ndx == w.buffer_len) {
            if (w.ended) {
                break;
            }
            fill_buffer(c);
            if (w.buffer_ndx == w.buffer_len) {
                break;  // the data has ended
            }
        }
        const uint32_t s = w.sample_buffer[w.buffer_ndx];
        if (rising) {
            if (s > extreme) {
                extreme = s;
            } else {
                // The peak has passed; the sample that shows it starts the next cycle, unless
                // the peak came too soon after the last one and the cycle goes on.
                rising = false;
                extreme = 255;
                if (count > cycle_min) {
                    break;
                }
            }
        } else if (s < extreme) {
            extreme = s;
        } else {
            rising = true;  // the trough has passed
            extreme = 0;
        }
        ++w.buffer_ndx;
        ++count;
    }
    w.buffer_avail = w.buffer_len - w.buffer_ndx;
    t.rising = rising;
    t.extreme = extreme;
    report_cycle(t, count, c.rate.space_min);
}

// Builds the turn masks after a refill.
inline void refresh_turns(conversion& c) {
    level_tracker& t = c.tracker;
    if (t.turns_of_fill != c.wave.fills) {
        build_turn_masks(c.wave.sample_buffer, c.wave.buffer_len, t.turns);
        if (!t.turns.extremes) {
            build_clean_ends(t.turns, c.wave.buffer_len, c.rate.cycle_min, t.clean);
        }
        t.turns_of_fill = c.wave.fills;
    }
}

// Whether the cycle from `start` surely ends inside the buffer: no cycle is longer than
// `wave_input::carry` samples (a fall and a rise take at most 256 each).
inline bool cycle_fits(const wave_input& w, uint32_t start) {
    return start + wave_input::carry <= w.buffer_len;
}

// Measures the cycle from `start` as next_cycle does, from a complete cycle (falling, extreme
// 255), by jumping from turn to turn: the first sample of a fall is compared with 255 and of a
// rise with 0, the ones after it with their neighbours (the masks); `extremes` false says that
// no sample is 0 or 255, so those comparisons all pass. Returns its length; the caller has
// checked that it fits.
template <bool extremes = true>
inline uint32_t measure_in_buffer(const uint8_t* buf, const turn_masks& turns, uint32_t start,
                                  uint32_t cycle_min) {
    uint32_t i = start;
    if constexpr (!extremes && std::endian::native == std::endian::little) {
        // Both masks' 64 bits from the byte that holds the fall's second sample: a trough and
        // the peak after it within them are found with no load waiting on the other.
        const uint32_t base = (i + 1) & ~7u;
        uint64_t falls;
        uint64_t rises;
        std::memcpy(&falls, reinterpret_cast<const uint8_t*>(turns.fall_ends) + base / 8, 8);
        std::memcpy(&rises, reinterpret_cast<const uint8_t*>(turns.rise_ends) + base / 8, 8);
        falls >>= i + 1 - base;
        if (falls != 0) [[likely]] {
            const uint32_t after = i + 2 + static_cast<uint32_t>(std::countr_zero(falls));
            const uint32_t skip = after + 1 - base;  // the rise is searched from its second sample
            rises = skip < 64 ? rises >> skip : 0;
            if (rises != 0) [[likely]] {
                const uint32_t peak = after + 1 + static_cast<uint32_t>(std::countr_zero(rises));
                if (peak - start > cycle_min) [[likely]] {
                    return peak - start;
                }
            }
        }
    }
    for (;;) {
        const uint32_t trough = extremes && buf[i] == 255 ? i : next_turn(turns.fall_ends, i + 1);
        const uint32_t after = trough + 1;  // the trough's turning sample is consumed
        const uint32_t peak =
            extremes && buf[after] == 0 ? after : next_turn(turns.rise_ends, after + 1);
        if (peak - start > cycle_min) [[likely]] {
            return peak - start;
        }
        i = peak + 1;  // a peak too soon: the cycle goes on, the peak's sample consumed
    }
}
