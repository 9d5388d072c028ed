// Where the signal turns, for the first half of the sample buffer at once: bit k of `fall_ends`
// is set where sample k is not below sample k - 1 (a fall ends there), bit k of `rise_ends`
// where it is not above (a rise ends there). Within a fall or a rise the level tracker's
// extreme is the sample before, so these masks let it jump from turn to turn.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct turn_masks {
    static constexpr uint32_t words = 4;  // 256 positions
    // One more word for position 256, where a search may start or stop.
    uint64_t fall_ends[words + 1];
    uint64_t rise_ends[words + 1];
};

// From the 256 samples at `buf`. Bit 0 of each mask says nothing (it has no sample before it).
inline void scalar_turn_masks(const uint8_t* buf, turn_masks& m) {
    for (uint32_t w = 0; w <= turn_masks::words; ++w) {
        m.fall_ends[w] = 0;
        m.rise_ends[w] = 0;
    }
    for (uint32_t k = 1; k < 64 * turn_masks::words; ++k) {
        m.fall_ends[k / 64] |= static_cast<uint64_t>(buf[k] >= buf[k - 1]) << (k % 64);
        m.rise_ends[k / 64] |= static_cast<uint64_t>(buf[k] <= buf[k - 1]) << (k % 64);
    }
}

inline void build_turn_masks(const uint8_t* buf, turn_masks& m) {
#if defined(__SSE2__)
    for (uint32_t w = 0; w < turn_masks::words; ++w) {
        uint64_t fall = 0;
        uint64_t rise = 0;
        for (uint32_t part = 0; part < 4; ++part) {
            const uint32_t at = 64 * w + 16 * part;
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at));
            // The samples before: shifted in from the previous 16, or a 0 before the first.
            const __m128i prev =
                at == 0 ? _mm_slli_si128(cur, 1)
                        : _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at - 1));
            const __m128i top = _mm_max_epu8(cur, prev);
            const auto f = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(top, cur)));
            const auto r = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(top, prev)));
            fall |= static_cast<uint64_t>(f) << (16 * part);
            rise |= static_cast<uint64_t>(r) << (16 * part);
        }
        m.fall_ends[w] = fall;
        m.rise_ends[w] = rise;
    }
    m.fall_ends[turn_masks::words] = 0;
    m.rise_ends[turn_masks::words] = 0;
#else
    scalar_turn_masks(buf, m);
#endif
}

// Marks `stop` (at most 256) as a turn in both masks, so that every search ends by it.
inline void mark_stop(turn_masks& m, uint32_t stop) {
    const uint64_t bit = uint64_t{1} << (stop % 64);
    m.fall_ends[stop / 64] |= bit;
    m.rise_ends[stop / 64] |= bit;
}

// The first position from `from` on whose bit is set; `from` is at most the marked stop.
inline uint32_t next_turn(const uint64_t* mask, uint32_t from) {
    uint32_t w = from / 64;
    uint64_t bits = mask[w] >> (from % 64);
    if (bits != 0) {
        return from + static_cast<uint32_t>(__builtin_ctzll(bits));
    }
    do {
        bits = mask[++w];
    } while (bits == 0);
    return 64 * w + static_cast<uint32_t>(__builtin_ctzll(bits));
}
