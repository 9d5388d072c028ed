// Synthesises the tape's signal: phase-continuous FSK, mark 5327 Hz and space 3995 Hz, each byte a
// start bit (space), eight data bits least significant first and a stop bit (mark).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "band_filter.h"
#include "tape_signal.h"

struct synth_options {
    uint32_t sample_rate = 44100;
    uint32_t bits = 8;  // 8 (unsigned) or 16 (signed)
    bool square = false;
    double amplitude = 0.9;    // peak, as a fraction of full scale
    double snr_db = INFINITY;  // white noise against the tone's power; infinity: none
    double speed = 1.0;        // tape speed: scales every frequency and duration
    double speed_drift = 0.0;  // change of the speed per second of tape
    double dc_offset = 0.0;    // as a fraction of full scale
    double clip = INFINITY;    // clips the signal at this fraction of full scale
    double hum = 0.0;          // 50 Hz hum, peak as a fraction of full scale
    // Periodic speed changes: the speed is multiplied by 1 + depth sin(2 pi hz t).
    struct wobble {
        double depth = 0.0;
        double hz = 0.0;
    };
    wobble wow;
    wobble flutter;
    double lowpass_hz = 0.0;  // a worn head's loss of highs: a Butterworth low-pass; 0: none
    int lowpass_order = 2;
    // Stretches where the level drops to `gain`, from `start` seconds for `length` seconds.
    struct dropout {
        double start = 0.0;
        double length = 0.0;
        double gain = 1.0;
    };
    std::vector<dropout> dropouts;
    uint32_t seed = 1;
    double mark_hz = tape_signal::mark_hz;
    double space_hz = tape_signal::space_hz;
};

// Mono PCM: 8-bit unsigned or 16-bit little-endian signed samples.
struct pcm_audio {
    uint32_t sample_rate = 44100;
    uint32_t bits = 8;
    std::vector<uint8_t> data;

    uint64_t frames() const { return data.size() / (bits / 8); }
};

struct fsk_synth {
    synth_options opt;
    pcm_audio audio;
    // When set, takes the samples every `drain_size` bytes instead of letting them pile up in
    // `audio`, so a tape of any length streams through a small buffer.
    std::function<void(const uint8_t* bytes, size_t count)> drain;
    static constexpr size_t drain_size = size_t{1} << 16;
    // Only counts the frames (for the exact size of a WAV header written before the samples).
    bool count_only = false;
    uint64_t frames = 0;     // made so far
    double phase = 0.0;      // in cycles, carried from tone to tone
    double tape_end = 0.0;   // tape time asked for so far, in samples at the output rate
    double tape_time = 0.0;  // tape time played at the next sample
    std::mt19937 rng;
    band_filter lowpass;
};

fsk_synth make_synth(const synth_options& opt);

// Appends `seconds` (of tape time) of the mark or the space tone.
void synth_tone(fsk_synth& s, bool mark, double seconds);

// Appends a record at `baud`, byte after byte with no idle time between them.
void synth_record(fsk_synth& s, const uint8_t* bytes, size_t count, uint32_t baud);

// Hands what is left in `audio` to `drain`.
void drain_synth(fsk_synth& s);
