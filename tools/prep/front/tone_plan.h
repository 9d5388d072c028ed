// Every length in samples that follows from the tape's signal and the recording's rate.
#pragma once

#include <cmath>

#include "tape_signal.h"

// The lengths, in samples of the recording, that follow from its rate.
struct tone_plan {
    double rate = 44100;

    // One bit at `baud` (on the tape) played at `speed`.
    double bit_samples(double speed, double baud = tape_signal::nominal_baud) const {
        return rate / (baud * speed);
    }
    // The step at which the speed is followed: a quarter of a nominal bit.
    int hop() const { return static_cast<int>(std::lround(bit_samples(1.0) / 4)); }
    int samples(double seconds) const { return static_cast<int>(std::lround(seconds * rate)); }
};
