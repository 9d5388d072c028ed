// The cycle ends of a clean buffer as bits, and each one's class, 64 samples at a time: the run
// loop finds where the class changes with bit scans and never lists the cycles one by one.
#pragma once

#include <bit>
#include <cstdint>

#include "cycles/bit_windows.h"
#include "cycles/clean_ends.h"
#include "cycles/level_tracker.h"

// The first set bit of `mask` in [from, to), or `to` when there is none.
inline uint32_t next_bit(const uint64_t* mask, uint32_t from, uint32_t to) {
    if (from >= to) {
        return to;
    }
    uint32_t w = from / 64;
    uint64_t bits = mask[w] & ~uint64_t{0} << (from % 64);
    const uint32_t last = (to - 1) / 64;
    while (bits == 0) {
        if (w == last) {
            return to;
        }
        bits = mask[++w];
    }
    const uint32_t k = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
    return k < to ? k : to;
}

// The last set bit of `mask` in [floor, before), or `floor` when there is none.
inline uint32_t prev_bit(const uint64_t* mask, uint32_t before, uint32_t floor) {
    if (before <= floor) {
        return floor;
    }
    uint32_t w = (before - 1) / 64;
    const uint32_t below = before % 64;
    uint64_t bits = below == 0 ? mask[w] : mask[w] & ((uint64_t{1} << below) - 1);
    const uint32_t first = floor / 64;
    while (bits == 0) {
        if (w == first) {
            return floor;
        }
        bits = mask[--w];
    }
    const uint32_t k = 64 * w + 63 - static_cast<uint32_t>(std::countl_zero(bits));
    return k > floor ? k : floor;
}

inline void set_bit(uint64_t* mask, uint32_t k) {
    mask[k / 64] |= uint64_t{1} << (k % 64);
}

// Clears the bits in (after, before).
inline void clear_between(uint64_t* mask, uint32_t after, uint32_t before) {
    for (uint32_t k = after + 1; k < before;) {
        const uint32_t w = k / 64;
        const uint32_t top = before < 64 * w + 64 ? before : 64 * w + 64;
        const uint32_t n = top - k;
        const uint64_t span = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << (k % 64);
        mask[w] &= ~span;
        k = top;
    }
}

// Turns the clean turns down from `start` (where a cycle ends) into the cycle ends, up to the
// first end past `limit`, which it returns: from an end at a turn down the turns down up to the
// first unsure one are ends; from any other end the level tracker measures the cycle, and the
// turns down it passes are none. Bit `start` is set too. The bits past the end returned, and
// before `start`, say nothing.
inline uint32_t settle_clean_ends(const uint8_t* buf, const turn_masks& turns, clean_ends& clean,
                                  uint32_t start, uint32_t limit, uint32_t buffer_len,
                                  uint32_t cycle_min) {
    uint64_t* ends = clean.turns_down;
    uint32_t p = start;
    bool at_turn = is_turn_down(clean, start);
    set_bit(ends, start);
    for (;;) {
        if (at_turn) {
            const uint32_t unsure = next_bit(clean.unsure, p + 1, buffer_len);
            const uint32_t past = next_bit(ends, limit + 1, unsure);
            if (past < unsure) {
                return past;
            }
            p = prev_bit(ends, unsure, p);
        }
        const uint32_t q = p + measure_in_buffer<false>(buf, turns, p, cycle_min);
        clear_between(ends, p, q);
        at_turn = is_turn_down(clean, q);
        set_bit(ends, q);
        p = q;
        if (p > limit) {
            return p;
        }
    }
}

// Bit k of `marks` for each end k of the words from `first` to `last`: the cycle that ends there
// is mark as is_mark_cycle counts it, its length being the distance to the end before it. Reads
// the words before `first` (when there are) and after `last`; the classes are true where the
// ends from the one two before on are.
template <uint32_t space_min, uint32_t space_max>
inline void mark_ends_for(const uint64_t* ends, uint32_t first, uint32_t last, uint64_t* marks) {
    static_assert(space_min >= 2 && space_max < 64);
    uint64_t prev = first == 0 ? 0 : ends[first - 1];
    // Ends of cycles shorter than space_min, in the word before.
    uint64_t prev_short =
        first == 0 ? 0 : prev & any_before<space_min - 1>(prev, first < 2 ? 0 : ends[first - 2]);
    for (uint32_t w = first; w <= last; ++w) {
        const uint64_t x = ends[w];
        const uint64_t short_ = any_before<space_min - 1>(x, prev);  // an end < space_min before
        const uint64_t within = any_before<space_max>(x, prev);      // one <= space_max before
        const uint64_t short_ends = x & short_;
        // A cycle of exactly space_min after a short one and before one no longer.
        const uint64_t exact = (x << space_min | prev >> (64 - space_min)) & ~short_;
        const uint64_t after_short = short_ends << space_min | prev_short >> (64 - space_min);
        const uint64_t nudged = exact & after_short & any_after<space_min>(x, ends[w + 1]);
        marks[w] = x & (short_ | ~within | nudged);
        prev = x;
        prev_short = short_ends;
    }
}

// Bit k of `switches` for each end k of the words from `first` to `last` whose next cycle is
// of the other class than the one ending at k: the next end is a space one when it lies from
// space_min to space_max places on and is not marked, otherwise it is mark. Reads `ends` and
// `marks` one word past `last`.
template <uint32_t space_min, uint32_t space_max>
inline void switch_ends_for(const uint64_t* ends, const uint64_t* marks, uint32_t first,
                            uint32_t last, uint64_t* switches) {
    for (uint32_t w = first; w <= last; ++w) {
        const uint64_t x = ends[w];
        const uint64_t next = ends[w + 1];
        const uint64_t next_space = any_after<space_max>(x & ~marks[w], next & ~marks[w + 1]) &
                                    ~any_after<space_min - 1>(x, next);
        switches[w] = x & ~(marks[w] ^ next_space);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_MARK_ENDS_AVX2 1
// As mark_ends_for, four words at a time from the third word on, for processors with AVX2.
template <uint32_t space_min, uint32_t space_max>
__attribute__((target("avx2"))) void mark_ends_avx2(const uint64_t* ends, uint32_t first,
                                                    uint32_t last, uint64_t* marks) {
    uint32_t w = first;
    if (w < 2) {
        const uint32_t to = last < 1 ? last : 1;
        mark_ends_for<space_min, space_max>(ends, w, to, marks);
        w = to + 1;
    }
    for (; w + 4 <= last + 1; w += 4) {
        const __m256i x = words_at(ends, w);
        const __m256i prev = words_at(ends, w - 1);
        const __m256i short_ = any_before_words<space_min - 1>(x, prev);
        const __m256i within = any_before_words<space_max>(x, prev);
        const __m256i short_ends = _mm256_and_si256(x, short_);
        const __m256i prev_short =
            _mm256_and_si256(prev, any_before_words<space_min - 1>(prev, words_at(ends, w - 2)));
        const __m256i exact =
            _mm256_andnot_si256(short_, _mm256_or_si256(_mm256_slli_epi64(x, space_min),
                                                        _mm256_srli_epi64(prev, 64 - space_min)));
        const __m256i after_short = _mm256_or_si256(_mm256_slli_epi64(short_ends, space_min),
                                                    _mm256_srli_epi64(prev_short, 64 - space_min));
        const __m256i nudged =
            _mm256_and_si256(_mm256_and_si256(exact, after_short),
                             any_after_words<space_min>(x, words_at(ends, w + 1)));
        const __m256i mark =
            _mm256_and_si256(x, _mm256_or_si256(_mm256_or_si256(short_, nudged),
                                                _mm256_xor_si256(within, _mm256_set1_epi64x(-1))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks + w), mark);
    }
    if (w <= last) {
        mark_ends_for<space_min, space_max>(ends, w, last, marks);
    }
}

// As switch_ends_for, four words at a time, for processors with AVX2.
template <uint32_t space_min, uint32_t space_max>
__attribute__((target("avx2"))) void switch_ends_avx2(const uint64_t* ends, const uint64_t* marks,
                                                      uint32_t first, uint32_t last,
                                                      uint64_t* switches) {
    uint32_t w = first;
    for (; w + 4 <= last + 1; w += 4) {
        const __m256i x = words_at(ends, w);
        const __m256i next = words_at(ends, w + 1);
        const __m256i mark = words_at(marks, w);
        const __m256i next_space = _mm256_andnot_si256(
            any_after_words<space_min - 1>(x, next),
            any_after_words<space_max>(_mm256_andnot_si256(mark, x),
                                       _mm256_andnot_si256(words_at(marks, w + 1), next)));
        const __m256i same = _mm256_xor_si256(mark, next_space);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(switches + w), _mm256_andnot_si256(same, x));
    }
    if (w <= last) {
        switch_ends_for<space_min, space_max>(ends, marks, w, last, switches);
    }
}
#endif

// Whether mark_ends takes four words at a time; the tests set it to run either way.
inline bool& mark_ends_wide() {
#if defined(TOLVANE_MARK_ENDS_AVX2)
    static bool wide = __builtin_cpu_supports("avx2");
#else
    static bool wide = false;
#endif
    return wide;
}

template <uint32_t space_min, uint32_t space_max>
inline void mark_ends_on_path(const uint64_t* ends, uint32_t first, uint32_t last, uint64_t* marks,
                              uint64_t* switches) {
#if defined(TOLVANE_MARK_ENDS_AVX2)
    if (mark_ends_wide()) {
        mark_ends_avx2<space_min, space_max>(ends, first, last + 1, marks);
        switch_ends_avx2<space_min, space_max>(ends, marks, first, last, switches);
        return;
    }
#endif
    mark_ends_for<space_min, space_max>(ends, first, last + 1, marks);
    switch_ends_for<space_min, space_max>(ends, marks, first, last, switches);
}

// The marks of the words from `first` to one past `last` and the switches from `first` to `last`,
// for the rates' space_min and space_max; false for any others.
inline bool mark_ends(const uint64_t* ends, uint32_t first, uint32_t last, uint32_t space_min,
                      uint32_t space_max, uint64_t* marks, uint64_t* switches) {
    if (space_min == settings_44100.space_min && space_max == settings_44100.space_max) {
        mark_ends_on_path<settings_44100.space_min, settings_44100.space_max>(ends, first, last,
                                                                              marks, switches);
        return true;
    }
    if (space_min == settings_22050.space_min && space_max == settings_22050.space_max) {
        mark_ends_on_path<settings_22050.space_min, settings_22050.space_max>(ends, first, last,
                                                                              marks, switches);
        return true;
    }
    return false;
}
