// The two tones as the machine's sound hardware makes them. The sines of a steady stretch come
// from one sine and cosine per block and a table of the tone's turns, the phase at the block's
// end from its start and the block's length; at a varying speed each sample takes its own step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class tone_mode {
    continuous,  // one oscillator whose phase runs on across every change of tone
    two,         // a channel per tone, both free-running: each tone keeps its own phase
    restart,     // the phase starts again at 0 at every change of tone
};

struct tone_oscillator {
    double mark_hz = 0;
    double space_hz = 0;
    double rate = 44100;
    tone_mode mode = tone_mode::continuous;
    bool square = false;
    double amplitude = 0.9;  // peak

    // `count` samples of one tone at a steady tape speed.
    void steady(bool mark, double speed, size_t count, double* out);
    // The same samples as 8-bit PCM, byte for byte as quantise() makes them of steady()'s, the
    // phase on as steady() leaves it: the regenerator's whole output, made without the doubles
    // in between (four at a time where the processor has AVX2).
    void steady_pcm8(bool mark, double speed, size_t count, uint8_t* out);
    // One sample per speed, each at its own.
    void varying(bool mark, const double* speeds, size_t count, double* out);
    // The phase `count` samples of steady() on, to the last bit, without making them.
    void skip(bool mark, double speed, size_t count);

    // Where the tones stand: an oscillator of the same settings resumed there goes on sample
    // for sample as this one would.
    struct position {
        double phases[2];
        int current;
    };
    position where() const { return {{phases[0], phases[1]}, current}; }
    void resume(const position& p) {
        phases[0] = p.phases[0];
        phases[1] = p.phases[1];
        current = p.current;
    }

    // Samples a table covers: a stretch is made in blocks of at most this many.
    static constexpr size_t block = 512;

  private:
    size_t slot(bool mark) const { return mode == tone_mode::two && mark ? 1 : 0; }
    void begin(bool mark);
    // The turns of `step` for k = 0 .. block - 1, kept for each tone.
    struct turns {
        double step = -1;
        std::vector<double> cosines, sines;
    };
    const turns& table(bool mark, double step);
    // A sample's part of a cycle of the tone.
    double step(bool mark, double speed) const {
        return (mark ? mark_hz : space_hz) * speed / rate;
    }
    // The phases a block of `n` samples on.
    void advance(bool mark, double speed, size_t n);
    // A steady stretch block by block: `make(s, c, turns, n, done)` makes the block's `n`
    // samples from the sine and cosine of the phase at its start, `done` samples in.
    template <typename Make>
    void each_block(bool mark, double speed, size_t count, Make make);
    double shape(double wave) const;

    double phases[2] = {0.25, 0.25};  // begins on a peak, so the first cycle is whole
    int current = -1;                 // the tone played last: -1 none, 0 space, 1 mark
    turns tables[2];
};
