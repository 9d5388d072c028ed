/*
 * Past samples sit in a ring indexed by `mask`, which finds a position's entry only if `history`
 * is a power of two.
 */
#include "tone_view.h"

#include "tape_signal.h"
#include "unit_turn.h"

tone_view::tone_view(double r, size_t history)
    : rate(r), capacity(history), mask(history - 1), held(history) {}

double tone_view::tape_time(uint64_t at) const {
    return (at == n ? power_tape[1] : held[at & mask].tape) / rate;
}

cplx tone_view::turn(uint64_t at) const {
    return unit_turn((tape_signal::mark_hz - tape_signal::space_hz) * tape_time(at));
}
