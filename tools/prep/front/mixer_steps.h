// The mark and space mixers' steps for a speed, e^(-2 pi i hz speed / rate) for each tone. The
// speed tracker moves the speed a little at nearly every hop and the mixers wait on the new
// steps: where the speed moved little since the steps were last derived in full (`unit_turns`),
// those are turned by the small angle of the change, from a short series, which takes about a
// third of the latency. Each turn starts from steps derived in full, so no rounding builds up:
// the steps stay within a few units of the last place of `unit_turns`'.
#pragma once

#include <cmath>
#include <numbers>

#include "tape_signal.h"
#include "unit_turn.h"

class mixer_steps {
  public:
    typedef double pair __attribute__((vector_size(16)));

    explicit mixer_steps(double rate)
        : rate(rate),
          per_speed{-2 * std::numbers::pi * tape_signal::mark_hz / rate,
                    -2 * std::numbers::pi * tape_signal::space_hz / rate},
          reach(largest_angle / (2 * std::numbers::pi * tape_signal::mark_hz / rate)) {}

    // The steps' cosines and sines for the speed, the mark mixer's in the first lane.
    void tune(double speed, pair& cosines, pair& sines) {
        const double change = speed - derived;
        if (!(std::fabs(change) <= reach)) {
            derive(speed);
            cosines = derived_cos;
            sines = derived_sin;
            return;
        }
        // The series of the change's sine and cosine, each term far below the last place
        // beyond these: the angle is at most 2^-8.
        const pair angle = per_speed * change;
        const pair a2 = angle * angle;
        const pair sin = angle + (angle * a2) * (-1.0 / 6 + a2 * (1.0 / 120));
        const pair cos = 1 + a2 * (-0.5 + a2 * (1.0 / 24));
        cosines = derived_cos * cos - derived_sin * sin;
        sines = derived_cos * sin + derived_sin * cos;
    }

    // The speeds within this of the last one derived in full are reached by a turn.
    double turn_reach() const { return reach; }

  private:
    static constexpr double largest_angle = 1.0 / 256;

    void derive(double speed) {
        const auto steps = unit_turns(-(tape_signal::mark_hz * speed) / rate,
                                      -(tape_signal::space_hz * speed) / rate);
        derived = speed;
        derived_cos = pair{steps[0].real(), steps[1].real()};
        derived_sin = pair{steps[0].imag(), steps[1].imag()};
    }

    double rate;
    pair per_speed;
    double reach;
    double derived = NAN;  // none yet: the first speed is derived in full
    pair derived_cos = {1, 1}, derived_sin = {0, 0};
};
