// Where the signal turns, for the whole sample buffer at once: bit k of `fall_ends` is set where
// sample k is not below sample k - 1 (a fall ends there), bit k of `rise_ends` where it is not
// above (a rise ends there). Within a fall or a rise the level tracker's extreme is the sample
// before, so these masks let it jump from turn to turn.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "cycles/vector_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Room for every position of the sample buffer, and a word more that a search may read.
struct turn_masks {
    static constexpr uint32_t positions = 65536 + 1024;
    static constexpr uint32_t words = positions / 64 + 2;
    uint64_t fall_ends[words];
    uint64_t rise_ends[words];
    // Whether a sample of 0 or 255 may be among them: only such a sample stops a rise or a fall
    // at its first sample, so without one the tracker need not look at the samples at all.
    bool extremes;
};

// Bit 0 of each mask says nothing (it has no sample before it); bits from `count` on are 0.
inline void scalar_turn_masks(const uint8_t* buf, uint32_t count, turn_masks& m) {
    std::memset(m.fall_ends, 0, sizeof m.fall_ends);
    std::memset(m.rise_ends, 0, sizeof m.rise_ends);
    m.extremes = false;
    for (uint32_t k = 0; k < count; ++k) {
        m.extremes = m.extremes || buf[k] == 0 || buf[k] == 255;
    }
    for (uint32_t k = 1; k < count; ++k) {
        m.fall_ends[k / 64] |= static_cast<uint64_t>(buf[k] >= buf[k - 1]) << (k % 64);
        m.rise_ends[k / 64] |= static_cast<uint64_t>(buf[k] <= buf[k - 1]) << (k % 64);
    }
}

#if defined(TOLVANE_AVX2)
// As build_turn_masks below, 32 samples at a time, for processors with AVX2.
__attribute__((target("avx2"))) inline void build_turn_masks_avx2(const uint8_t* buf,
                                                                  uint32_t count, turn_masks& m) {
    const uint32_t words = (count + 63) / 64;
    __m256i low = _mm256_set1_epi8(1);
    __m256i high = _mm256_set1_epi8(static_cast<char>(254));
    for (uint32_t w = 0; w < words; ++w) {
        const uint8_t* at = buf + 64 * w;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        // The samples before them; the first sample has none, a 0 stands in.
        const __m256i before_a =
            w == 0 ? _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, a, 0x08), 15)
                   : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
        const __m256i before_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 31));
        low = _mm256_min_epu8(low, _mm256_min_epu8(a, b));
        high = _mm256_max_epu8(high, _mm256_max_epu8(a, b));
        const __m256i top_a = _mm256_max_epu8(a, before_a);
        const __m256i top_b = _mm256_max_epu8(b, before_b);
        // (No helper taking vectors: outside this function they would be passed another way.)
        const auto fall_a =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top_a, a)));
        const auto fall_b =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top_b, b)));
        const auto rise_a =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top_a, before_a)));
        const auto rise_b =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(top_b, before_b)));
        m.fall_ends[w] = fall_a | static_cast<uint64_t>(fall_b) << 32;
        m.rise_ends[w] = rise_a | static_cast<uint64_t>(rise_b) << 32;
    }
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_setzero_si256()),
                                         _mm256_cmpeq_epi8(high, _mm256_set1_epi8(-1)));
    m.extremes = _mm256_movemask_epi8(ends) != 0;
    for (uint32_t w = words; w < words + 2 && w < turn_masks::words; ++w) {
        m.fall_ends[w] = 0;
        m.rise_ends[w] = 0;
    }
}
#endif

// Whether build_turn_masks takes 32 samples at a time; the tests set it to run either way.
inline bool& turn_masks_wide() {
    static bool wide = avx2_here();
    return wide;
}

// The same from the first `count` samples of the buffer, 16 at a time where SSE2 is there (32
// with AVX2). Bits past `count` (up to the next multiple of 64) may be set: no search reaches
// them.
inline void build_turn_masks(const uint8_t* buf, uint32_t count, turn_masks& m) {
#if defined(TOLVANE_AVX2)
    if (turn_masks_wide()) {
        build_turn_masks_avx2(buf, count, m);
        return;
    }
#endif
#if defined(__SSE2__)
    const uint32_t words = (count + 63) / 64;
    __m128i low = _mm_set1_epi8(1);
    __m128i high = _mm_set1_epi8(static_cast<char>(254));
    // 16 samples against the 16 before each: bit k of the results as the masks want it.
    auto part = [&](const uint8_t* at, __m128i prev, int shift, uint64_t& fall, uint64_t& rise) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        low = _mm_min_epu8(low, cur);
        high = _mm_max_epu8(high, cur);
        const __m128i top = _mm_max_epu8(cur, prev);
        fall |= static_cast<uint64_t>(
                    static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(top, cur))))
                << shift;
        rise |= static_cast<uint64_t>(
                    static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(top, prev))))
                << shift;
    };
    auto before = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    };
    for (uint32_t w = 0; w < words; ++w) {
        const uint8_t* at = buf + 64 * w;
        uint64_t fall = 0;
        uint64_t rise = 0;
        // The first sample has none before it: a 0 stands in.
        part(at,
             w == 0 ? _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), 1)
                    : before(at),
             0, fall, rise);
        part(at + 16, before(at + 16), 16, fall, rise);
        part(at + 32, before(at + 32), 32, fall, rise);
        part(at + 48, before(at + 48), 48, fall, rise);
        m.fall_ends[w] = fall;
        m.rise_ends[w] = rise;
    }
    // Found among the samples up to the next multiple of 64, which may only make it too careful.
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(low, _mm_setzero_si128()),
                                      _mm_cmpeq_epi8(high, _mm_set1_epi8(-1)));
    m.extremes = _mm_movemask_epi8(ends) != 0;
    for (uint32_t w = words; w < words + 2 && w < turn_masks::words; ++w) {
        m.fall_ends[w] = 0;
        m.rise_ends[w] = 0;
    }
#else
    scalar_turn_masks(buf, count, m);
#endif
}

// The first position from `from` on whose bit is set; one must be set within the masks.
inline uint32_t next_turn(const uint64_t* mask, uint32_t from) {
    uint64_t bits;
    if constexpr (std::endian::native == std::endian::little) {
        // The 64 bits from the byte that holds `from`: a turn within the next 56 samples is
        // found in one step whether or not it lies in the same word.
        std::memcpy(&bits, reinterpret_cast<const uint8_t*>(mask) + from / 8, sizeof bits);
        bits >>= from % 8;
    } else {
        bits = mask[from / 64] >> (from % 64);
    }
    if (bits != 0) [[likely]] {
        return from + static_cast<uint32_t>(std::countr_zero(bits));
    }
    uint32_t w = from / 64;
    do {
        bits = mask[++w];
    } while (bits == 0);
    return 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
}
