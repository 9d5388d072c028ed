// The demodulator: mixes every band-filtered sample with both tones at the speed it is given
// and keeps what the `tone_view` shows of it.
#pragma once

#include <cstddef>

#include "block_band.h"
#include "cycles/vector_paths.h"
#include "mixer_steps.h"
#include "tone_view.h"

struct demodulator : tone_view {
    explicit demodulator(double rate, size_t history = size_t{1} << 15);

    // Adds one band-filtered sample at the current speed.
    void push(float x) { push(&x, 1); }
    // Adds `count` band-filtered samples at the current speed.
    void push(const float* x, size_t count);
    // Whether `push_band` runs on this processor (it needs AVX2).
    static bool fuses();
    // Adds the next `count` samples waiting in `q`, narrowed as they are, as `push` adds them;
    // in the same loop, steps the band filter's wave as many times (`steps`) or not at all,
    // into `q`: its chain of dependent arithmetic and the mixers' overlap. Only where
    // `fuses()`.
    template <class In>
    void push_band(block_band::wave<In>& band, block_band::queue& q, size_t count, bool steps);
    // Sets the speed at which the next samples are mixed: the mixers' steps as `mixer_steps`
    // gives them.
    void set_speed(double speed);

  private:
#if defined(TOLVANE_AVX2)
    template <class In, bool Steps>
    __attribute__((target("avx2"))) void push_band(block_band::wave<In>& band, block_band::queue& q,
                                                   size_t count);
#endif
    mixer_steps tuning;
};
