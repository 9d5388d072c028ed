/*
 * Renders blocks of bytes as samples of two keyed tones. chip_tape turns gaps and bits into
 * requests to chip::play, which appends samples to one buffer. Oscillator phases, tape clock and
 * noise generator carry over between requests, so these must come in tape order.
 */
#include "chip_tape.h"

#include <cmath>
#include <numbers>
#include <random>

#include "tape_signal.h"

namespace {

constexpr double rate = 44100;
constexpr double amplitude = 0.5;

struct chip {
    const chip_options& opt;
    std::vector<float> out;
    std::mt19937 rng;
    std::normal_distribution<double> gauss{0, 1};
    // Noise deviation, from the sine's power of 0.5 * 0.5 / 2 = 0.125: at 20 dB it is
    // sqrt(0.00125), about 0.035.
    double sigma;
    double tape = 0;                         // tape seconds asked for so far
    double played = 0;                       // tape seconds played
    double mark_phase = 0, space_phase = 0;  // in cycles
    int tone = -1;

    explicit chip(const chip_options& o)
        : opt(o),
          rng(o.seed),
          sigma(std::sqrt(amplitude * amplitude / 2 / std::pow(10.0, o.snr_db / 10))) {}

    void play(bool mark, double seconds) {
        if (opt.restart && tone != (mark ? 1 : 0)) {
            (mark ? mark_phase : space_phase) = 0;
        }
        tone = mark ? 1 : 0;
        tape += seconds;
        // The last sample's overshoot counts towards the next request, so rounding does not build
        // up: at 600 baud and speed 1 a bit is 73.5 samples long and takes 73 or 74.
        while (played < tape) {
            const double t = static_cast<double>(out.size()) / rate;
            const double speed =
                opt.speed * (1 + opt.wow_depth * std::sin(2 * std::numbers::pi * opt.wow_hz * t));
            const double x =
                amplitude * std::sin(2 * std::numbers::pi * (mark ? mark_phase : space_phase));
            out.push_back(static_cast<float>(x + sigma * gauss(rng)));
            mark_phase += tape_signal::mark_hz * speed / rate;
            space_phase += tape_signal::space_hz * speed / rate;
            mark_phase -= std::floor(mark_phase);
            space_phase -= std::floor(space_phase);
            played += speed / rate;
        }
    }
};

}  // namespace

std::vector<float> chip_tape(const std::vector<tape_block>& blocks, const chip_options& opt) {
    chip c(opt);
    for (const tape_block& b : blocks) {
        c.play(true, b.gap_seconds);
        // Space start bit, data bits from the lowest up, mark stop bit: 0x41 goes out as 0 1000
        // 0010 1.
        for (const uint8_t byte : b.bytes) {
            c.play(false, 1.0 / b.baud);
            for (int k = 0; k < 8; ++k) {
                c.play(((byte >> k) & 1) != 0, 1.0 / b.baud);
            }
            c.play(true, 1.0 / b.baud);
        }
    }
    c.play(true, 0.5);
    return c.out;
}
