#include "tone_view.h"

#include <cmath>
#include <numbers>

#include "tape_signal.h"

tone_view::tone_view(double r, size_t history)
    : rate(r),
      capacity(history),
      mask(history - 1),
      mark_sum(history),
      space_sum(history),
      power_sum(history),
      tape_sum(history),
      filtered(history),
      speeds(history) {}

tone_energy tone_view::energy(uint64_t a, uint64_t b) const {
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

double tone_view::tape_time(uint64_t at) const {
    return (at == n ? tape_acc : tape_sum[at & mask]) / rate;
}

cplx tone_view::turn(uint64_t at) const {
    const double cycles =
        std::fmod((tape_signal::mark_hz - tape_signal::space_hz) * tape_time(at), 1.0);
    return std::polar(1.0, 2 * std::numbers::pi * cycles);
}
