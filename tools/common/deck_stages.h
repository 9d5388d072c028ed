// What the tape and the deck do to the signal: clipping, filters (a worn head's loss of highs,
// its phase response, AC coupling), slow fading of the level, dropouts.
#pragma once

#include <vector>

#include "band_filter.h"
#include "signal_stage.h"

struct clip_stage : signal_stage {
    double level;
    explicit clip_stage(double l) : level(l) {}
    void run(double* x, size_t count, uint64_t first) override;
};

struct filter_stage : signal_stage {
    band_filter filter;
    explicit filter_stage(band_filter f) : filter(std::move(f)) {}
    void run(double* x, size_t count, uint64_t first) override;
};

// The level swings between full and `depth_db` below it, `hz` times a second, from full at the
// start (oxide that varies along the tape, a head's azimuth that wanders).
struct fade_stage : signal_stage {
    double depth_db, hz, rate;
    fade_stage(double db, double h, double r) : depth_db(db), hz(h), rate(r) {}
    void run(double* x, size_t count, uint64_t first) override;
};

struct dropout_span {
    double start = 0.0;   // seconds into the recording
    double length = 0.0;  // seconds
    double gain = 1.0;
};

struct dropout_stage : signal_stage {
    std::vector<dropout_span> spans;
    double rate;
    dropout_stage(std::vector<dropout_span> s, double r) : spans(std::move(s)), rate(r) {}
    void run(double* x, size_t count, uint64_t first) override;
};
