// The demodulator: mixes every band-filtered sample with both tones at the speed it is given
// and keeps what the `tone_view` shows of it.
#pragma once

#include <cstddef>

#include "block_band.h"
#include "tone_view.h"

struct demodulator : tone_view {
    explicit demodulator(double rate, size_t history = size_t{1} << 15);

    // Adds one band-filtered sample at the current speed.
    void push(float x) { push(&x, 1); }
    // Adds `count` band-filtered samples at the current speed.
    void push(const float* x, size_t count);
    // Whether `push_band` runs on this processor (it needs AVX2).
    static bool fuses();
    // Steps the band filter's wave `count` times and adds each output, narrowed to float, as
    // `push` adds it: the band's steps inside the demodulator's loop, so that its chain of
    // dependent arithmetic and the mixers' overlap. Only where `fuses()`.
    template <class In>
    void push_band(block_band::wave<In>& band, size_t count);
    // Sets the speed at which the next samples are mixed.
    void set_speed(double speed);
};
