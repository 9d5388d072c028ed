// Samples in [-1, 1] as the PCM of a WAV file: 8-bit unsigned or 16-bit little-endian signed.
// Every program that writes a recording rounds the same way: the encoder, the restorer's
// regenerator and its plain preparation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Clipped to full scale (NaN as full scale, never undefined), then 127.5 + 127.5 x rounded:
// never negative, so a cast after adding a half rounds it. Comparisons, not fmin and fmax:
// those are calls, once per sample.
inline uint8_t pcm8(double x) {
    const double clipped = !(x < 1.0) ? 1.0 : x > -1.0 ? x : -1.0;
    return static_cast<uint8_t>(static_cast<int32_t>(128.0 + 127.5 * clipped));
}

inline int16_t pcm16_sample(double x) {
    return static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
}

// `count` samples at `bits` (8 or 16) per sample into `out`, which holds count * bits / 8 bytes.
inline void quantise(const double* x, size_t count, uint32_t bits, uint8_t* out) {
    if (bits == 8) {
        size_t i = 0;
#if defined(__SSE2__)
        // Four at a time, as pcm8 rounds them, NaN too (the compiler keeps that loop scalar).
        const __m128d low = _mm_set1_pd(-1.0), high = _mm_set1_pd(1.0);
        const __m128d scale = _mm_set1_pd(127.5), middle = _mm_set1_pd(128.0);
        const auto level = [&](const double* at) {
            const __m128d v = _mm_max_pd(low, _mm_min_pd(_mm_loadu_pd(at), high));
            return _mm_cvttpd_epi32(_mm_add_pd(middle, _mm_mul_pd(scale, v)));
        };
        for (; i + 4 <= count; i += 4) {
            const __m128i words = _mm_packs_epi32(
                _mm_unpacklo_epi64(level(x + i), level(x + i + 2)), _mm_setzero_si128());
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            std::memcpy(out + i, &packed, 4);
        }
#endif
        for (; i < count; ++i) {
            out[i] = pcm8(x[i]);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(pcm16_sample(x[i]));
        out[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}
