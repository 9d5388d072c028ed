/*
 * Each stage changes a block of samples in place. Fading and dropouts take their time from
 * `first`, the block's position in the recording, so they run on smoothly across blocks.
 */
#include "deck_stages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void clip_stage::run(double* x, size_t count, uint64_t) {
    for (size_t i = 0; i < count; ++i) {
        x[i] = std::clamp(x[i], -level, level);
    }
}

void filter_stage::run(double* x, size_t count, uint64_t) {
    for (size_t i = 0; i < count; ++i) {
        x[i] = filter.run(x[i]);
    }
}

void fade_stage::run(double* x, size_t count, uint64_t first) {
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        // Goes from 0 at the start to 1 half a cycle later: with depth_db 6 the gain there is
        // about 0.5.
        const double down = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * hz * t);
        x[i] *= std::pow(10.0, -depth_db * down / 20.0);
    }
}

void dropout_stage::run(double* x, size_t count, uint64_t first) {
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        for (const dropout_span& d : spans) {
            // The end is exclusive; where spans overlap, their gains multiply.
            if (t >= d.start && t < d.start + d.length) {
                x[i] *= d.gain;
            }
        }
    }
}
