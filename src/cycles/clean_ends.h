// Where cycles end in clean signal, 64 samples at a time. With no sample 0 or 255 a peak is the
// first sample not above the one before it after a rise (a turn down), and a cycle that ends at
// one ends again at the next turn down: its trough is the first sample after it not below its
// neighbour, the sample after the trough is skipped, and the rise goes on to that next turn. This
// holds unless the skipped sample is itself not above the trough (a rise of one sample, or flat)
// or the turn lies cycle_min samples or less after the one before (a peak too soon). Turns down
// where either may be so are marked unsure: the level tracker measures the cycle that ends there.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "cycles/turn_masks.h"

struct clean_ends {
    // Bit k: sample k is not above sample k - 1, which is above sample k - 2.
    uint64_t turns_down[turn_masks::words];
    // Bit k of a turn down: a trough whose next sample does not rise lies between it and the
    // turn down before, or that one lies cycle_min samples or less before it.
    uint64_t unsure[turn_masks::words];
    // For the run loop, once the turns down are its cycle ends (cycles/end_bits.h): bit k, the
    // cycle that ends at k is mark.
    uint64_t end_marks[turn_masks::words];
};

// Each bit of `x` copied to the `span` - 1 places above it (shifted out past bit 63), or below it
// with `down`.
template <uint32_t span, bool down>
constexpr uint64_t smear(uint64_t x) {
    uint32_t covered = 1;
    auto spread = [&](uint32_t by) { x |= down ? x >> by : x << by; };
    while (2 * covered <= span) {
        spread(covered);
        covered *= 2;
    }
    if (covered < span) {
        spread(span - covered);
    }
    return x;
}

// Bit k: a bit of `x` among the `span` places before k, the places before bit 0 in `prev`; span
// from 1 to 63.
template <uint32_t span>
inline uint64_t any_before(uint64_t x, uint64_t prev) {
    static_assert(span >= 1 && span < 64);
    // From `prev` only its top `span` bits reach, to bits 0 to span - 1: for up to 8 of them
    // looked up, each value's bits smeared down ahead of time.
    if constexpr (span <= 8) {
        static constexpr auto spill = [] {
            std::array<uint8_t, (1u << span)> t{};
            for (uint32_t h = 0; h < t.size(); ++h) {
                t[h] = static_cast<uint8_t>(smear<span, true>(h));
            }
            return t;
        }();
        return smear<span, false>(x << 1) | spill[prev >> (64 - span)];
    } else {
        return smear<span, false>(x << 1) | smear<span, true>(prev >> (64 - span));
    }
}

// From the turn masks of `count` samples that hold no 0 or 255. Bits at `count` and on say
// nothing.
template <uint32_t cycle_min>
inline void build_clean_ends_for(const turn_masks& m, uint32_t count, clean_ends& out) {
    const uint32_t words = (count + 63) / 64;
    uint64_t prev_rise = 0;
    uint64_t prev_down = 0;
    uint64_t prev_turn = 0;
    uint64_t carry = 0;
    for (uint32_t w = 0; w < words; ++w) {
        const uint64_t up = m.fall_ends[w];    // not below the sample before
        const uint64_t down = m.rise_ends[w];  // not above it
        // Above the sample before; bit 0 of the buffer says nothing, so it is no rise.
        const uint64_t rise = up & ~down & (w == 0 ? ~uint64_t{1} : ~uint64_t{0});
        const uint64_t turns = down & (rise << 1 | prev_rise >> 63);
        // Troughs (after a sample not above its neighbour) whose next sample is not above them.
        const uint64_t stuck = up & (down << 1 | prev_down >> 63) &
                               (down >> 1 | m.rise_ends[w + 1] << 63);  // never at a turn
        // A stuck trough makes the next turn down unsure: added to the places that are none, it
        // carries up to that one (and on into the next word).
        const uint64_t part = ~turns + stuck;
        const uint64_t sum = part + carry;
        carry = static_cast<uint64_t>(part < stuck) | static_cast<uint64_t>(sum < carry);
        out.turns_down[w] = turns;
        out.unsure[w] = turns & (sum | any_before<cycle_min>(turns, prev_turn));
        prev_rise = rise;
        prev_down = down;
        prev_turn = turns;
    }
}

// The same for the rates' cycle_min; for any other every turn down is unsure.
inline void build_clean_ends(const turn_masks& m, uint32_t count, uint32_t cycle_min,
                             clean_ends& out) {
    if (cycle_min == 3) {
        build_clean_ends_for<3>(m, count, out);
        return;
    }
    build_clean_ends_for<6>(m, count, out);
    if (cycle_min != 6) {
        std::memcpy(out.unsure, out.turns_down, sizeof out.unsure);
    }
}

// Whether sample k is a turn down.
inline bool is_turn_down(const clean_ends& e, uint32_t k) {
    return (e.turns_down[k / 64] >> (k % 64) & 1) != 0;
}
