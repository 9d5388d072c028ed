// The demodulator: mixes every band-filtered sample with both tones at the speed it is given
// and keeps what the `tone_view` shows of it.
#pragma once

#include <cstddef>

#include "tone_view.h"

struct demodulator : tone_view {
    explicit demodulator(double rate, size_t history = size_t{1} << 15);

    // Adds one band-filtered sample at the current speed.
    void push(float x) { push(&x, 1); }
    // Adds `count` band-filtered samples at the current speed.
    void push(const float* x, size_t count);
    // Sets the speed at which the next samples are mixed.
    void set_speed(double speed);
};
