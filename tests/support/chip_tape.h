// Tapes as a sound chip with a channel per tone writes them: each tone has its own oscillator,
// both run all the time and the output is the current tone's, so the phase does not run on
// across a change of tone (or, `restart`, each tone starts at phase 0 at every change). With
// wow and white noise, as float samples at 44.1 kHz.
#pragma once

#include <cstdint>
#include <vector>

#include "tape.h"

struct chip_options {
    bool restart = false;  // the tone restarts at each change instead of running free
    double speed = 1.0;
    double wow_depth = 0.0;  // the speed times 1 + depth sin(2 pi hz t)
    double wow_hz = 0.0;
    double snr_db = 200;  // white noise against the tone's power
    uint32_t seed = 1;
};

std::vector<float> chip_tape(const std::vector<tape_block>& blocks, const chip_options& opt);
