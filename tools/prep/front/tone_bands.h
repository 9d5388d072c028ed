// The band filters the restorer puts before everything else, built from the tape's signal.
#pragma once

#include "band_filter.h"
#include "tape_signal.h"

// Before the demodulator: the tones at any speed a tape plays at.
inline band_filter make_demodulator_band(double rate) {
    return make_band(rate, tape_signal::demodulator_band_low, tape_signal::demodulator_band_high,
                     tape_signal::demodulator_band_order);
}

// Around the tape's two tones played at `speed`: removes DC, hum and hiss. Narrow, since every
// bit of noise kept moves the cycles the converter measures.
inline band_filter make_tone_band(double rate, double speed) {
    return make_band(rate, tape_signal::tone_band_low * speed, tape_signal::tone_band_high * speed,
                     tape_signal::tone_band_order);
}

// Wide enough for the tones at any speed a steady tone is looked for at, for measuring it.
inline band_filter make_search_band(double rate) {
    return make_band(rate, tape_signal::search_band_low, tape_signal::search_band_high,
                     tape_signal::search_band_order);
}

// For comparing channels by how much tape tone they hold.
inline band_filter make_energy_band(double rate) {
    return make_band(rate, tape_signal::energy_band_low, tape_signal::energy_band_high,
                     tape_signal::energy_band_order);
}
