#include "demodulator.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "tape_signal.h"
#include "unit_turn.h"

namespace {

// Two doubles side by side: one instruction works on both. The mark mixer in the first, the
// space mixer in the second: both turn with the same few instructions, each lane doing the
// arithmetic of `mixer::mix`, in its order.
typedef double pair __attribute__((vector_size(16)));

}  // namespace

demodulator::demodulator(double r, size_t history) : tone_view(r, history) {
    set_speed(1.0);
}

void demodulator::set_speed(double s) {
    speed = s;
    // Both mixers tuned at once, each to the step `mixer::tune` gives it: the speed changes at
    // nearly every hop.
    const std::array<cplx, 2> steps =
        unit_turns(-(tape_signal::mark_hz * s) / rate, -(tape_signal::space_hz * s) / rate);
    mark_mixer.step = steps[0];
    space_mixer.step = steps[1];
}

void demodulator::push(const float* x, size_t count) {
    // The running state in locals for the block: it stays in registers, not in memory; the
    // stores go through a plain pointer, which cannot be taken for the state.
    pair re = {mark_mixer.phasor.real(), space_mixer.phasor.real()};
    pair im = {mark_mixer.phasor.imag(), space_mixer.phasor.imag()};
    const pair step_re = {mark_mixer.step.real(), space_mixer.step.real()};
    const pair step_im = {mark_mixer.step.imag(), space_mixer.step.imag()};
    pair run_re = {mark_acc.real(), space_acc.real()};
    pair run_im = {mark_acc.imag(), space_acc.imag()};
    // The power's sum and the tape's time side by side too, stored as one.
    static_assert(offsetof(entry, tape) == offsetof(entry, power) + sizeof(double));
    pair power_tape = {power_acc, tape_acc};
    const double speed_now = speed;
    const auto speed_here = static_cast<float>(speed);
    entry* const to = held.data();
    uint64_t at = n;
    for (size_t k = 0; k < count; ++k) {
        entry& e = to[at & mask];
        std::memcpy(e.re, &run_re, sizeof run_re);
        std::memcpy(e.im, &run_im, sizeof run_im);
        std::memcpy(&e.power, &power_tape, sizeof power_tape);
        e.sample = x[k];
        e.speed = speed_here;
        const auto v = static_cast<double>(x[k]);
        run_re += v * re;
        run_im += v * im;
        const pair next_re = re * step_re - im * step_im;
        im = re * step_im + im * step_re;
        re = next_re;
        power_tape += pair{v * v, speed_now};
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
    mark_mixer.phasor = {re[0], im[0]};
    space_mixer.phasor = {re[1], im[1]};
    mark_acc = {run_re[0], run_im[0]};
    space_acc = {run_re[1], run_im[1]};
    power_acc = power_tape[0];
    tape_acc = power_tape[1];
}
