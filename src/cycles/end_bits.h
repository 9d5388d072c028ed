// The cycle ends of a clean buffer as bits, and each one's class, 64 samples at a time: the run
// loop finds where the class changes with bit scans and never lists the cycles one by one.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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

// Bit k of the result: an end of `x` (a word of ends) after which one lies within the `span`
// places; `next` is the word after. Span from 1 to 63.
template <uint32_t span>
inline uint64_t any_after(uint64_t x, uint64_t next) {
    static_assert(span >= 1 && span < 64);
    constexpr uint64_t low = (uint64_t{1} << span) - 1;
    return smear<span, true>(x >> 1) | smear<span, false>(next & low) << (64 - span);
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_MARK_ENDS_AVX2 1
#define TOLVANE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// smear, any_before and any_after on four words at once.
template <uint32_t span, bool down, uint32_t covered = 1>
TOLVANE_AVX2_INLINE __m256i smear_words(__m256i x) {
    constexpr uint32_t by = 2 * covered <= span ? covered : span - covered;
    if constexpr (by == 0) {
        return x;
    } else {
        const __m256i moved = down ? _mm256_srli_epi64(x, by) : _mm256_slli_epi64(x, by);
        if constexpr (2 * covered <= span) {
            return smear_words<span, down, 2 * covered>(_mm256_or_si256(x, moved));
        } else {
            return _mm256_or_si256(x, moved);
        }
    }
}

// The four words from word k on.
TOLVANE_AVX2_INLINE __m256i words_at(const uint64_t* mask, uint32_t k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + k));
}

template <uint32_t span>
TOLVANE_AVX2_INLINE __m256i any_before_words(__m256i x, __m256i prev) {
    return _mm256_or_si256(smear_words<span, false>(_mm256_slli_epi64(x, 1)),
                           smear_words<span, true>(_mm256_srli_epi64(prev, 64 - span)));
}

template <uint32_t span>
TOLVANE_AVX2_INLINE __m256i any_after_words(__m256i x, __m256i next) {
    const __m256i low = _mm256_set1_epi64x(static_cast<long long>((uint64_t{1} << span) - 1));
    return _mm256_or_si256(
        smear_words<span, true>(_mm256_srli_epi64(x, 1)),
        _mm256_slli_epi64(smear_words<span, false>(_mm256_and_si256(next, low)), 64 - span));
}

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
#undef TOLVANE_AVX2_INLINE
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
inline void mark_ends_on_path(const uint64_t* ends, uint32_t first, uint32_t last,
                              uint64_t* marks) {
#if defined(TOLVANE_MARK_ENDS_AVX2)
    if (mark_ends_wide()) {
        mark_ends_avx2<space_min, space_max>(ends, first, last, marks);
        return;
    }
#endif
    mark_ends_for<space_min, space_max>(ends, first, last, marks);
}

// The same for the rates' space_min and space_max; false for any others.
inline bool mark_ends(const uint64_t* ends, uint32_t first, uint32_t last, uint32_t space_min,
                      uint32_t space_max, uint64_t* marks) {
    if (space_min == settings_44100.space_min && space_max == settings_44100.space_max) {
        mark_ends_on_path<settings_44100.space_min, settings_44100.space_max>(ends, first, last,
                                                                              marks);
        return true;
    }
    if (space_min == settings_22050.space_min && space_max == settings_22050.space_max) {
        mark_ends_on_path<settings_22050.space_min, settings_22050.space_max>(ends, first, last,
                                                                              marks);
        return true;
    }
    return false;
}
