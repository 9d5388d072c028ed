// Windows over words of bits, one bit a sample: whether a bit is set among the places just before
// or just after each place, for 64 places at once (and four words at once with AVX2).
#pragma once

#include <array>
#include <cstdint>

#include "cycles/vector_paths.h"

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

// Bit k: a bit of `x` among the `span` places after k, the places past bit 63 in `next`; span
// from 1 to 63.
template <uint32_t span>
inline uint64_t any_after(uint64_t x, uint64_t next) {
    static_assert(span >= 1 && span < 64);
    constexpr uint64_t low = (uint64_t{1} << span) - 1;
    return smear<span, true>(x >> 1) | smear<span, false>(next & low) << (64 - span);
}

#if defined(TOLVANE_AVX2)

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

#endif
