// Whether each cycle of a list is mark or space, all at once, from where the cycles start: a
// cycle's class needs only its length and its neighbours' (class_of), so the run loop can take
// whole runs of one class in one step instead of one cycle at a time.
#pragma once

#include <bit>
#include <cstdint>

#include "conversion.h"
#include "cycles/vector_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Mark as the run loop counts it: a class outside space_min..space_max, a cycle of exactly
// space_min between a shorter one and one no longer included (class_of).
inline bool is_mark_cycle(uint32_t prev, uint32_t cycle, uint32_t next, uint32_t space_min,
                          uint32_t space_max) {
    return cycle < space_min || cycle > space_max ||
           (cycle == space_min && next <= space_min && prev < space_min);
}

// The same one cycle at a time, for `count` a multiple of 64; also the tests' reference.
inline void scalar_mark_bits(const uint32_t* starts, uint32_t count, uint32_t space_min,
                             uint32_t space_max, uint64_t* marks) {
    for (uint32_t w = 0; w < count / 64; ++w) {
        uint64_t bits = 0;
        for (uint32_t j = 0; j < 64; ++j) {
            const uint32_t e = 64 * w + j;
            const bool mark =
                is_mark_cycle(starts[e + 1] - starts[e], starts[e + 2] - starts[e + 1],
                              starts[e + 3] - starts[e + 2], space_min, space_max);
            bits |= static_cast<uint64_t>(mark) << j;
        }
        marks[w] = bits;
    }
}

#if defined(TOLVANE_AVX2)
// As mark_bits below, eight cycles at a time, for processors with AVX2.
__attribute__((target("avx2"))) inline void mark_bits_avx2(const uint32_t* starts, uint32_t count,
                                                           uint32_t space_min, uint32_t space_max,
                                                           uint64_t* marks) {
    const uint32_t words = (count + 63) / 64;
    const __m256i below = _mm256_set1_epi32(static_cast<int>(space_min));
    const __m256i above = _mm256_set1_epi32(static_cast<int>(space_max));
    const __m256i at_most = _mm256_set1_epi32(static_cast<int>(space_min + 1));
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t bits = 0;
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t* at = starts + 64 * w + 8 * j;
            const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
            const __m256i s2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
            const __m256i s3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 3));
            const __m256i prev = _mm256_sub_epi32(s1, s0);
            const __m256i cycle = _mm256_sub_epi32(s2, s1);
            const __m256i next = _mm256_sub_epi32(s3, s2);
            const __m256i nudged =
                _mm256_and_si256(_mm256_cmpeq_epi32(cycle, below),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(at_most, next),
                                                  _mm256_cmpgt_epi32(below, prev)));
            const __m256i mark = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpgt_epi32(below, cycle), _mm256_cmpgt_epi32(cycle, above)),
                nudged);
            bits |= static_cast<uint64_t>(
                        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mark))))
                    << (8 * j);
        }
        marks[w] = bits;
    }
}
#endif

// Whether mark_bits takes eight cycles at a time; the tests set it to run either way.
inline bool& mark_bits_wide() {
    static bool wide = avx2_here();
    return wide;
}

// Bit e of `marks` for every cycle e from 0 to `count` - 1 (at least), cycle e starting at
// starts[e + 1] and ending at starts[e + 2]; starts[0] is where the cycle before cycle 0 starts.
// Reads starts up to 66 places past count + 3, which must hold (any) values; bits from `count`
// on mean nothing. Cycles are shorter than 2^31 samples.
inline void mark_bits(const uint32_t* starts, uint32_t count, uint32_t space_min,
                      uint32_t space_max, uint64_t* marks) {
#if defined(TOLVANE_AVX2)
    if (mark_bits_wide()) {
        mark_bits_avx2(starts, count, space_min, space_max, marks);
        return;
    }
#endif
    const uint32_t words = (count + 63) / 64;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(static_cast<int>(space_min));
    const __m128i above = _mm_set1_epi32(static_cast<int>(space_max));
    const __m128i at_most = _mm_set1_epi32(static_cast<int>(space_min + 1));
    auto load = [&](uint32_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + k));
    };
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t bits = 0;
        // Four cycles at a time: the starts from the one before each to the one after it.
        for (uint32_t j = 0; j < 16; ++j) {
            const uint32_t e = 64 * w + 4 * j;
            const __m128i s0 = load(e);
            const __m128i s1 = load(e + 1);
            const __m128i s2 = load(e + 2);
            const __m128i s3 = load(e + 3);
            const __m128i prev = _mm_sub_epi32(s1, s0);
            const __m128i cycle = _mm_sub_epi32(s2, s1);
            const __m128i next = _mm_sub_epi32(s3, s2);
            const __m128i nudged = _mm_and_si128(
                _mm_cmpeq_epi32(cycle, below),
                _mm_and_si128(_mm_cmplt_epi32(next, at_most), _mm_cmplt_epi32(prev, below)));
            const __m128i mark = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi32(cycle, below), _mm_cmpgt_epi32(cycle, above)), nudged);
            bits |= static_cast<uint64_t>(
                        static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mark))))
                    << (4 * j);
        }
        marks[w] = bits;
    }
#else
    scalar_mark_bits(starts, 64 * words, space_min, space_max, marks);
#endif
}

// The first cycle from `e` on whose class is not `mark`, or `count` when there is none before it.
inline uint32_t next_change(const uint64_t* marks, uint32_t e, uint32_t count, bool mark) {
    const uint64_t flip = mark ? ~uint64_t{0} : 0;
    uint32_t w = e / 64;
    uint64_t bits = (marks[w] ^ flip) >> (e % 64);
    if (bits != 0) {
        const uint32_t f = e + static_cast<uint32_t>(std::countr_zero(bits));
        return f < count ? f : count;
    }
    const uint32_t words = (count + 63) / 64;
    while (++w < words) {
        bits = marks[w] ^ flip;
        if (bits != 0) {
            const uint32_t f = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
            return f < count ? f : count;
        }
    }
    return count;
}
