/*
 * Fills whole records with pseudo-random bytes and renders them as a cassette file in WAV form.
 */
#include "synthetic_tapes.h"

#include <cmath>

#include "tape.h"
#include "wav_file.h"

std::vector<uint8_t> synthetic_tape(double minutes, uint32_t rate, double snr_db) {
    // A record and its 0.25 s gap take about 2.45 s of tape.
    const auto records = static_cast<size_t>(minutes * 60 / 2.45);
    std::vector<uint8_t> data(records * 128);
    uint32_t x = 1;
    for (uint8_t& b : data) {
        // The top byte is used because this generator's low bits repeat quickly.
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    synth_options opt;
    opt.sample_rate = rate;
    opt.snr_db = snr_db;
    return wav_bytes(render_tape(blocks_from_file(data, 20, 0.25, 600), 1, opt));
}
