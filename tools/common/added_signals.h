// What gets into the signal besides the tape: hiss, clicks, mains hum, a DC offset.
#pragma once

#include <random>
#include <vector>

#include "signal_stage.h"

// White Gaussian noise of deviation `sigma`; a seed gives the same noise with any standard
// library.
struct noise_stage : signal_stage {
    double sigma;
    std::mt19937 rng;
    noise_stage(double s, uint32_t seed) : sigma(s), rng(seed) {}
    void run(double* x, size_t count, uint64_t first) override;
};

// `count` one-sample impulses of `level`, of either sign, at distinct random times within the
// first `frames` samples, drawn from `seed`.
struct click_stage : signal_stage {
    std::vector<uint64_t> at;   // in order
    std::vector<double> value;  // of each
    size_t next = 0;
    click_stage(uint32_t count, double level, uint64_t frames, uint32_t seed);
    void run(double* x, size_t count, uint64_t first) override;
};

struct hum_stage : signal_stage {
    double level, hz, rate;
    hum_stage(double l, double h, double r) : level(l), hz(h), rate(r) {}
    void run(double* x, size_t count, uint64_t first) override;
};

struct offset_stage : signal_stage {
    double offset;
    explicit offset_stage(double o) : offset(o) {}
    void run(double* x, size_t count, uint64_t first) override;
};
