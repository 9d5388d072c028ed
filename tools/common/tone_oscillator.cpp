#include "tone_oscillator.h"

#include <cmath>
#include <numbers>

namespace {

// The phase `count` steps on, wrapped to one cycle. One step is added as it always was (so a
// tape whose speed varies comes out as before); more are taken at once, which spares a chain of
// additions per sample and may leave the last bit of the phase otherwise than they would.
double advanced(double phase, double step, size_t count) {
    const double p = phase + step * static_cast<double>(count);
    return p - std::floor(p);
}

}  // namespace

double tone_oscillator::shape(double wave) const {
    return square ? (wave >= 0.0 ? amplitude : -amplitude) : amplitude * wave;
}

void tone_oscillator::begin(bool mark) {
    if (mode == tone_mode::restart && current != -1 && current != int{mark}) {
        phases[0] = 0.0;
    }
    current = mark ? 1 : 0;
}

const tone_oscillator::turns& tone_oscillator::table(bool mark, double step) {
    turns& t = tables[mark ? 1 : 0];
    if (step != t.step) {
        t.step = step;
        t.cosines.resize(block);
        t.sines.resize(block);
        for (size_t k = 0; k < block; ++k) {
            const double turn = 2.0 * std::numbers::pi * step * static_cast<double>(k);
            t.cosines[k] = std::cos(turn);
            t.sines[k] = std::sin(turn);
        }
    }
    return t;
}

void tone_oscillator::steady(bool mark, double speed, size_t count, double* out) {
    begin(mark);
    const double& phase = phases[slot(mark)];
    while (count > 0) {
        const size_t n = count < block ? count : block;
        const turns& t = table(mark, step(mark, speed));
        const double* cosines = t.cosines.data();
        const double* sines = t.sines.data();
        // sin(a + b) = sin a cos b + cos a sin b, with a the phase at the block's start.
        const double angle = 2.0 * std::numbers::pi * phase;
        const double s = std::sin(angle), c = std::cos(angle);
        for (size_t k = 0; k < n; ++k) {
            out[k] = shape(s * cosines[k] + c * sines[k]);
        }
        advance(mark, speed, n);
        out += n;
        count -= n;
    }
}

void tone_oscillator::advance(bool mark, double speed, size_t n) {
    phases[slot(mark)] = advanced(phases[slot(mark)], step(mark, speed), n);
    if (mode == tone_mode::two) {
        phases[slot(!mark)] = advanced(phases[slot(!mark)], step(!mark, speed), n);
    }
}

void tone_oscillator::skip(bool mark, double speed, size_t count) {
    begin(mark);
    // Block by block, as steady() takes it: the phase comes out the same to the last bit.
    for (size_t n = 0; count > 0; count -= n) {
        n = count < block ? count : block;
        advance(mark, speed, n);
    }
}

void tone_oscillator::varying(bool mark, const double* speeds, size_t count, double* out) {
    begin(mark);
    const double hz = mark ? mark_hz : space_hz, other_hz = mark ? space_hz : mark_hz;
    double& phase = phases[slot(mark)];
    for (size_t i = 0; i < count; ++i) {
        out[i] = shape(std::sin(2.0 * std::numbers::pi * phase));
        phase = advanced(phase, hz * speeds[i] / rate, 1);
        if (mode == tone_mode::two) {
            phases[slot(!mark)] = advanced(phases[slot(!mark)], other_hz * speeds[i] / rate, 1);
        }
    }
}
