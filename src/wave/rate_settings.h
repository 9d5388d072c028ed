// Sample counts that depend on the recording's rate. They are fixed per rate, not computed.
#pragma once

#include <cstdint>

struct rate_settings {
    uint32_t sample_rate = 0;
    uint32_t space_min = 0;  // shortest space cycle; this length is subject to the tie-break
    uint32_t space_max = 0;  // longest space cycle
    uint32_t cycle_min = 0;  // a cycle ends at a peak only after more samples than this
    uint32_t long_mark = 0;  // a longer mark run is a gap or leader tone
    uint32_t nominal_bit_length = 0;  // samples per bit at 600 baud
    uint32_t glitch_limit = 0;        // a shorter run is a glitch
};

inline constexpr rate_settings settings_44100{44100, 10, 14, 6, 1000, 74, 40};
// The space tone lasts 5.52 samples at 22050 Hz, so space starts at 5 (10 against 11.04 at
// 44100 Hz); starting it at 6 would class most space cycles as mark.
inline constexpr rate_settings settings_22050{22050, 5, 7, 3, 500, 37, 20};
