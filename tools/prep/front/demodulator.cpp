#include "demodulator.h"

#include "tape_signal.h"

demodulator::demodulator(double r, size_t history) : tone_view(r, history) {
    set_speed(1.0);
}

void demodulator::set_speed(double s) {
    speed = s;
    mark_mixer.tune(tape_signal::mark_hz * s, rate);
    space_mixer.tune(tape_signal::space_hz * s, rate);
}

void demodulator::push(float x) {
    const size_t i = n & mask;
    mark_sum[i] = mark_acc;
    space_sum[i] = space_acc;
    power_sum[i] = power_acc;
    tape_sum[i] = tape_acc;
    filtered[i] = x;
    speeds[i] = static_cast<float>(speed);
    mark_acc += mark_mixer.mix(x);
    space_acc += space_mixer.mix(x);
    power_acc += static_cast<double>(x) * x;
    tape_acc += speed;
    ++n;
    if ((n & 1023) == 0) {
        mark_mixer.renormalise();
        space_mixer.renormalise();
    }
}
