// The demodulator's band filter over a block of samples at a time. Each of a band's sections
// has a numerator of (1 +- z^-1)^2 times its gain: the gains are gathered into one product at
// the end, which leaves a section two multiplications and four additions a sample instead of
// five and four. The sections' state is kept in locals for the block, so it stays in registers;
// four sections run as a wavefront, two to an instruction, each on a sample two later than the
// next. The output is the band filter's within rounding.
#pragma once

#include <cstddef>
#include <vector>

#include "band_filter.h"

class block_band {
  public:
    explicit block_band(band_filter f);

    // Filters `count` samples from `in` into `out` (which may be `in`).
    void run(const double* in, double* out, size_t count);
    // The same, narrowed to float for the demodulator; returns the sum of the filtered samples'
    // squares, taken before narrowing.
    double run(const double* in, float* out, size_t count);
    // The same from floats, each taken as the double it is exactly.
    double run(const float* in, float* out, size_t count);

    // A section without its gain: y = x + z1, z1 = twice * x - a1 y + z2, z2 = x - a2 y, with
    // `twice` 2 (low-pass) or -2 (high-pass).
    struct unit_section {
        double twice = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };

    // The four sections' wavefront over one block, stepped by a caller that runs it beside
    // its own chain of dependent arithmetic in one loop (the demodulator's): at step t section k
    // takes the block's sample t - 2k, so the four are independent within a step, and each
    // takes what the one before it gave two steps back (time enough to move it across lanes).
    // Lane `lane(k)` holds section k's constants, its state and its outputs at the two steps
    // before: the last section in the lowest lane, where its output is read with no shuffle.
    // Each step gives the output `wave_depth` samples back, exactly what `run` gives there.
    static constexpr size_t wave_depth = 6;
    static constexpr size_t lane(size_t section) { return 3 - section; }
    template <class In>
    struct wave {
        const In* in;  // the block's sample for the next step
        size_t count;
        alignas(32) double twice[4], a1[4], a2[4];
        alignas(32) double z1[4], z2[4], y[4], y_before[4];
        double gain;
        double energy = 0;  // of the outputs given so far
    };
    // The wave's outputs narrowed to float, waiting for the demodulator, which takes them a few
    // steps after they are given: the two loops' chains then overlap without the one waiting on
    // the other's latest result. Positions count from the block's first output.
    struct queue {
        static constexpr size_t size = 64;
        float x[size];
        size_t given = 0, taken = 0;
        void put(float v) { x[given++ % size] = v; }
    };
    // Steps the wave `steps` times, into `q`.
    template <class In>
    void fill(wave<In>& w, queue& q, size_t steps);
    // Whether the band runs as a wave (four sections: the band at any rate with both edges).
    bool waves() const { return sections.size() == 4; }
    // Begins a block of `count` samples at `in`: its first `wave_depth` go into the wavefront,
    // giving nothing yet. The block's first count - min(count, wave_depth) outputs then come
    // one a step.
    template <class In>
    wave<In> begin(const In* in, size_t count);
    // Ends the block: its last min(count, wave_depth) outputs into `tail`; returns how many. The
    // state is kept for the next block.
    template <class In>
    size_t end(wave<In>& w, double* tail);

  private:
    template <class In, class Out>
    void run_into(const In* in, Out& out, size_t count);

    // Any other filter runs as it is.
    band_filter filter;
    std::vector<unit_section> sections;
    double gain = 1;
};
