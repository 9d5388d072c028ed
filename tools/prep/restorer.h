// The restorer's chain for one source of the recording: band filter, demodulator with its speed
// tracker, framer, regenerator. Samples go in one at a time; the wiring is the only place that
// knows the order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "band_filter.h"
#include "demodulator.h"
#include "framer.h"
#include "regenerator.h"
#include "speed_tracker.h"
#include "tone_plan.h"

struct restore_options {
    uint32_t rate = 44100;   // of the output
    double fixed_speed = 0;  // 0: follow the speed; otherwise take this one throughout
    bool report = false;     // keep what a report shows: the level, close views of records
};

struct restore_chain {
    // `sink` null: the chain only analyses (to pick a channel) and writes nothing.
    restore_chain(double input_rate, const restore_options& options,
                  std::function<void(const uint8_t*, size_t)> sink);

    void push(double x);
    void finish();

    size_t good_records() const;
    // Tone power over noise power from 0 to half the rate, over the records found; NaN if none.
    double snr_db() const;
    // The same for one stretch's tone and noise energies.
    double snr_db(double signal, double noise) const;

    tone_plan plan;
    restore_options options;
    band_filter band;
    demodulator demod;
    speed_tracker tracker;
    regenerator regen;
    framer frame;
    double band_energy = 0;
    // The band-filtered level, the largest magnitude in every stretch of `envelope_seconds`.
    static constexpr double envelope_seconds = 0.01;
    std::vector<float> envelope;

  private:
    int hop;
    int to_hop = 0;
    uint64_t envelope_step;
    uint64_t to_envelope = 0;
    float loudest = 0;
};
