// What the first pass over a recording learns about one channel: how much tape tone it holds,
// how loud it is after the band filter, and the frequency of every steady mark tone (the leader
// and the gaps between records), from which the tape's speed follows.
#pragma once

#include <cstdint>
#include <vector>

#include "band_filter.h"

// A steady stretch of mark tone: where it lies in the input, in seconds, and its frequency.
struct steady_tone {
    double start = 0;
    double end = 0;
    double hz = 0;
};

struct tone_analysis {
    explicit tone_analysis(double rate);

    // One input sample (full scale is 1).
    void add(double x);
    // Ends the analysis; closes the last stretch.
    void finish();

    // The band level that `fraction` of the filtered samples stay below.
    double level_below(double fraction) const;

    double rate;
    band_filter energy_band;  // the measure of tape tone when picking a channel
    band_filter tone_band;    // the tones at any speed: for the level and the speed
    double band_energy = 0;
    std::vector<steady_tone> tones;

  private:
    void close_window();
    void close_stretch();

    uint64_t n = 0;
    std::vector<uint64_t> histogram;  // |filtered sample| in 1/4096 steps of full scale
    // Rising zero crossings, counted only after the signal has been clearly negative, so that
    // noise around zero does not add crossings.
    double envelope = 0;
    double last = 0;
    bool armed = false;
    double last_crossing = -1;
    // 10 ms windows of periods.
    uint64_t window_samples = 0;
    uint64_t window_end = 0;
    double period_sum = 0;
    uint32_t period_count = 0;
    // The stretch of steady windows being followed.
    std::vector<double> stretch;  // the frequency of each window in it
    double stretch_start = 0;
};
