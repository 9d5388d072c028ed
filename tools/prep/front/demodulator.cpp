#include "demodulator.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// Two doubles side by side: one instruction works on both. The mark mixer in the first, the
// space mixer in the second: both turn with the same few instructions, each lane doing the
// arithmetic of `mixer::mix`, in its order.
typedef double pair __attribute__((vector_size(16)));

}  // namespace

demodulator::demodulator(double r, size_t history) : tone_view(r, history), tuning(r) {
    set_speed(1.0);
}

void demodulator::set_speed(double s) {
    speed = s;
    // Both mixers tuned at once: the speed changes at nearly every hop.
    mixer_steps::pair cosines, sines;
    tuning.tune(s, cosines, sines);
    const double re[4] = {cosines[0], cosines[1], cosines[0], cosines[1]};
    const double im[4] = {-sines[0], -sines[1], sines[0], sines[1]};
    std::memcpy(step_re, re, sizeof step_re);
    std::memcpy(step_im, im, sizeof step_im);
}

void demodulator::push(const float* x, size_t count) {
    // The running state in locals for the block: it stays in registers, not in memory; the
    // stores go through a plain pointer, which cannot be taken for the state.
    pair re, im, step_re, step_im, run_re, run_im;
    std::memcpy(&re, phasor, sizeof re);
    std::memcpy(&im, phasor + 2, sizeof im);
    std::memcpy(&step_re, this->step_re, sizeof step_re);
    std::memcpy(&step_im, this->step_im + 2, sizeof step_im);
    std::memcpy(&run_re, sums, sizeof run_re);
    std::memcpy(&run_im, sums + 2, sizeof run_im);
    // The power's sum and the tape's time side by side too, stored as one.
    static_assert(offsetof(entry, tape) == offsetof(entry, power) + sizeof(double));
    pair power_tape_now;
    std::memcpy(&power_tape_now, power_tape, sizeof power_tape_now);
    const double speed_now = speed;
    const auto speed_here = static_cast<float>(speed);
    entry* const to = held.data();
    uint64_t at = n;
    for (size_t k = 0; k < count; ++k) {
        entry& e = to[at & mask];
        std::memcpy(e.re, &run_re, sizeof run_re);
        std::memcpy(e.im, &run_im, sizeof run_im);
        std::memcpy(&e.power, &power_tape_now, sizeof power_tape_now);
        e.sample = x[k];
        e.speed = speed_here;
        const auto v = static_cast<double>(x[k]);
        run_re += v * re;
        run_im += v * im;
        const pair next_re = re * step_re - im * step_im;
        im = re * step_im + im * step_re;
        re = next_re;
        power_tape_now += pair{v * v, speed_now};
        ++at;
        if ((at & 1023) == 0) {
            for (int m = 0; m < 2; ++m) {
                cplx p{re[m], im[m]};
                p /= std::abs(p);
                re[m] = p.real();
                im[m] = p.imag();
            }
        }
    }
    n = at;
    std::memcpy(phasor, &re, sizeof re);
    std::memcpy(phasor + 2, &im, sizeof im);
    std::memcpy(sums, &run_re, sizeof run_re);
    std::memcpy(sums + 2, &run_im, sizeof run_im);
    std::memcpy(power_tape, &power_tape_now, sizeof power_tape_now);
}
