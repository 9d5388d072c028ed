// The cycle ends of a clean buffer as bits, and each one's class, 64 samples at a time: the run
// loop finds where the class changes with bit scans and never lists the cycles one by one.
#pragma once

#include <algorithm>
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
            const uint32_t unsure =
                clean.any_unsure ? next_bit(clean.unsure, p + 1, buffer_len) : buffer_len;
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
                            uint32_t last, uint64_t* switches, uint64_t* switch_words) {
    for (uint32_t w = first; w <= last; ++w) {
        const uint64_t x = ends[w];
        const uint64_t next = ends[w + 1];
        const uint64_t next_space = any_after<space_max>(x & ~marks[w], next & ~marks[w + 1]) &
                                    ~any_after<space_min - 1>(x, next);
        switches[w] = x & ~(marks[w] ^ next_space);
        switch_words[w / 64] |= static_cast<uint64_t>(switches[w] != 0) << (w % 64);
    }
}

#if defined(TOLVANE_AVX2)
// Bit k: any bit of each word from k on (to bit 63), for the windows' parts past a word's end.
TOLVANE_AVX2_INLINE __m256i from_lowest(__m256i x) {
    return _mm256_or_si256(x, _mm256_sub_epi64(_mm256_setzero_si256(), x));
}

// As mark_ends_for and switch_ends_for at once, four words at a time (from the third word on),
// for processors with AVX2: the windows are taken from each word's ends smeared down once (bit
// j: an end from j on within the window's length), shifted into place, and from the bits that
// lie past a word's end, found with one subtraction.
template <uint32_t space_min, uint32_t space_max>
__attribute__((target("avx2"))) void mark_ends_avx2(const uint64_t* ends, uint32_t first,
                                                    uint32_t last, end_classes& out) {
    uint64_t* const marks = out.marks;
    uint64_t* const switches = out.switches;
    constexpr uint32_t s = space_min - 1;  // the longest short cycle
    static_assert(space_max > s && space_max - s <= s);
    // Bit j: an end in [j, j + s - 1], and in [j, j + space_max - 1].
    uint64_t near[turn_masks::words];
    uint64_t within[turn_masks::words];
    const uint32_t from = first < 2 ? 0 : first - 2;
    uint32_t w = from;
    for (; w + 4 <= last + 2; w += 4) {
        const __m256i d = smear_words<s, true>(words_at(ends, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(near + w), d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(within + w),
                            _mm256_or_si256(d, _mm256_srli_epi64(d, space_max - s)));
    }
    for (; w <= last + 1; ++w) {
        near[w] = smear<s, true>(ends[w]);
        within[w] = smear<space_max, true>(ends[w]);
    }
    w = first;
    if (w < 2) {
        const uint32_t to = last + 1 < 1 ? last + 1 : 1;
        mark_ends_for<space_min, space_max>(ends, w, to, marks);
        w = to + 1;
    }
    const __m256i low_s = _mm256_set1_epi64x(static_cast<long long>((uint64_t{1} << s) - 1));
    const __m256i low_max =
        _mm256_set1_epi64x(static_cast<long long>((uint64_t{1} << space_max) - 1));
    // An end among the s places before each bit, in the words from k on.
    auto short_before = [&](__m256i x, uint32_t k) TOLVANE_AVX2_LAMBDA {
        const __m256i inside =
            _mm256_or_si256(_mm256_slli_epi64(words_at(near, k), s),
                            _mm256_and_si256(_mm256_slli_epi64(from_lowest(x), 1), low_s));
        return _mm256_or_si256(inside, _mm256_srli_epi64(words_at(near, k - 1), 64 - s));
    };
    for (; w + 4 <= last + 2; w += 4) {
        const __m256i x = words_at(ends, w);
        const __m256i prev = words_at(ends, w - 1);
        const __m256i short_ = short_before(x, w);
        const __m256i in_range = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi64(words_at(within, w), space_max),
                            _mm256_and_si256(_mm256_slli_epi64(from_lowest(x), 1), low_max)),
            _mm256_srli_epi64(words_at(within, w - 1), 64 - space_max));
        const __m256i short_ends = _mm256_and_si256(x, short_);
        const __m256i prev_short = _mm256_and_si256(prev, short_before(prev, w - 1));
        const __m256i exact =
            _mm256_andnot_si256(short_, _mm256_or_si256(_mm256_slli_epi64(x, space_min),
                                                        _mm256_srli_epi64(prev, 64 - space_min)));
        const __m256i after_short = _mm256_or_si256(_mm256_slli_epi64(short_ends, space_min),
                                                    _mm256_srli_epi64(prev_short, 64 - space_min));
        // An end among the space_min places after.
        const __m256i d = words_at(near, w);
        const __m256i next_soon =
            _mm256_or_si256(_mm256_srli_epi64(_mm256_or_si256(d, _mm256_srli_epi64(d, 1)), 1),
                            _mm256_slli_epi64(from_lowest(words_at(ends, w + 1)), 64 - space_min));
        const __m256i nudged = _mm256_and_si256(_mm256_and_si256(exact, after_short), next_soon);
        const __m256i mark = _mm256_and_si256(
            x, _mm256_or_si256(_mm256_or_si256(short_, nudged),
                               _mm256_xor_si256(in_range, _mm256_set1_epi64x(-1))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks + w), mark);
    }
    if (w <= last + 1) {
        mark_ends_for<space_min, space_max>(ends, w, last + 1, marks);
    }
    // From a multiple of 4 on, so that the words' four bits in switch_words lie in one word.
    w = first;
    if (w % 4 != 0) {
        const uint32_t to = std::min(last, (w | 3));
        switch_ends_for<space_min, space_max>(ends, marks, w, to, switches, out.switch_words);
        w = to + 1;
    }
    for (; w + 4 <= last + 1; w += 4) {
        const __m256i x = words_at(ends, w);
        const __m256i next = words_at(ends, w + 1);
        const __m256i mark = words_at(marks, w);
        const __m256i space = _mm256_andnot_si256(mark, x);
        const __m256i next_space_word = _mm256_andnot_si256(words_at(marks, w + 1), next);
        // The next end is a space one: none among the s places after, a space one among the
        // space_max places after.
        const __m256i soon = _mm256_or_si256(_mm256_srli_epi64(words_at(near, w), 1),
                                             _mm256_slli_epi64(from_lowest(next), 64 - s));
        const __m256i space_after =
            _mm256_or_si256(_mm256_srli_epi64(smear_words<space_max, true>(space), 1),
                            _mm256_slli_epi64(from_lowest(next_space_word), 64 - space_max));
        const __m256i same = _mm256_xor_si256(mark, _mm256_andnot_si256(soon, space_after));
        const __m256i switch_ = _mm256_andnot_si256(same, x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(switches + w), switch_);
        const auto none = static_cast<uint32_t>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(switch_, _mm256_setzero_si256()))));
        out.switch_words[w / 64] |= static_cast<uint64_t>(~none & 15) << (w % 64);
    }
    if (w <= last) {
        switch_ends_for<space_min, space_max>(ends, marks, w, last, switches, out.switch_words);
    }
}
#endif

// Whether mark_ends takes four words at a time; the tests set it to run either way.
inline bool& mark_ends_wide() {
    static bool wide = avx2_here();
    return wide;
}

template <uint32_t space_min, uint32_t space_max>
inline void mark_ends_on_path(const uint64_t* ends, uint32_t first, uint32_t last,
                              end_classes& out) {
    for (uint32_t k = first / 64; k <= last / 64; ++k) {
        out.switch_words[k] = 0;
    }
#if defined(TOLVANE_AVX2)
    if (mark_ends_wide()) {
        mark_ends_avx2<space_min, space_max>(ends, first, last, out);
        return;
    }
#endif
    mark_ends_for<space_min, space_max>(ends, first, last + 1, out.marks);
    switch_ends_for<space_min, space_max>(ends, out.marks, first, last, out.switches,
                                          out.switch_words);
}

// The marks of the words from `first` to one past `last`, the switches from `first` to `last`
// and which of those words hold one, for the rates' space_min and space_max; false for any
// others.
inline bool mark_ends(const uint64_t* ends, uint32_t first, uint32_t last, uint32_t space_min,
                      uint32_t space_max, end_classes& out) {
    if (space_min == settings_44100.space_min && space_max == settings_44100.space_max) {
        mark_ends_on_path<settings_44100.space_min, settings_44100.space_max>(ends, first, last,
                                                                              out);
        return true;
    }
    if (space_min == settings_22050.space_min && space_max == settings_22050.space_max) {
        mark_ends_on_path<settings_22050.space_min, settings_22050.space_max>(ends, first, last,
                                                                              out);
        return true;
    }
    return false;
}
