// Synthesises the tape's signal: FSK, mark 5327 Hz and space 3995 Hz, each byte a start bit
// (space), eight data bits least significant first and a stop bit (mark); then what a deck, a
// worn tape and the room do to it, and the samples of a WAV file.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "deck_stages.h"
#include "signal_stage.h"
#include "tape_signal.h"
#include "tone_oscillator.h"

struct synth_options {
    uint32_t sample_rate = 44100;
    uint32_t bits = 8;  // 8 (unsigned) or 16 (signed)
    tone_mode tones = tone_mode::continuous;
    bool square = false;
    double amplitude = 0.9;    // peak, as a fraction of full scale
    double snr_db = INFINITY;  // white noise against the tone's power; infinity: none
    double speed = 1.0;        // tape speed: scales every frequency and duration
    double speed_drift = 0.0;  // change of the speed per second of tape
    double dc_offset = 0.0;    // as a fraction of full scale
    double clip = INFINITY;    // clips the signal at this fraction of full scale
    double hum = 0.0;          // mains hum, peak as a fraction of full scale
    double hum_hz = 50.0;
    // Periodic speed changes: the speed is multiplied by 1 + depth sin(2 pi (hz t + phase)).
    struct wobble {
        double depth = 0.0;
        double hz = 0.0;
        double phase = 0.0;  // in cycles
    };
    wobble wow;
    wobble flutter;
    double lowpass_hz = 0.0;  // a worn head's loss of highs: a Butterworth low-pass; 0: none
    int lowpass_order = 2;
    double highpass_hz = 0.0;  // AC coupling: a first-order high-pass; 0: none
    struct fading {
        double depth_db = 0.0;  // 0: none
        double hz = 0.0;
    };
    fading fade;
    struct all_pass {
        double hz = 0.0;  // 0: none
        double q = 0.7;
    };
    all_pass allpass;  // a head's phase response
    struct click_train {
        uint32_t count = 0;
        double level = 0.0;
    };
    click_train clicks;
    // Stretches where the level drops to `gain`, from `start` seconds for `length` seconds.
    using dropout = dropout_span;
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
    // When set, takes the samples every `drain_size` bytes or so instead of letting them pile
    // up in `audio`, so a tape of any length streams through a small buffer.
    std::function<void(const uint8_t* bytes, size_t count)> drain;
    static constexpr size_t drain_size = size_t{1} << 20;
    // Only counts the frames (for the exact size of a WAV header written before the samples).
    bool count_only = false;
    uint64_t frames = 0;     // made so far
    double tape_end = 0.0;   // tape time asked for so far, in samples at the output rate
    double tape_time = 0.0;  // tape time played at the next sample
    tone_oscillator tones;
    std::vector<std::unique_ptr<signal_stage>> stages;  // in the order they act
};

// A synthesiser; `frames` is the length of the whole recording when known (clicks are spread
// across it, and need it).
fsk_synth make_synth(const synth_options& opt, uint64_t frames = 0);

// Appends `seconds` (of tape time) of the mark or the space tone.
void synth_tone(fsk_synth& s, bool mark, double seconds);

// Appends a record at `baud`, byte after byte with no idle time between them.
void synth_record(fsk_synth& s, const uint8_t* bytes, size_t count, uint32_t baud);

// Hands what is left in `audio` to `drain`.
void drain_synth(fsk_synth& s);
