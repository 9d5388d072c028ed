// A complex mixer at one frequency: a rotating phasor, one multiplication per sample.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

#include "unit_turn.h"

using cplx = std::complex<double>;

struct mixer {
    cplx phasor{1, 0};
    cplx step{1, 0};

    void tune(double hz, double rate) { step = unit_turn(-hz / rate); }
    // The sample mixed down; the phasor moves on by one sample.
    cplx mix(float x) {
        const cplx y = static_cast<double>(x) * phasor;
        // The product written out: the same arithmetic as the operator's, without its check for
        // NaN and infinities at every sample (a phasor of length 1 never holds them).
        phasor = {phasor.real() * step.real() - phasor.imag() * step.imag(),
                  phasor.real() * step.imag() + phasor.imag() * step.real()};
        return y;
    }
    // Rounding slowly changes the phasor's length over a long run.
    void renormalise() { phasor /= std::abs(phasor); }
};
