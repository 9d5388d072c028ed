// Recordings for end-to-end tests, made with the encoder's synthesiser.
#pragma once

#include <cstdint>
#include <vector>

#include "fsk_synth.h"
#include "tape.h"
#include "wav_file.h"

// The WAV file of a data file written as a cassette file.
inline std::vector<uint8_t> cassette_file_wav(const std::vector<uint8_t>& data,
                                              const synth_options& opt, double leader = 1.0,
                                              double gap = 0.5, double tail = 0.5) {
    return wav_bytes(render_tape(blocks_from_file(data, leader, gap, 600), tail, opt));
}

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> sample_data(size_t count, uint32_t seed = 7) {
    std::vector<uint8_t> data(count);
    uint32_t x = seed;
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return data;
}
