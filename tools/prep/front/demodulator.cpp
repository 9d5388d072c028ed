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

void demodulator::push(const float* x, size_t count) {
    // The running state in locals for the block: it stays in registers, not in memory.
    mixer mark = mark_mixer, space = space_mixer;
    cplx mark_run = mark_acc, space_run = space_acc;
    double power_run = power_acc, tape_run = tape_acc;
    const auto speed_here = static_cast<float>(speed);
    for (size_t k = 0; k < count; ++k) {
        const size_t i = n & mask;
        mark_sum[i] = mark_run;
        space_sum[i] = space_run;
        power_sum[i] = power_run;
        tape_sum[i] = tape_run;
        filtered[i] = x[k];
        speeds[i] = speed_here;
        mark_run += mark.mix(x[k]);
        space_run += space.mix(x[k]);
        power_run += static_cast<double>(x[k]) * x[k];
        tape_run += speed;
        ++n;
        if ((n & 1023) == 0) {
            mark.renormalise();
            space.renormalise();
        }
    }
    mark_mixer = mark;
    space_mixer = space;
    mark_acc = mark_run;
    space_acc = space_run;
    power_acc = power_run;
    tape_acc = tape_run;
}
