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

#include "cycles/bit_windows.h"
#include "cycles/turn_masks.h"

// The classes of a buffer's cycle ends, for the run loop (cycles/end_bits.h).
struct end_classes {
    uint64_t marks[turn_masks::words];     // bit k of an end: the cycle that ends there is mark
    uint64_t switches[turn_masks::words];  // bit k of an end: the next cycle is of the other class
    uint64_t switch_words[turn_masks::words / 64 + 1];  // bit w: word w of switches has one
};

struct clean_ends {
    // Bit k: sample k is not above sample k - 1, which is above sample k - 2.
    uint64_t turns_down[turn_masks::words];
    // Bit k of a turn down: a trough whose next sample does not rise lies between it and the
    // turn down before, or that one lies cycle_min samples or less before it.
    uint64_t unsure[turn_masks::words];
    bool any_unsure;  // false: none is (true: some may be)
    // Once the turns down are the cycle ends.
    end_classes classes;
};

// The turns down of word w and its stuck troughs.
inline void clean_word(const turn_masks& m, uint32_t w, uint64_t& turns, uint64_t& stuck) {
    const uint64_t up = m.fall_ends[w];    // not below the sample before
    const uint64_t down = m.rise_ends[w];  // not above it
    const uint64_t up_before = w == 0 ? 0 : m.fall_ends[w - 1];
    const uint64_t down_before = w == 0 ? 0 : m.rise_ends[w - 1];
    // Above the sample before; bit 0 of the buffer says nothing, so it is no rise.
    const uint64_t rise = up & ~down & (w == 0 ? ~uint64_t{1} : ~uint64_t{0});
    turns = down & (rise << 1 | (up_before & ~down_before) >> 63);
    // Troughs (after a sample not above its neighbour) whose next sample is not above them.
    stuck = up & (down << 1 | down_before >> 63) &
            (down >> 1 | m.rise_ends[w + 1] << 63);  // never at a turn
}

// From the turn masks of `count` samples that hold no 0 or 255. Bits at `count` and on say
// nothing.
template <uint32_t cycle_min>
inline void build_clean_ends_for(const turn_masks& m, uint32_t count, clean_ends& out) {
    const uint32_t words = (count + 63) / 64;
    uint64_t prev_turn = 0;
    uint64_t carry = 0;
    uint64_t any = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t turns, stuck;
        clean_word(m, w, turns, stuck);
        // A stuck trough makes the next turn down unsure: added to the places that are none, it
        // carries up to that one (and on into the next word).
        const uint64_t part = ~turns + stuck;
        const uint64_t sum = part + carry;
        carry = static_cast<uint64_t>(part < stuck) | static_cast<uint64_t>(sum < carry);
        out.turns_down[w] = turns;
        out.unsure[w] = turns & (sum | any_before<cycle_min>(turns, prev_turn));
        any |= out.unsure[w];
        prev_turn = turns;
    }
    out.any_unsure = any != 0;
}

#if defined(TOLVANE_AVX2)
// As build_clean_ends_for, four words at a time, for processors with AVX2. A stuck trough
// carries from word to word, so where there is one this leaves the unsure turns unbuilt and
// returns false.
template <uint32_t cycle_min>
__attribute__((target("avx2"))) bool build_clean_ends_avx2(const turn_masks& m, uint32_t count,
                                                           clean_ends& out) {
    const uint32_t words = (count + 63) / 64;
    uint64_t stuck_anywhere = 0;
    auto one_word = [&](uint32_t w) {
        uint64_t stuck;
        clean_word(m, w, out.turns_down[w], stuck);
        stuck_anywhere |= stuck;
    };
    uint32_t w = 0;
    if (words > 0) {
        one_word(w++);
    }
    __m256i stuck_lanes = _mm256_setzero_si256();
    for (; w + 4 <= words; w += 4) {
        const __m256i up = words_at(m.fall_ends, w);
        const __m256i down = words_at(m.rise_ends, w);
        const __m256i down_before = words_at(m.rise_ends, w - 1);
        const __m256i rise_before = _mm256_andnot_si256(down_before, words_at(m.fall_ends, w - 1));
        const __m256i turns = _mm256_and_si256(
            down, _mm256_or_si256(_mm256_slli_epi64(_mm256_andnot_si256(down, up), 1),
                                  _mm256_srli_epi64(rise_before, 63)));
        const __m256i stuck = _mm256_and_si256(
            _mm256_and_si256(up, _mm256_or_si256(_mm256_slli_epi64(down, 1),
                                                 _mm256_srli_epi64(down_before, 63))),
            _mm256_or_si256(_mm256_srli_epi64(down, 1),
                            _mm256_slli_epi64(words_at(m.rise_ends, w + 1), 63)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.turns_down + w), turns);
        stuck_lanes = _mm256_or_si256(stuck_lanes, stuck);
    }
    for (; w < words; ++w) {
        one_word(w);
    }
    if (stuck_anywhere != 0 || _mm256_testz_si256(stuck_lanes, stuck_lanes) == 0) {
        return false;
    }
    // With no stuck trough a turn down is unsure only when it comes too soon.
    uint64_t any = 0;
    w = 0;
    if (words > 0) {
        out.unsure[0] = out.turns_down[0] & any_before<cycle_min>(out.turns_down[0], 0);
        any = out.unsure[0];
        w = 1;
    }
    __m256i any_lanes = _mm256_setzero_si256();
    for (; w + 4 <= words; w += 4) {
        const __m256i turns = words_at(out.turns_down, w);
        const __m256i soon = any_before_words<cycle_min>(turns, words_at(out.turns_down, w - 1));
        const __m256i unsure = _mm256_and_si256(turns, soon);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.unsure + w), unsure);
        any_lanes = _mm256_or_si256(any_lanes, unsure);
    }
    for (; w < words; ++w) {
        out.unsure[w] =
            out.turns_down[w] & any_before<cycle_min>(out.turns_down[w], out.turns_down[w - 1]);
        any |= out.unsure[w];
    }
    out.any_unsure = any != 0 || _mm256_testz_si256(any_lanes, any_lanes) == 0;
    return true;
}
#endif

// Whether build_clean_ends takes four words at a time; the tests set it to run either way.
inline bool& clean_ends_wide() {
    static bool wide = avx2_here();
    return wide;
}

template <uint32_t cycle_min>
inline void build_clean_ends_on_path(const turn_masks& m, uint32_t count, clean_ends& out) {
#if defined(TOLVANE_AVX2)
    if (clean_ends_wide() && build_clean_ends_avx2<cycle_min>(m, count, out)) {
        return;
    }
#endif
    build_clean_ends_for<cycle_min>(m, count, out);
}

// The same for the rates' cycle_min; for any other every turn down is unsure.
inline void build_clean_ends(const turn_masks& m, uint32_t count, uint32_t cycle_min,
                             clean_ends& out) {
    if (cycle_min == 3) {
        build_clean_ends_on_path<3>(m, count, out);
        return;
    }
    build_clean_ends_on_path<6>(m, count, out);
    if (cycle_min != 6) {
        std::memcpy(out.unsure, out.turns_down, sizeof out.unsure);
        out.any_unsure = true;
    }
}

// Whether sample k is a turn down.
inline bool is_turn_down(const clean_ends& e, uint32_t k) {
    return (e.turns_down[k / 64] >> (k % 64) & 1) != 0;
}
