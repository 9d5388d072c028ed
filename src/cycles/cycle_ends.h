// The ends of many cycles at once. Measuring a cycle waits on the one before it (it starts where
// that one ended), so one measurement after another leaves the processor idle on each step. A
// cycle's end is where the tracker has nothing but its position (falling, extreme 255, nothing
// counted), so a measurement started at any position falls in step with the true one as soon as
// both reach one end: the buffer's stretch is cut into parts, each part's chain of measurements
// starts at the part's beginning as if a cycle ended there, and all run side by side. Each chain
// runs on a little into the next part, and where it meets an end of the next chain that chain's
// ends are taken from there; a chain that never meets it is measured again from the last true end.
#pragma once

#include <bit>
#include <cstring>

#include "conversion.h"
#include "cycles/level_tracker.h"

static_assert(settings_44100.cycle_min + 1 >= cycle_end_list::shortest_cycle &&
              settings_22050.cycle_min + 1 >= cycle_end_list::shortest_cycle);

// One chain: the ends of the cycles from `from` that start at `last` or before.
template <bool extremes>
inline uint32_t* measure_chain(const uint8_t* buf, const turn_masks& turns, uint32_t from,
                               uint32_t last, uint32_t cycle_min, uint32_t* out) {
    while (from <= last) {
        from += measure_in_buffer<extremes>(buf, turns, from, cycle_min);
        *out++ = from;
    }
    return out;
}

// The ends of every cycle from `start` (where a cycle ended) on that starts at `limit` or
// before, into `list.ends` after its lead, in order. Returns how many there are.
template <bool extremes>
inline uint32_t find_cycle_ends(const uint8_t* buf, const turn_masks& turns, uint32_t start,
                                uint32_t limit, uint32_t cycle_min, cycle_end_list& list) {
    static_assert(cycle_end_list::chains == 4);
    constexpr uint32_t chains = 4;
    uint32_t* const ends = list.ends + cycle_end_list::lead;
    if (start > limit) {
        return 0;
    }
    const uint32_t part = (limit - start) / chains;
    if (part < 4 * cycle_end_list::sync_window) {
        return static_cast<uint32_t>(
            measure_chain<extremes>(buf, turns, start, limit, cycle_min, ends) - ends);
    }
    uint32_t from[chains];
    uint32_t last[chains];
    uint32_t* out[chains];
    uint32_t* first[chains];
    uint32_t* room = ends;
    for (uint32_t k = 0; k < chains; ++k) {
        from[k] = start + part * k;
        last[k] = k == chains - 1 ? limit : from[k] + part + cycle_end_list::sync_window;
        first[k] = out[k] = room;
        room += (last[k] - from[k]) / cycle_end_list::shortest_cycle + 2;
    }
    // Side by side while every chain has cycles left, each in its own register, then each to its
    // end.
    uint32_t p0 = from[0], p1 = from[1], p2 = from[2], p3 = from[3];
    uint32_t *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
    while (p0 <= last[0] && p1 <= last[1] && p2 <= last[2] && p3 <= last[3]) {
        p0 += measure_in_buffer<extremes>(buf, turns, p0, cycle_min);
        p1 += measure_in_buffer<extremes>(buf, turns, p1, cycle_min);
        p2 += measure_in_buffer<extremes>(buf, turns, p2, cycle_min);
        p3 += measure_in_buffer<extremes>(buf, turns, p3, cycle_min);
        *o0++ = p0;
        *o1++ = p1;
        *o2++ = p2;
        *o3++ = p3;
    }
    out[0] = measure_chain<extremes>(buf, turns, p0, last[0], cycle_min, o0);
    out[1] = measure_chain<extremes>(buf, turns, p1, last[1], cycle_min, o1);
    out[2] = measure_chain<extremes>(buf, turns, p2, last[2], cycle_min, o2);
    out[3] = measure_chain<extremes>(buf, turns, p3, last[3], cycle_min, o3);
    // Chain 0 is true from the start; each next one is taken from where the true list meets it.
    uint32_t total = static_cast<uint32_t>(out[0] - ends);
    for (uint32_t k = 1; k < chains; ++k) {
        uint32_t i = total;
        while (i > 0 && ends[i - 1] > from[k]) {
            --i;
        }
        const uint32_t* next = first[k];
        while (i < total && next < out[k] && ends[i] != *next) {
            if (ends[i] < *next) {
                ++i;
            } else {
                ++next;
            }
        }
        if (i < total && next < out[k]) {
            total = i + 1;
            const auto rest = static_cast<uint32_t>(out[k] - (next + 1));
            std::memmove(ends + total, next + 1, rest * sizeof *ends);
            total += rest;
        } else {
            total =
                static_cast<uint32_t>(measure_chain<extremes>(buf, turns, ends[total - 1], last[k],
                                                              cycle_min, ends + total) -
                                      ends);
        }
    }
    return total;
}

// The same built for processors with BMI1 and BMI2, whose shifts by a register and bit counts
// leave more registers to the four chains; chosen at run time.
enum class cycle_ends_path { portable, bmi2 };

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <bool extremes>
__attribute__((target("bmi,bmi2"), flatten)) inline uint32_t find_cycle_ends_bmi2(
    const uint8_t* buf, const turn_masks& turns, uint32_t start, uint32_t limit, uint32_t cycle_min,
    cycle_end_list& list) {
    return find_cycle_ends<extremes>(buf, turns, start, limit, cycle_min, list);
}

// What this processor runs; the tests set it to run either.
inline cycle_ends_path& cycle_ends_choice() {
    static cycle_ends_path path = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
                                      ? cycle_ends_path::bmi2
                                      : cycle_ends_path::portable;
    return path;
}
#else
inline cycle_ends_path& cycle_ends_choice() {
    static cycle_ends_path path = cycle_ends_path::portable;
    return path;
}
#endif

// The ends as this processor measures them best.
inline uint32_t list_cycle_ends(const uint8_t* buf, const turn_masks& turns, uint32_t start,
                                uint32_t limit, uint32_t cycle_min, cycle_end_list& list) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (cycle_ends_choice() == cycle_ends_path::bmi2) {
        return turns.extremes
                   ? find_cycle_ends_bmi2<true>(buf, turns, start, limit, cycle_min, list)
                   : find_cycle_ends_bmi2<false>(buf, turns, start, limit, cycle_min, list);
    }
#endif
    return turns.extremes ? find_cycle_ends<true>(buf, turns, start, limit, cycle_min, list)
                          : find_cycle_ends<false>(buf, turns, start, limit, cycle_min, list);
}
