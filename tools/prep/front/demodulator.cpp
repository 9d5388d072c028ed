#include "demodulator.h"

#include <cmath>
#include <numbers>

#include "tone_plan.h"

namespace {

cplx step_of(double hz, double rate) {
    return std::polar(1.0, -2 * std::numbers::pi * hz / rate);
}

}  // namespace

demodulator::demodulator(double r, size_t history)
    : rate(r),
      capacity(history),
      mask(history - 1),
      mark_sum(history),
      space_sum(history),
      power_sum(history),
      tape_sum(history),
      filtered(history),
      speeds(history) {
    set_speed(1.0);
}

void demodulator::set_speed(double s) {
    speed = s;
    mark_step = step_of(tape_signal::mark_hz * s, rate);
    space_step = step_of(tape_signal::space_hz * s, rate);
}

void demodulator::push(float x) {
    const size_t i = n & mask;
    mark_sum[i] = mark_acc;
    space_sum[i] = space_acc;
    power_sum[i] = power_acc;
    tape_sum[i] = tape_acc;
    filtered[i] = x;
    speeds[i] = static_cast<float>(speed);
    mark_acc += static_cast<double>(x) * mark_phasor;
    space_acc += static_cast<double>(x) * space_phasor;
    power_acc += static_cast<double>(x) * x;
    tape_acc += speed;
    mark_phasor *= mark_step;
    space_phasor *= space_step;
    ++n;
    // Rounding would slowly change the phasors' length.
    if ((n & 1023) == 0) {
        mark_phasor /= std::abs(mark_phasor);
        space_phasor /= std::abs(space_phasor);
    }
}

tone_energy demodulator::energy(uint64_t a, uint64_t b) const {
    // Position n's sums are the running ones, not yet stored.
    const auto at = [&](const std::vector<cplx>& sums, const cplx& acc, uint64_t p) {
        return p == n ? acc : sums[p & mask];
    };
    tone_energy e;
    e.mark_z = at(mark_sum, mark_acc, b) - at(mark_sum, mark_acc, a);
    e.space_z = at(space_sum, space_acc, b) - at(space_sum, space_acc, a);
    e.mark = std::norm(e.mark_z);
    e.space = std::norm(e.space_z);
    e.power = (b == n ? power_acc : power_sum[b & mask]) - power_sum[a & mask];
    return e;
}

double demodulator::tape_time(uint64_t at) const {
    return (at == n ? tape_acc : tape_sum[at & mask]) / rate;
}

cplx demodulator::turn(uint64_t at) const {
    const double cycles =
        std::fmod((tape_signal::mark_hz - tape_signal::space_hz) * tape_time(at), 1.0);
    return std::polar(1.0, 2 * std::numbers::pi * cycles);
}
